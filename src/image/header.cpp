#include "image/header.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "image/file_io.h"
#include "image/format.h"
#include "image/image.h"
#include "image/vips_error.h"
#include "platform/input_file.h"

namespace img {
namespace {

using detail::Format;

struct Truncated {};

/// Bytes of a file from the start on, as far as asked: `at(offset, n)` points at n bytes or
/// throws Truncated. Offsets only grow, so a file can be read forward, skipping what is not asked.
using ByteSource = std::function<const std::uint8_t*(std::uint64_t offset, std::size_t n)>;

class Bytes {
 public:
  explicit Bytes(ByteSource source) : source_(std::move(source)) {}
  bool starts(std::uint64_t at, const char* magic) const {
    const std::size_t n = std::strlen(magic);
    try {
      return std::memcmp(source_(at, n), magic, n) == 0;
    } catch (const Truncated&) {
      return false;
    }
  }
  std::uint32_t u8(std::uint64_t at) const { return *source_(at, 1); }
  std::uint32_t be16(std::uint64_t at) const { return (u8(at) << 8) | u8(at + 1); }
  std::uint32_t be32(std::uint64_t at) const { return (be16(at) << 16) | be16(at + 2); }
  std::uint32_t le16(std::uint64_t at) const { return u8(at) | (u8(at + 1) << 8); }
  std::uint32_t le24(std::uint64_t at) const { return le16(at) | (u8(at + 2) << 16); }
  std::uint32_t le32(std::uint64_t at) const { return le16(at) | (le16(at + 2) << 16); }

 private:
  ByteSource source_;
};

HeaderSize checked(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
    throw Error("damaged image header: size " + std::to_string(width) + " x " +
                std::to_string(height));
  }
  // The decoder takes no more; what it refuses has no size to show.
  detail::check_side_limit(width, height);
  return {static_cast<int>(width), static_cast<int>(height)};
}

HeaderSize png(const Bytes& b) {
  if (!b.starts(12, "IHDR")) {
    b.u8(15);  // truncated rather than damaged when the chunk type is cut short
    throw Error("damaged image header: no IHDR chunk");
  }
  return checked(b.be32(16), b.be32(20));
}

// The markers as libjpeg reads them: bytes before a marker's 0xFF are skipped, fill bytes too,
// and each segment's body is passed over by its length.
HeaderSize jpeg(const Bytes& b) {
  std::uint64_t at = 2;
  for (;;) {
    while (b.u8(at) != 0xFF) ++at;
    while (b.u8(at + 1) == 0xFF) ++at;
    const std::uint32_t marker = b.u8(at + 1);
    if (marker == 0x00) {  // a stuffed zero, not a marker
      at += 2;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xD8 || marker == 0xD9 || marker == 0xDA) {
      throw Error("damaged image header: no JPEG frame");
    }
    const std::uint32_t length = b.be16(at + 2);
    if (length < 2) throw Error("damaged image header: bad JPEG segment");
    // Start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      return checked(b.be16(at + 7), b.be16(at + 5));
    }
    at += 2 + length;
  }
}

HeaderSize bmp(const Bytes& b) {
  const std::uint32_t info_size = b.le32(14);
  if (info_size == 12) return checked(b.le16(18), b.le16(20));
  if (info_size < 16) throw Error("damaged image header: bad BMP info header");
  const auto width = static_cast<std::int32_t>(b.le32(18));
  const auto height = static_cast<std::int32_t>(b.le32(22));
  // A negative height stores the rows top-down.
  return checked(width, std::llabs(static_cast<long long>(height)));
}

