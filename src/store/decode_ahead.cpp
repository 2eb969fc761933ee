/*
 * Decodes images on executor tasks before they are shown, and lets a caller wait for a decode
 * under way instead of starting a second one. request() replaces the queue and submits one task
 * per queued entry. Each task runs run_next(), which moves the front entry to the running list,
 * decodes it through decode_ahead_now() without the lock, records and delivers the result, and
 * then removes the running entry. One mutex guards the queue, the running list and the recent
 * results; a flag shared with each running entry ends its decode early.
 */
#include "store/decode_ahead.h"

#include <algorithm>

namespace store {

std::shared_ptr<AheadResult> decode_ahead_now(const AheadRequest& request,
                                              const PixelLedger& ledger,
                                              const std::atomic<bool>* stop) {
  auto result = std::make_shared<AheadResult>();
  result->path = request.path;
  result->list_serial = request.list_serial;
  try {
    // Set before decode_file() can throw, so that a failed result carries it too.
    result->tried = platform::file_identity(request.path);
    DecodedFile decoded = decode_file(request.path, ledger, request.expected, stop);
    result->image = std::move(decoded.image);
    result->identity = decoded.identity;
  } catch (const img::Stopped&) {
    // Kept apart from a failure: run_next() neither records nor delivers a stopped result.
    result->stopped = true;
    return result;
  } catch (const std::exception& e) {
    result->error = failure_of(e);
    return result;
  } catch (...) {
    result->error = Failure{base::FailureCause::other, base::FileAccess::read, ""};
    return result;
  }
  if (request.preview_size) {
    try {
      const img::Image& image = *result->image;
      const auto [width, height] = request.preview_size(image.width(), image.height());
      if (width < 1 || height < 1) return result;
      // An 800 x 600 image fitted to 800 x 600 is only converted; fitted to 400 x 300 it is
      // resampled first.
      result->preview = width != image.width() || height != image.height()
                            ? img::to_rgba8(img::resize_exact(image, width, height))
                            : img::to_rgba8(image);
    } catch (const std::exception&) {
      // The event loop resamples it when the image is shown, and reports what fails then.
      result->preview = {};
    }
  }
  return result;
}

DecodeAhead::DecodeAhead(base::Executor& executor, PixelLedger ledger, Deliver deliver,
                         unsigned at_once, std::function<void()> finished)
    : ledger_(std::move(ledger)),
      deliver_(std::move(deliver)),
      finished_hook_(std::move(finished)),
      group_(executor, std::max(at_once, 1u)) {}

// Takes no lock itself, because request() and wait_for() call it while holding the mutex, which is
// not recursive.
bool DecodeAhead::is_running(const std::string& path) const {
  return std::any_of(running_.begin(), running_.end(),
                     [&](const Running& running) { return running.path == path; });
}

// Tasks that start after this find an empty queue and return. The lock ends with this body, before
// group_ is destroyed, since tasks under way still need the mutex to finish.
DecodeAhead::~DecodeAhead() {
  std::lock_guard lock(mutex_);
  pending_.clear();
}

void DecodeAhead::request(std::vector<AheadRequest> requests,
                          const std::vector<std::string>& keep) {
  // Counts what is really queued: of three requests with one already being decoded, two are queued
  // and two tasks submitted.
  std::size_t added = 0;
  {
    std::lock_guard lock(mutex_);
    pending_.clear();
    for (const Running& running : running_) {
      const auto same = [&](const AheadRequest& request) { return request.path == running.path; };
      // Whoever moved on from an image no longer waits for its pixels: the cores go to the
      // images wanted now.
      if (std::none_of(requests.begin(), requests.end(), same) &&
          std::find(keep.begin(), keep.end(), running.path) == keep.end()) {
        // The entry stays in running_ until run_next() removes it, so busy() remains true until
        // the decode has really ended.
        running.stop->store(true);
      }
    }
    for (AheadRequest& request : requests) {
      if (is_running(request.path)) continue;
      pending_.push_back(std::move(request));
      ++added;
    }
  }
  // Each task takes whatever is next when it runs; tasks left over from dropped requests
  // find nothing and return.
  for (std::size_t i = 0; i < added; ++i) group_.submit([this] { run_next(); });
}

bool DecodeAhead::running(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return is_running(path);
}

bool DecodeAhead::busy() const {
  std::lock_guard lock(mutex_);
  return !running_.empty() || !pending_.empty();
}

void DecodeAhead::run_next() {
  AheadRequest request;
  std::shared_ptr<std::atomic<bool>> stop;
  {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return;
    request = std::move(pending_.front());
    pending_.erase(pending_.begin());
    running_.push_back({request.path, std::make_shared<std::atomic<bool>>(false)});
    stop = running_.back().stop;
  }
  std::shared_ptr<AheadResult> result = decode_ahead_now(request, ledger_, stop.get());
  {
    std::lock_guard lock(mutex_);
    // Weak references keep no pixels alive; the expired ones are swept here so that the list does
    // not grow with every decode.
    std::erase_if(last_, [](const std::weak_ptr<AheadResult>& kept) { return kept.expired(); });
    if (!result->stopped) last_.push_back(result);
  }
  // Delivered before the decode stops counting as under way, so that busy() never shows a gap.
  if (!result->stopped) deliver_(std::move(result));
  {
    std::lock_guard lock(mutex_);
    // Found by its flag's pointer, unique to this entry, since positions shift as other tasks add
    // and erase entries.
    running_.erase(std::find_if(running_.begin(), running_.end(),
                                [&](const Running& running) { return running.stop == stop; }));
  }
  finished_.notify_all();
  if (finished_hook_) finished_hook_();
}

std::shared_ptr<AheadResult> DecodeAhead::wait_for(const std::string& path) {
  std::unique_lock lock(mutex_);
  if (!is_running(path)) return nullptr;
  // The wait releases the mutex, which run_next() needs to remove the entry. That happens only
  // after deliver_ returns, so deliver_ must not block on the thread waiting here.
  finished_.wait(lock, [&] { return !is_running(path); });
  for (const std::weak_ptr<AheadResult>& kept : last_) {
    std::shared_ptr<AheadResult> result = kept.lock();
    if (result && result->path == path) return result;
  }
  return nullptr;
}

}  // namespace store
