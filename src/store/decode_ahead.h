#pragma once

// Decoding ahead of need: the images next to the current one are decoded on the executor,
// several at a time, and their previews resampled, so that paging to them only swaps the photo. No
// toolkit: results go to a callback on that thread, which hands them to the event loop.

#include <atomic>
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
#include "store/decoded_image.h"

namespace store {

/// One image to decode ahead.
struct AheadRequest {
  std::string path;  // image path (UTF-8)
  /// The identity of the file at the image's first decode, when it had one.
  std::optional<platform::FileIdentity> expected;
  /// The canvas to fit the preview into; no preview when either is 0.
  /// The size the preview of a width x height image is resampled to; no preview without it
  /// (or when it gives a size below 1).
  std::function<std::pair<int, int>(int width, int height)> preview_size;
  /// Passed through to the result, so that the receiver can tell stale results.
  std::uint64_t list_serial = 0;
};

/// What decoding one image ahead gave.
struct AheadResult {
  std::string path;
  std::uint64_t list_serial = 0;
  /// On success: the pixels, the file's identity and the preview fitted to the canvas (empty
  /// when none was asked for or resampling failed).
  std::shared_ptr<const img::Image> image;
  platform::FileIdentity identity;
  img::Rgba8 preview;
  /// On failure: why, and the file's identity when it was tried (none when there was no file).
  std::optional<Failure> error;
  std::optional<platform::FileIdentity> tried;
  /// Given up because nobody needed it any more: neither pixels nor a failure.
  bool stopped = false;
};

class DecodeAhead {
 public:
  /// Receives each result on the executor's thread.
  using Deliver = std::function<void(std::shared_ptr<AheadResult>)>;

  /// Decodes up to `at_once` (at least 1) requests at the same time; `finished` runs on the
  /// executor's thread after each decode stopped counting as under way.
  DecodeAhead(base::Executor& executor, PixelLedger ledger, Deliver deliver, unsigned at_once = 2,
              std::function<void()> finished = {});
  /// Drops the requests not started; waits for the decodes under way, whose results are dropped.
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  /// Drops the requests not started yet and queues these, to be started in this order. A
  /// request for an image being decoded now is left out: its result comes. The decodes under
  /// way of images neither requested nor in `keep` are stopped; their results never come.
  void request(std::vector<AheadRequest> requests, const std::vector<std::string>& keep = {});
  /// Drops the requests not started yet and stops those under way.
  void cancel() { request({}); }
  /// Whether a request is queued or being decoded (its result not yet delivered).
  bool busy() const;
  /// Whether the image at path is being decoded now.
  bool running(const std::string& path) const;
  /// When the image at path is being decoded now, waits for that decode and returns its result
  /// (also delivered as usual); nothing otherwise. Paging there then decodes it only once.
  std::shared_ptr<AheadResult> wait_for(const std::string& path);

 private:
  void run_next();
  // With the lock held.
  bool is_running(const std::string& path) const;

  PixelLedger ledger_;
  Deliver deliver_;
  std::function<void()> finished_hook_;
  mutable std::mutex mutex_;
  std::vector<AheadRequest> pending_;  // next first
  struct Running {
    std::string path;
    std::shared_ptr<std::atomic<bool>> stop;
  };
  std::vector<Running> running_;
  std::condition_variable finished_;
  // The results of the decodes that ended last, alive while their delivery is on its way.
  std::vector<std::weak_ptr<AheadResult>> last_;
  // Last, so that its tasks end before the members they use go.
  base::Executor::Group group_;
};

/// Decodes one image and fits its preview, as the background thread does; never throws. Once
/// *stop (when given) turns true the decode ends early with a result marked stopped.
std::shared_ptr<AheadResult> decode_ahead_now(const AheadRequest& request,
                                              const PixelLedger& ledger,
                                              const std::atomic<bool>* stop = nullptr);

}  // namespace store
