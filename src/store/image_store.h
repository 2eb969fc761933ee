#pragma once

// The program's images in memory, below the window: the executor every background task runs
// on, the decoded pixels within their budget, decoding ahead and header reads. No toolkit:
// results reach their receiver through the delivery the owner gives (the window posts them to
// its event loop).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/executor.h"
#include "image/header.h"
#include "platform/file_system.h"
#include "store/decode_ahead.h"
#include "store/decoded_image.h"
#include "store/first_view_ahead.h"
#include "store/pixel_budget.h"
#include "store/thumbnails.h"

namespace store {

/// The program's one executor: a thread per hardware thread, each freeing the image library's
/// buffers of its thread when it ends. Made at first use, joined at exit.
base::Executor& app_executor();

class ImageStore {
 public:
  /// Hands a piece of work to the receiver's thread; called on executor threads.
  using Post = std::function<void(std::function<void()>)>;
  /// A header's size, or none when the header could not be read.
  using HeaderSizes = std::vector<std::optional<img::HeaderSize>>;

  /// Pixels within budget_limit bytes; results go through post, decoded-ahead ones to take_ahead
  /// (both called on the receiver's thread by what post queues).
  ImageStore(base::Executor& executor, std::uint64_t budget_limit, Post post,
             std::function<void(AheadResult&)> take_ahead);
  /// Drops the work not started and waits for the work under way; its results are dropped.
  ~ImageStore();
  ImageStore(const ImageStore&) = delete;
  ImageStore& operator=(const ImageStore&) = delete;

  /// Every decoded image alive, wherever it is held.
  PixelLedger& ledger() { return ledger_; }
  /// The pixels held in memory, in the order they were last shown.
  PixelBudget& budget() { return budget_; }

  /// The pixels of the image at path, decoded now on the calling thread (see decode_file).
  DecodedFile pixels_of(const std::string& path,
                        const std::optional<platform::FileIdentity>& expected = std::nullopt);

  /// Decodes these ahead, both neighbours at once, in place of the requests not started yet;
  /// stops the decodes under way of images neither requested nor in `keep`.
  void decode_ahead(std::vector<AheadRequest> requests, const std::vector<std::string>& keep = {}) {
    ahead_.request(std::move(requests), keep);
  }
  /// Drops the requests to decode ahead not started yet and stops those under way.
  void cancel_decode_ahead() { ahead_.cancel(); }
  /// The result of decoding path ahead when it is under way now (waited for); nothing otherwise.
  std::shared_ptr<AheadResult> wait_for_ahead(const std::string& path) {
    return ahead_.wait_for(path);
  }

  /// Whether the image at path is being decoded ahead now (its result comes to take_ahead).
  bool decoding_ahead(const std::string& path) const { return ahead_.running(path); }
  /// Decodes the image shown from its first view, on the executor, and hands the result to
  /// `done` through post; cancelling the job drops it or stops its decode under way (then done
  /// never comes).
  base::Job decode_full(AheadRequest request, std::function<void(AheadResult&)> done);

  /// Makes the first views of these ahead, in place of the earlier requests (see FirstViewAhead).
  void first_views_ahead(std::vector<FirstViewRequest> requests) {
    first_views_.request(std::move(requests));
  }
  /// The first view made ahead for this image, list and view, waited for when under way.
  std::shared_ptr<FirstViewResult> take_first_view(const std::string& path,
                                                   std::uint64_t list_serial, int view_w,
                                                   int view_h) {
    return first_views_.take(path, list_serial, view_w, view_h);
  }

  /// Reads the headers of paths on the executor; `done` gets their sizes in the same order,
  /// through post. Cancelling the job before it starts drops it (done never comes).
  base::Job read_headers(std::vector<std::string> paths, std::function<void(HeaderSizes)> done);

  /// Makes thumbnails of paths (64 pixels on the long side), behind every other decode, in
  /// place of those not started yet; each result goes to `done` through post.
  void make_thumbnails(std::vector<std::string> paths, std::function<void(ThumbnailResult&)> done);
  /// Queues thumbnails of these too, for the `done` given last.
  void add_thumbnails(std::vector<std::string> paths) { thumbnails_->add(std::move(paths)); }
  /// Drops the thumbnails not started yet; those under way are delivered nowhere.
  void cancel_thumbnails() { thumbnails_->cancel(); }
  /// Thumbnails queued or being made.
  std::size_t thumbnails_pending() const {
    return thumbnails_->pending() + static_cast<std::size_t>(thumbnails_posted_->load());
  }

  /// Tasks of the store queued or under way (their results not yet posted).
  std::size_t pending() const {
    return headers_.pending() + full_.pending() + (ahead_.busy() ? 1 : 0) +
           (first_views_.busy() ? 1 : 0);
  }

  /// The long side of a thumbnail, in pixels.
  static constexpr int kThumbnailSide = 64;

 private:
  /// Whether a decode of an image to show or page to, or a first view ahead, is under way or
  /// queued (thumbnails wait for it).
  bool urgent_work() const { return urgent_.load() > 0 || ahead_.busy() || first_views_.busy(); }
  /// Lets the thumbnails go on once urgent work ended.
  void urgent_work_ended();

  PixelLedger ledger_;
  PixelBudget budget_;
  Post post_;
  // Before the groups, whose tasks use them until they end.
  std::atomic<int> urgent_{0};
  // Shared with the results on their way to the event loop, which may outlive the store.
  std::shared_ptr<std::atomic<int>> thumbnails_posted_ = std::make_shared<std::atomic<int>>(0);
  std::mutex thumbnails_mutex_;
  bool thumbnails_alive_ = true;
  // Header reads wait on the disk, not the processor: a few at a time whatever the machine.
  base::Executor::Group headers_;
  // The full decodes behind first views: the one shown and the one paged away from.
  base::Executor::Group full_;
  DecodeAhead ahead_;
  FirstViewAhead first_views_;
  std::unique_ptr<Thumbnails> thumbnails_;
};

}  // namespace store
