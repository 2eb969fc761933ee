#pragma once

// First views decoded ahead: the reduced decodes of the images the user is paging towards, made
// on the executor and kept until taken, so that a page held down shows each image's first view
// without decoding it on the event loop's thread. No toolkit.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/executor.h"
#include "image/image.h"
#include "platform/file_system.h"

namespace store {

/// One first view to make: the image, the view it is for and the photo size to fit it to.
struct FirstViewRequest {
  std::string path;  // image path (UTF-8)
  int view_w = 0;
  int view_h = 0;
  /// The size the photo of a width x height image is resampled to (the preview's fit).
  std::function<std::pair<int, int>(int width, int height)> photo_size;
  /// Passed through, so that the receiver can tell stale results.
  std::uint64_t list_serial = 0;
};

/// A first view made: nothing in `first` when the format has no reduced decode or the decode
/// failed (the full decode then reports why).
struct FirstViewResult {
  std::string path;
  int view_w = 0;
  int view_h = 0;
  std::uint64_t list_serial = 0;
  /// The file's identity before it was read.
  std::optional<platform::FileIdentity> identity;
  std::optional<img::FirstView> first;
  /// The first view at the full image's size, and the photo fitted to the view.
  std::shared_ptr<const img::Image> stand_in;
  img::Rgba8 photo;
};

/// Makes one first view on the calling thread; never throws.
std::shared_ptr<FirstViewResult> first_view_now(const FirstViewRequest& request);

class FirstViewAhead {
 public:
  /// Makes up to `at_once` (at least 1) first views at the same time; `finished` runs on the
  /// executor's thread after each.
  FirstViewAhead(base::Executor& executor, unsigned at_once, std::function<void()> finished = {});
  /// Drops the requests not started; waits for those under way.
  ~FirstViewAhead();
  FirstViewAhead(const FirstViewAhead&) = delete;
  FirstViewAhead& operator=(const FirstViewAhead&) = delete;

  /// Drops the requests not started and the views made for images not among these, then queues
  /// the ones neither made nor under way, in this order.
  void request(std::vector<FirstViewRequest> requests);
  /// Drops every request and every view made; views under way are dropped when they end.
  void clear() { request({}); }
  /// The view made for this image, list and view size, taken out; when it is under way, waits
  /// for it. Nothing when it was never asked for (or was dropped).
  std::shared_ptr<FirstViewResult> take(const std::string& path, std::uint64_t list_serial,
                                        int view_w, int view_h);
  /// Whether a request is queued or under way.
  bool busy() const;

 private:
  void run_next();
  bool wanted(const std::string& path) const;  // with the lock held

  mutable std::mutex mutex_;
  std::condition_variable finished_;
  std::vector<FirstViewRequest> pending_;  // next first
  std::vector<FirstViewRequest> running_;
  std::vector<std::shared_ptr<FirstViewResult>> ready_;
  // Every image of the last request, made or not.
  std::vector<std::string> wanted_;
  // Last, so that its tasks end before the members they use go.
  std::function<void()> finished_hook_;
  base::Executor::Group group_;
};

}  // namespace store
