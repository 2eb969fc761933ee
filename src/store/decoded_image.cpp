#include "store/decoded_image.h"

#include <atomic>

namespace store {

std::uint64_t pixel_bytes(const img::Image& image) {
  const VipsImage* raw = image.vips().get_image();
  return static_cast<std::uint64_t>(VIPS_IMAGE_SIZEOF_LINE(raw)) *
         static_cast<std::uint64_t>(image.height());
}

std::shared_ptr<const img::Image> PixelLedger::hold(img::Image image) const {
  const std::uint64_t bytes = pixel_bytes(image);
  bytes_->fetch_add(bytes);
  auto counter = bytes_;
  return std::shared_ptr<const img::Image>(new img::Image(std::move(image)),
                                           [counter, bytes](const img::Image* held) {
                                             delete held;
                                             counter->fetch_sub(bytes);
                                           });
}

FileChanged::FileChanged() : std::runtime_error("the file changed after it was first opened") {}

Failure failure_of(const std::exception& error) {
  if (const auto* open = dynamic_cast<const OpenFailure*>(&error)) return open->failure();
  if (dynamic_cast<const FileChanged*>(&error) != nullptr) {
    return {base::FailureCause::changed_on_disk, base::FileAccess::read, ""};
  }
  return img::failure_of(error);
}

namespace {
std::atomic<std::uint64_t> g_decodes_begun{0};
}  // namespace

std::uint64_t decodes_begun() { return g_decodes_begun.load(); }

DecodedFile decode_file(const std::string& path, const PixelLedger& ledger,
                        const std::optional<platform::FileIdentity>& expected,
                        const std::atomic<bool>* stop, bool rows_may_follow) {
  g_decodes_begun.fetch_add(1);
  // The file is read once; its identity before and after the read tells whether the bytes
  // decoded are those of one version of it.
  constexpr int kTries = 3;
  for (int attempt = 1;; ++attempt) {
    const std::optional<platform::FileIdentity> before = platform::file_identity(path);
    if (expected && before != expected) throw FileChanged();
    img::Image image = img::open_image(path, stop, rows_may_follow);
    const std::optional<platform::FileIdentity> after = platform::file_identity(path);
    if (before && after == before) return {ledger.hold(std::move(image)), *after};
    // Replaced while it was read: a known version cannot have been it; a first decode tries
    // the new version.
    if (expected || attempt == kTries) throw FileChanged();
  }
}

}  // namespace store
