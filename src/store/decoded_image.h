#pragma once

// Decoded images as the image records hold them: counted while alive, whichever thread holds
// them, and tied to the version of the file they were decoded from.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/failure_cause.h"
#include "image/image.h"
#include "platform/file_system.h"

namespace store {

/// The bytes an image's pixels take in memory.
std::uint64_t pixel_bytes(const img::Image& image);

/// Counts the bytes of the decoded images alive; safe on any thread.
class PixelLedger {
 public:
  PixelLedger() : bytes_(std::make_shared<std::atomic<std::uint64_t>>(0)) {}

  /// The image, counted until its last holder lets it go (the count outlives the ledger).
  std::shared_ptr<const img::Image> hold(img::Image image) const;
  /// The bytes of every image handed out by hold and still alive.
  std::uint64_t bytes() const { return bytes_->load(); }

 private:
  std::shared_ptr<std::atomic<std::uint64_t>> bytes_;
};

/// A file that is gone, or holds another file than the one decoded first.
class FileChanged : public std::runtime_error {
 public:
  FileChanged();
};

/// Why an image could not be opened: the cause a user is told, and the library's or the
/// system's own one-line detail.
using Failure = img::Failure;

/// A failure to open an image found earlier (decoding ahead), thrown again when it is shown.
class OpenFailure : public std::runtime_error {
 public:
  explicit OpenFailure(Failure failure)
      : std::runtime_error(failure.detail), failure_(std::move(failure)) {}
  const Failure& failure() const { return failure_; }

 private:
  Failure failure_;
};

/// The cause and detail of a failure of decode_file (or an OpenFailure's own). Never fails.
Failure failure_of(const std::exception& error);

/// An image decoded from its file, and the file's identity at that time.
struct DecodedFile {
  std::shared_ptr<const img::Image> image;
  platform::FileIdentity identity;
};

/// How many decodes decode_file has begun in this process (tests and benchmarks count them).
std::uint64_t decodes_begun();

/// Decodes the image at an image path (UTF-8). With `expected`, the identity of the file when it
/// was decoded first, a file that is gone or differs throws FileChanged; other failures throw
/// what img::open_image throws (img::Stopped once *stop turns true). Safe on any thread.
/// rows_may_follow as for img::open_image.
DecodedFile decode_file(const std::string& path, const PixelLedger& ledger,
                        const std::optional<platform::FileIdentity>& expected = std::nullopt,
                        const std::atomic<bool>* stop = nullptr, bool rows_may_follow = false);

}  // namespace store
