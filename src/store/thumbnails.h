#pragma once

// Thumbnails of the images of a list, made on the executor behind every other decode: a few at
// a time, and none started while an image to show or to page to is being decoded. No toolkit:
// each result goes to a callback on the executor's thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/executor.h"
#include "image/image.h"
#include "store/decoded_image.h"

namespace store {

/// The size of a thumbnail of a width x height image: long_side on its long side, never larger
/// than the image, each side at least 1.
std::pair<int, int> thumbnail_size(int width, int height, int long_side);

/// A thumbnail of the image at path, from the smallest decode its format allows: a JPEG through
/// its decoder's DCT scaling, any other image decoded whole (counted in ledger while alive) and
/// resampled. Throws what img::open_image throws.
img::Rgba8 make_thumbnail(const std::string& path, int long_side, const PixelLedger& ledger);

/// One thumbnail made, or why not.
struct ThumbnailResult {
  std::string path;
  img::Rgba8 pixels;  // empty when it failed
  bool failed = false;
};

class Thumbnails {
 public:
  /// Receives a result on the executor's thread.
  using Deliver = std::function<void(ThumbnailResult)>;

  /// Makes up to at_once (at least 1) thumbnails at the same time, none while yield() says that
  /// more urgent work is under way (call resume() when it ends).
  Thumbnails(base::Executor& executor, PixelLedger ledger, int long_side, unsigned at_once,
             std::function<bool()> yield);
  /// Drops the thumbnails not started; waits for those under way, whose results are dropped.
  ~Thumbnails();
  Thumbnails(const Thumbnails&) = delete;
  Thumbnails& operator=(const Thumbnails&) = delete;

  /// Drops the thumbnails not started yet and queues these, in order, for deliver.
  void replace(std::vector<std::string> paths, Deliver deliver);
  /// Queues these after the ones queued, for the deliver given last.
  void add(std::vector<std::string> paths);
  /// Drops the thumbnails not started; those under way are delivered nowhere.
  void cancel() { replace({}, {}); }
  /// Starts work again after more urgent work ended.
  void resume();
  /// Thumbnails queued or being made.
  std::size_t pending() const;

 private:
  void work();

  PixelLedger ledger_;
  int long_side_;
  unsigned at_once_;
  std::function<bool()> yield_;
  mutable std::mutex mutex_;
  std::deque<std::string> queue_;
  std::shared_ptr<const Deliver> deliver_;
  unsigned workers_ = 0;
  std::size_t making_ = 0;
  // Last, so that its tasks end before the members they use go.
  base::Executor::Group group_;
};

}  // namespace store
