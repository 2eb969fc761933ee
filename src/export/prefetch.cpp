#include "export/prefetch.h"

#include <algorithm>
#include <stdexcept>

#include "platform/file_system.h"

namespace exporting {

// Four bytes a pixel covers 8-bit RGB and RGBA.
std::uint64_t decoded_bytes(const PlannedImage& plan) {
  return std::uint64_t(std::max(plan.size.width, 0)) *
         std::uint64_t(std::max(plan.size.height, 0)) * 4;
}

Prefetch::Prefetch(base::Executor& executor, const ExportPlan& plan,
                   const std::vector<ImagePixels>& pixels, unsigned at_once, std::uint64_t budget,
                   const std::atomic<bool>* cancel)
    : plan_(plan),
      pixels_(pixels),
      at_once_(at_once),
      budget_(budget),
      cancel_(cancel),
      slots_(pixels.size()),
      group_(executor, std::max(at_once, 1u)) {}

Prefetch::~Prefetch() {
  {
    std::lock_guard lock(mutex_);
    next_ = slots_.size();
  }
  group_.cancel();
  try {
    group_.wait();
  } catch (...) {
  }
}

void Prefetch::start_more() {
  if (at_once_ == 0) return;
  if (next_ <= turn_) next_ = turn_ + 1;
  while (next_ < slots_.size() && running_ < at_once_) {
    if (cancel_ != nullptr && cancel_->load()) return;
    const std::size_t m = next_;
    const PlannedImage& plan = plan_.images[m];
    const ImagePixels& pixels = pixels_[m];
    // Images in memory or failed need no decode; one whose folder is in the way is never
    // decoded (its turn fails it).
    if (pixels.image || !pixels.load || plan.failure ||
        (platform::file_kind(plan.result_folder) != platform::FileKind::directory &&
         platform::file_kind(plan.result_folder) != platform::FileKind::missing)) {
      ++next_;
      continue;
    }
    const std::uint64_t bytes = decoded_bytes(plan);
    // The image being written holds its own pixels; those decoded ahead share the budget, and
    // one always may start so that a large image is not left for its turn alone.
    if (reserved_ > 0 && reserved_ + bytes > budget_) return;
    Slot& slot = slots_[m];
    slot.state = State::queued;
    slot.bytes = bytes;
    reserved_ += bytes;
    ++running_;
    ++next_;
    group_.submit([this, m] { run(m); });
  }
}

void Prefetch::run(std::size_t m) {
  {
    std::lock_guard lock(mutex_);
    // Its turn came first and took it over, or the export stopped.
    if (slots_[m].state != State::queued) return;
    if (cancel_ != nullptr && cancel_->load()) {
      slots_[m].state = State::idle;
      release(slots_[m]);
      changed_.notify_all();
      return;
    }
    slots_[m].state = State::running;
  }
  std::shared_ptr<const img::Image> image;
  std::exception_ptr error;
  try {
    image = pixels_[m].load();
    if (!image) throw std::invalid_argument("image not loaded");
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard lock(mutex_);
  Slot& slot = slots_[m];
  slot.image = std::move(image);
  slot.error = error;
  slot.state = State::ready;
  changed_.notify_all();
}

std::shared_ptr<const img::Image> Prefetch::take(std::size_t n) {
  std::unique_lock lock(mutex_);
  turn_ = n;
  Slot& slot = slots_[n];
  if (slot.state == State::queued) {
    // Not started yet: decoded here, now.
    slot.state = State::idle;
    release(slot);
  }
  start_more();
  if (slot.state == State::running) {
    changed_.wait(lock, [&] { return slot.state == State::ready; });
  }
  if (slot.state == State::ready) {
    slot.state = State::taken;
    release(slot);
    std::exception_ptr error = std::move(slot.error);
    std::shared_ptr<const img::Image> image = std::move(slot.image);
    start_more();
    lock.unlock();
    if (error) std::rethrow_exception(error);
    return image;
  }
  slot.state = State::taken;
  lock.unlock();
  const ImagePixels& pixels = pixels_[n];
  if (pixels.image) return pixels.image;
  if (pixels.load) {
    if (auto image = pixels.load()) return image;
  }
  throw std::invalid_argument("image not loaded");
}

void Prefetch::release(Slot& slot) {
  reserved_ -= slot.bytes;
  slot.bytes = 0;
  --running_;
}

void Prefetch::done(std::size_t n) {
  std::unique_lock lock(mutex_);
  Slot& slot = slots_[n];
  // An image that failed before its pixels were taken gives back what was decoded for it.
  if (slot.state == State::queued) {
    release(slot);
  } else if (slot.state == State::running) {
    changed_.wait(lock, [&] { return slot.state == State::ready; });
  }
  if (slot.state == State::ready) release(slot);
  slot.state = State::taken;
  slot.image.reset();
  slot.error = nullptr;
  turn_ = n + 1;
  start_more();
}

}  // namespace exporting