HeaderSize webp(const Bytes& b) {
  if (b.starts(12, "VP8X")) return checked(b.le24(24) + 1, b.le24(27) + 1);
  if (b.starts(12, "VP8L")) {
    if (b.u8(20) != 0x2F) throw Error("damaged image header: bad WebP lossless signature");
    const std::uint32_t bits = b.le32(21);
    return checked((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
  }
  if (b.starts(12, "VP8 ")) {
    if (!(b.u8(23) == 0x9D && b.u8(24) == 0x01 && b.u8(25) == 0x2A)) {
      throw Error("damaged image header: bad WebP frame");
    }
    return checked(b.le16(26) & 0x3FFF, b.le16(28) & 0x3FFF);
  }
  b.u8(15);
  throw Error("damaged image header: unknown WebP chunk");
}

// A GIF's size is the decoder's own reading of all its frames (a logical screen can be larger
// or smaller than what it decodes to), so the decoder reads the header.
HeaderSize gif_size(const std::uint8_t* data, std::size_t size);

HeaderSize gif(const std::uint8_t* data, std::size_t size) {
  init();
  try {
    return gif_size(data, size);
  } catch (const Error& e) {
    const std::string what = e.what();
    if (what.rfind("damaged image header", 0) == 0) throw;
    throw Error("damaged image header: " + what, e.kind());
  }
}

HeaderSize gif_size(const std::uint8_t* data, std::size_t size) {
  return detail::guarded("damaged image header", [&] {
    VipsBlob* blob = vips_blob_new(nullptr, data, size);
    const vips::VImage lazy = [&] {
      try {
        return detail::load_lazily(Format::gif, blob, VIPS_FAIL_ON_ERROR);
      } catch (...) {
        vips_area_unref(VIPS_AREA(blob));
        throw;
      }
    }();
    vips_area_unref(VIPS_AREA(blob));
    return checked(lazy.width(), lazy.height());
  });
}

HeaderSize parse(Format format, const Bytes& b) {
  try {
    switch (format) {
      case Format::png:
        return png(b);
      case Format::jpeg:
        return jpeg(b);
      case Format::webp:
        return webp(b);
      case Format::bmp:
        return bmp(b);
      default:
        break;
    }
  } catch (const Truncated&) {
    throw Error("truncated image header");
  }
  throw Error("unsupported image format", ErrorKind::unsupported_format);
}

// The file read forward through a window of the bytes last asked for; what lies between two
// requests is read past, never held.
class ForwardReader {
 public:
  explicit ForwardReader(platform::InputFile& file) : file_(file) {}

  /// Reads the first bytes (up to 64 KB) and says how many there are.
  std::size_t head() {
    try {
      at(0, 1);
    } catch (const Truncated&) {
      return 0;
    }
    return window_.size();
  }

  const std::uint8_t* at(std::uint64_t offset, std::size_t n) {
    if (offset < start_) throw Truncated{};  // callers only move forward
    if (offset + n > start_ + window_.size()) {
      // Keep what is still needed, read past the rest.
      const std::uint64_t keep_from = std::min<std::uint64_t>(offset, start_ + window_.size());
      window_.erase(window_.begin(), window_.begin() + std::ptrdiff_t(keep_from - start_));
      start_ = keep_from;
      while (start_ < offset) {
        std::uint8_t scratch[64 * 1024];
        const std::size_t got = file_.read(
            scratch, std::size_t(std::min<std::uint64_t>(sizeof scratch, offset - start_)));
        if (got == 0) throw Truncated{};
        start_ += got;
      }
      const std::size_t want = std::max<std::size_t>(n, 64 * 1024);
      const std::size_t old = window_.size();
      window_.resize(want);
      std::size_t filled = old;
      while (filled < n) {
        const std::size_t got = file_.read(window_.data() + filled, want - filled);
        if (got == 0) break;
        filled += got;
      }
      window_.resize(filled);
      if (filled < offset - start_ + n) throw Truncated{};
    }
    return window_.data() + (offset - start_);
  }

 private:
  platform::InputFile& file_;
  std::uint64_t start_ = 0;
  std::vector<std::uint8_t> window_;
};

}  // namespace

HeaderSize parse_header(const unsigned char* data, std::size_t size) {
  const Format format = detail::sniff_format(data, size);
  if (format == Format::gif) return gif(data, size);
  return parse(format, Bytes([data, size](std::uint64_t at, std::size_t n) {
                 if (at > size || n > size - at) throw Truncated{};
                 return data + at;
               }));
}

HeaderSize read_header(const std::string& path) {
  Format format = Format::unknown;
  {
    const std::unique_ptr<platform::InputFile> file = detail::open_regular_file(path);
    ForwardReader reader(*file);
    const std::size_t head = reader.head();
    if (head == 0) throw Error("empty file", ErrorKind::corrupt);
    format = detail::sniff_format(reader.at(0, head), head);
    if (format != Format::gif) {
      return parse(format,
                   Bytes([&reader](std::uint64_t at, std::size_t n) { return reader.at(at, n); }));
    }
  }
  // Only a GIF is read whole, as the decoder reads it.
  const detail::FileBytes bytes = detail::read_regular_file(path, detail::decode_read_limit);
  return gif(bytes.data.get(), bytes.size);
}

}  // namespace img
