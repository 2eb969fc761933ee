#include "image/early_decode.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "image/jpeg_parts.h"
#include "image/png_decode.h"
#include "image/row_bands.h"
#include "image/row_gate.h"
#include "platform/input_file.h"

namespace img {

namespace {

std::uint32_t be16(const std::uint8_t* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t be32(const std::uint8_t* p) { return be16(p) << 16 | be16(p + 2); }

struct Kind {
  bool png = false;
  int width = 0;
  int height = 0;
  int bands = 0;
  int sample_bytes = 1;
};

// Sides and components of a JPEG from its frame header; false for any other kind of frame (of
// other than 8-bit samples or of other than one or three components, arithmetic-coded, lossless,
// hierarchical) and when none comes before the first scan.
bool jpeg_frame(const std::vector<std::uint8_t>& file, Kind& out) {
  std::size_t at = 2;
  while (at + 4 <= file.size()) {
    if (file[at] != 0xFF) return false;
    const std::uint8_t marker = file[at + 1];
    if (marker == 0xFF) {
      ++at;  // a fill byte
      continue;
    }
    const std::size_t length = be16(&file[at + 2]);
    if (length < 2 || at + 2 + length > file.size()) return false;
    if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
      if (length < 8) return false;
      const std::uint8_t* frame = &file[at + 4];
      out.height = int(be16(frame + 1));
      out.width = int(be16(frame + 3));
      out.bands = frame[5];
      return frame[0] == 8 && (out.bands == 1 || out.bands == 3);
    }
    if (marker == 0xDA || (marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xCC)) {
      return false;
    }
    at += 2 + length;
  }
  return false;
}

// Sides and channels of a PNG from its image header; false for palettes, depths below 8 and
// interlaced files, which the decoder in one piece does not take.
bool png_header(const std::vector<std::uint8_t>& file, Kind& out) {
  if (file.size() < 33 || std::memcmp(&file[12], "IHDR", 4) != 0) return false;
  out.width = int(be32(&file[16]) & 0x7FFFFFFF);
  out.height = int(be32(&file[20]) & 0x7FFFFFFF);
  const int depth = file[24], colour = file[25], interlace = file[28];
  static const int kChannels[] = {1, 0, 3, 0, 2, 0, 4};
  if ((depth != 8 && depth != 16) || colour > 6 || kChannels[colour] == 0 || interlace != 0) {
    return false;
  }
  out.bands = kChannels[colour];
  out.sample_bytes = depth / 8;
  return true;
}

// The file whole, when it is a regular one of at most max_bytes that starts like a PNG or a JPEG.
bool read_image_file(const std::string& path, std::uint64_t max_bytes,
                     std::vector<std::uint8_t>& out, Kind& kind) {
  platform::InputFile file(path);
  if (file.kind() != platform::FileKind::regular || file.size() > max_bytes || file.size() < 16) {
    return false;
  }
  out.resize(std::size_t(file.size()));
  std::size_t done = 0;
  auto read_to = [&](std::size_t end) {
    while (done < end) {
      const std::size_t n = file.read(out.data() + done, end - done);
      if (n == 0) return false;  // shorter than it was
      done += n;
    }
    return true;
  };
  if (!read_to(16)) return false;
  static const std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  kind.png = std::memcmp(out.data(), kPng, sizeof kPng) == 0;
  if (!kind.png && !(out[0] == 0xFF && out[1] == 0xD8 && out[2] == 0xFF)) return false;
  std::uint8_t more = 0;
  return read_to(out.size()) && file.read(&more, 1) == 0;  // and no longer than it was
}

}  // namespace

std::unique_ptr<EarlyDecode> EarlyDecode::start(const std::string& path, std::uint64_t max_bytes,
                                                std::uint64_t max_pixels) {
  try {
    std::unique_ptr<EarlyDecode> out(new EarlyDecode);
    Kind kind;
    if (!read_image_file(path, max_bytes, out->file_, kind) ||
        !(kind.png ? png_header(out->file_, kind) : jpeg_frame(out->file_, kind)) ||
        kind.width < 1 || kind.height < 1 ||
        std::uint64_t(kind.width) * std::uint64_t(kind.height) > max_pixels) {
      return nullptr;
    }
    out->png_ = kind.png;
    out->width_ = kind.width;
    out->height_ = kind.height;
    out->bands_ = kind.bands;
    out->sample_bytes_ = kind.sample_bytes;
    const std::size_t bytes =
        kind.png ? detail::png_buffer_bytes(kind.width, kind.height, kind.bands, kind.sample_bytes)
                 : std::size_t(kind.width) * std::size_t(kind.height) * std::size_t(kind.bands);
    // Made before the decode starts, so that its pixels can be handed over at any time.
    out->pixels_.reset(static_cast<std::uint8_t*>(std::malloc(bytes)), std::free);
    if (!out->pixels_) return nullptr;
    out->rows_ = std::make_shared<RowGate>(kind.height);
    // The thread holds the pixels from its start, whoever takes them meanwhile.
    out->thread_ =
        std::thread([decode = out.get(), pixels = out->pixels_] { decode->decode(pixels.get()); });
    return out;
  } catch (...) {
    return nullptr;
  }
}

// The decoders in parts, as the full decode tries them, into the one buffer.
void EarlyDecode::decode(std::uint8_t* pixels) {
  const std::uint8_t* data = file_.data();
  const std::size_t size = file_.size();
  const std::function<std::uint8_t*()> buffer = [pixels] { return pixels; };
  bool decoded = false;
  detail::when_row_bands_started([this] { set_under_way(); });
  try {
    if (png_) {
      decoded = detail::decode_png_whole(data, size, width_, height_, bands_, sample_bytes_, buffer,
                                         &stop_);
    } else {
      decoded = detail::decode_jpeg_in_parts(data, size, 1, width_, height_, bands_, buffer, &stop_,
                                             rows_.get());
    }
  } catch (...) {
    decoded = false;
  }
  detail::when_row_bands_started(nullptr);
  rows_->finish(decoded);
  if (!decoded) {
    // Refused pixels go to nobody from now on.
    std::lock_guard lock(mutex_);
    pixels_.reset();
  }
  set_under_way();
}

void EarlyDecode::set_under_way() {
  {
    std::lock_guard lock(mutex_);
    under_way_ = true;
  }
  moved_.notify_all();
}

void EarlyDecode::wait_under_way(std::chrono::milliseconds longest) {
  std::unique_lock lock(mutex_);
  moved_.wait_for(lock, longest, [this] { return under_way_; });
}

std::shared_ptr<std::uint8_t> EarlyDecode::take_pixels() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  return std::exchange(pixels_, nullptr);
}

std::optional<EarlyDecode::Pending> EarlyDecode::take_pending() {
  std::lock_guard lock(mutex_);
  if (!pixels_) return std::nullopt;
  return Pending{std::exchange(pixels_, nullptr), rows_};
}

EarlyDecode::~EarlyDecode() {
  stop_.store(true, std::memory_order_relaxed);
  take_pixels();
}

}  // namespace img
