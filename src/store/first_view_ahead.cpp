/*
 * Makes reduced first views on executor tasks and keeps each until it is taken or its image is no
 * longer wanted. request() replaces the queue and the wanted paths, then submits one task per
 * queued entry. run_next() moves an entry from pending to running, builds the view through
 * first_view_now() without the lock, and stores the result as ready if its path is still wanted.
 * take() hands a ready view over, waiting first when it is under way. One mutex guards all four
 * lists.
 */
#include "store/first_view_ahead.h"

#include <algorithm>

namespace store {

std::shared_ptr<FirstViewResult> first_view_now(const FirstViewRequest& request) {
  auto result = std::make_shared<FirstViewResult>();
  result->path = request.path;
  result->view_w = request.view_w;
  result->view_h = request.view_h;
  result->list_serial = request.list_serial;
  try {
    result->identity = platform::file_identity(request.path);
    std::optional<img::FirstView> first =
        img::open_first_view(request.path, request.view_w, request.view_h);
    if (!first || !request.photo_size) return result;
    const auto [width, height] = request.photo_size(first->width, first->height);
    if (width < 1 || height < 1) return result;
    // Drawn from the reduced decode: the photo is made from it, not from the stand-in.
    result->photo = img::to_rgba8(img::resize_exact(first->view, width, height));
    result->stand_in = std::make_shared<const img::Image>(img::stand_in(*first));
    result->first = std::move(first);
  } catch (const std::exception&) {
    // The full decode finds the same failure and reports it as usual.
    result->first.reset();
    // The throw may come after photo was filled, so all three are cleared rather than leaving half
    // a view.
    result->stand_in.reset();
    result->photo = {};
  }
  return result;
}

FirstViewAhead::FirstViewAhead(base::Executor& executor, unsigned at_once,
                               std::function<void()> finished)
    : finished_hook_(std::move(finished)), group_(executor, std::max(at_once, 1u)) {}

// The lock ends with this body, before group_ is destroyed, so that tasks under way can still take
// the mutex.
FirstViewAhead::~FirstViewAhead() {
  std::lock_guard lock(mutex_);
  pending_.clear();
}

// Compares the path alone, so a view made for another view size stays ready while its image is
// wanted.
bool FirstViewAhead::wanted(const std::string& path) const {
  return std::find(wanted_.begin(), wanted_.end(), path) != wanted_.end();
}

namespace {

// Serves requests and results alike. A view made for 800 x 600 does not match a request for 1024 x
// 768, even for the same image and list.
template <class Made>
bool same_view(const Made& a, const std::string& path, std::uint64_t list_serial, int view_w,
               int view_h) {
  return a.path == path && a.list_serial == list_serial && a.view_w == view_w && a.view_h == view_h;
}

}  // namespace

void FirstViewAhead::request(std::vector<FirstViewRequest> requests) {
  std::size_t added = 0;
  {
    std::lock_guard lock(mutex_);
    pending_.clear();
    wanted_.clear();
    // Filled before the loop below moves the requests away, and includes images already made or
    // under way.
    for (const FirstViewRequest& request : requests) wanted_.push_back(request.path);
    std::erase_if(ready_, [&](const auto& made) { return !wanted(made->path); });
    for (FirstViewRequest& request : requests) {
      const auto same = [&](const FirstViewRequest& other) {
        return same_view(other, request.path, request.list_serial, request.view_w, request.view_h);
      };
      const bool made = std::any_of(ready_.begin(), ready_.end(), [&](const auto& result) {
        return same_view(*result, request.path, request.list_serial, request.view_w,
                         request.view_h);
      });
      // Of five requests with one ready and one running, three are queued and three tasks
      // submitted.
      if (made || std::any_of(running_.begin(), running_.end(), same)) continue;
      pending_.push_back(std::move(request));
      ++added;
    }
  }
  // Each task takes whatever is next when it runs; tasks left over find nothing and return.
  for (std::size_t i = 0; i < added; ++i) group_.submit([this] { run_next(); });
}

void FirstViewAhead::run_next() {
  FirstViewRequest request;
  {
    std::lock_guard lock(mutex_);
    if (pending_.empty()) return;
    request = std::move(pending_.front());
    pending_.erase(pending_.begin());
    // Copied, not moved: the decode uses request without the lock while request() and take() match
    // against the list entry.
    running_.push_back(request);
  }
  std::shared_ptr<FirstViewResult> result = first_view_now(request);
  {
    // Leaving running_ and joining ready_ share one lock, so that take() finds a wanted view as
    // soon as its wait ends.
    std::lock_guard lock(mutex_);
    running_.erase(std::find_if(running_.begin(), running_.end(), [&](const auto& running) {
      return running.path == request.path && running.list_serial == request.list_serial;
    }));
    // request() may have replaced the wanted paths during the decode; a view no longer wanted is
    // let go here.
    if (wanted(result->path)) ready_.push_back(std::move(result));
  }
  finished_.notify_all();
  // Called without the lock and after the entry is gone, so the hook can call busy() and does not
  // count this view.
  if (finished_hook_) finished_hook_();
}

std::shared_ptr<FirstViewResult> FirstViewAhead::take(const std::string& path,
                                                      std::uint64_t list_serial, int view_w,
                                                      int view_h) {
  std::unique_lock lock(mutex_);
  const auto same = [&](const FirstViewRequest& request) {
    return same_view(request, path, list_serial, view_w, view_h);
  };
  // Not started: the caller makes it now, and nobody makes it twice.
  std::erase_if(pending_, same);
  finished_.wait(lock, [&] { return std::none_of(running_.begin(), running_.end(), same); });
  auto found = std::find_if(ready_.begin(), ready_.end(), [&](const auto& result) {
    return same_view(*result, path, list_serial, view_w, view_h);
  });
  // Null means no view is held for these keys; a failed decode still gives a result, with first
  // empty.
  if (found == ready_.end()) return nullptr;
  std::shared_ptr<FirstViewResult> result = std::move(*found);
  ready_.erase(found);
  return result;
}

// Ready views do not count: this can be false while some still wait to be taken.
bool FirstViewAhead::busy() const {
  std::lock_guard lock(mutex_);
  return !pending_.empty() || !running_.empty();
}

}  // namespace store
