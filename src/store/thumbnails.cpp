/*
 * Turns a queue of paths into small RGBA images on a bounded number of executor tasks. replace and
 * add fill the queue and call resume, which submits the missing workers; each worker loops in
 * work, one path at a time, until the queue is empty, no receiver is set or yield_ asks it to
 * stop. The mutex guards the queue, the receiver and both counters, and is not held while an image
 * is decoded or delivered.
 */
#include "store/thumbnails.h"

#include <algorithm>
#include <cmath>

namespace store {

std::pair<int, int> thumbnail_size(int width, int height, int long_side) {
  const int longest = std::max(width, height);
  if (longest <= long_side) return {std::max(width, 1), std::max(height, 1)};
  // For 4000 x 3000 and a long side of 64 the scale is 0.016, giving 64 x 48. At 4000 x 10 the
  // short side rounds to 0 and is raised to 1.
  const double scale = static_cast<double>(long_side) / longest;
  return {std::max(1, static_cast<int>(std::lround(width * scale))),
          std::max(1, static_cast<int>(std::lround(height * scale)))};
}

namespace {

/// Resamples in floating point: libvips 8.14's vectorised 8-bit reducers free their compiled
/// code unsafely when many pipelines end at once (liborc crashed with eight thumbnails at a time).
img::Rgba8 thumbnail_of(const img::Image& image, int w, int h) {
  if (w == image.width() && h == image.height()) return img::to_rgba8(image);
  const img::Image wide(image.vips().cast(VIPS_FORMAT_FLOAT).copy_memory());
  return img::to_rgba8(img::resize_exact(wide, w, h));
}

}  // namespace

img::Rgba8 make_thumbnail(const std::string& path, int long_side, const PixelLedger& ledger) {
  if (std::optional<img::FirstView> first = img::open_first_view(path, long_side, long_side)) {
    const auto [w, h] = thumbnail_size(first->width, first->height, long_side);
    return thumbnail_of(first->view, w, h);
  }
  const std::shared_ptr<const img::Image> image = ledger.hold(img::open_image(path));
  const auto [w, h] = thumbnail_size(image->width(), image->height(), long_side);
  return thumbnail_of(*image, w, h);
}

Thumbnails::Thumbnails(base::Executor& executor, PixelLedger ledger, int long_side,
                       unsigned at_once, std::function<bool()> yield)
    : ledger_(std::move(ledger)),
      long_side_(long_side),
      at_once_(std::max(at_once, 1u)),
      yield_(std::move(yield)),
      group_(executor, std::max(at_once, 1u)) {}

// With the queue and receiver gone, a worker stops at its next pass. The lock is released before
// the members are destroyed, so workers still finishing can take it.
Thumbnails::~Thumbnails() {
  std::lock_guard lock(mutex_);
  queue_.clear();
  deliver_.reset();
}

void Thumbnails::replace(std::vector<std::string> paths, Deliver deliver) {
  {
    std::lock_guard lock(mutex_);
    queue_.assign(std::make_move_iterator(paths.begin()), std::make_move_iterator(paths.end()));
    // Each call allocates a new object, even for an equal callback, so comparing pointers in work
    // tells whether the list was replaced during a decode.
    deliver_ = deliver ? std::make_shared<const Deliver>(std::move(deliver)) : nullptr;
  }
  resume();
}

void Thumbnails::add(std::vector<std::string> paths) {
  {
    std::lock_guard lock(mutex_);
    for (std::string& path : paths) queue_.push_back(std::move(path));
  }
  resume();
}

std::size_t Thumbnails::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size() + making_;
}

void Thumbnails::resume() {
  unsigned start = 0;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty() || !deliver_) return;
    // Slots are reserved under the lock, before the tasks run, so simultaneous calls cannot exceed
    // the bound: with at_once_ 4 and workers_ 1, three start.
    start = at_once_ > workers_ ? at_once_ - workers_ : 0;
    workers_ += start;
  }
  for (unsigned i = 0; i < start; ++i) group_.submit([this] { work(); });
}

void Thumbnails::work() {
  for (;;) {
    const bool yield = yield_ && yield_();
    std::string path;
    std::shared_ptr<const Deliver> deliver;
    {
      std::lock_guard lock(mutex_);
      if (yield || queue_.empty() || !deliver_) {
        // Signing off under the lock that found the queue empty means a path added afterwards sees
        // the free slot, and resume starts a worker for it.
        --workers_;
        break;
      }
      path = std::move(queue_.front());
      queue_.pop_front();
      deliver = deliver_;
      ++making_;
    }
    ThumbnailResult result;
    result.path = path;
    // A failed image becomes a result too, so the worker goes on to the next path and making_ is
    // still lowered.
    try {
      result.pixels = make_thumbnail(path, long_side_, ledger_);
    } catch (...) {
      result.failed = true;
      result.pixels = {};
    }
    {
      std::lock_guard lock(mutex_);
      // A list replaced meanwhile gets nothing of the old one.
      if (deliver_ != deliver) deliver.reset();
    }
    if (deliver) (*deliver)(std::move(result));
    std::lock_guard lock(mutex_);
    --making_;
  }
  // More urgent work that ended while this worker was leaving still counted it: look again.
  if (!(yield_ && yield_())) resume();
}

}  // namespace store
