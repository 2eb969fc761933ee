#include "image/header.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "image/file_io.h"
#include "image/image.h"

namespace img {
namespace {

// A JPEG's frame header comes after its metadata, which stays below this in practice.
constexpr std::size_t kJpegRead = 16 * 1024 * 1024;

struct Truncated {};

class Bytes {
 public:
  Bytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  bool has(std::size_t at, std::size_t n) const { return at <= size_ && n <= size_ - at; }
  bool starts(std::size_t at, const char* magic) const {
    const std::size_t n = std::strlen(magic);
    return has(at, n) && std::memcmp(data_ + at, magic, n) == 0;
  }
  std::uint32_t u8(std::size_t at) const {
    if (!has(at, 1)) throw Truncated{};
    return data_[at];
  }
  std::uint32_t be16(std::size_t at) const { return (u8(at) << 8) | u8(at + 1); }
  std::uint32_t be32(std::size_t at) const { return (be16(at) << 16) | be16(at + 2); }
  std::uint32_t le16(std::size_t at) const { return u8(at) | (u8(at + 1) << 8); }
  std::uint32_t le24(std::size_t at) const { return le16(at) | (u8(at + 2) << 16); }
  std::uint32_t le32(std::size_t at) const { return le16(at) | (le16(at + 2) << 16); }

 private:
  const unsigned char* data_;
  std::size_t size_;
};

HeaderSize checked(std::int64_t width, std::int64_t height) {
  if (width < 1 || height < 1 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) {
    throw Error("damaged image header: size " + std::to_string(width) + " x " +
                std::to_string(height));
  }
  return {static_cast<int>(width), static_cast<int>(height)};
}

HeaderSize png(const Bytes& b) {
  if (!b.starts(12, "IHDR")) {
    if (!b.has(12, 4)) throw Truncated{};
    throw Error("damaged image header: no IHDR chunk");
  }
  return checked(b.be32(16), b.be32(20));
}

HeaderSize jpeg(const Bytes& b) {
  std::size_t at = 2;
  for (;;) {
    if (b.u8(at) != 0xFF) throw Error("damaged image header: bad JPEG marker");
    std::uint32_t marker = b.u8(at + 1);
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) throw Error("damaged image header: no JPEG frame");
    const std::uint32_t length = b.be16(at + 2);
    if (length < 2) throw Error("damaged image header: bad JPEG segment");
    // Start of frame: every SOFn but DHT (C4), JPG (C8) and DAC (CC).
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      return checked(b.be16(at + 7), b.be16(at + 5));
    }
    at += 2 + length;
  }
}

HeaderSize gif(const Bytes& b) { return checked(b.le16(6), b.le16(8)); }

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
    if (b.has(23, 3) && !(b.u8(23) == 0x9D && b.u8(24) == 0x01 && b.u8(25) == 0x2A)) {
      throw Error("damaged image header: bad WebP frame");
    }
    return checked(b.le16(26) & 0x3FFF, b.le16(28) & 0x3FFF);
  }
  if (!b.has(12, 4)) throw Truncated{};
  throw Error("damaged image header: unknown WebP chunk");
}

}  // namespace

HeaderSize parse_header(const unsigned char* data, std::size_t size) {
  const Bytes b(data, size);
  try {
    if (b.starts(0, "\x89PNG\r\n\x1a\n")) return png(b);
    if (b.starts(0, "\xFF\xD8\xFF")) return jpeg(b);
    if (b.starts(0, "GIF87a") || b.starts(0, "GIF89a")) return gif(b);
    if (b.starts(0, "RIFF") && b.starts(8, "WEBP")) return webp(b);
    if (b.starts(0, "BM")) return bmp(b);
  } catch (const Truncated&) {
    throw Error("truncated image header");
  }
  throw Error("unsupported image format");
}

HeaderSize read_header(const std::string& path) {
  // The first bytes hold every header but that of a JPEG with large metadata segments before
  // its frame; only such a file is read further.
  const detail::FileBytes bytes = detail::read_regular_file(
      path, [](const std::uint8_t* head, std::size_t size, std::uint64_t file_size) {
        try {
          parse_header(head, size);
          return std::uint64_t(size);
        } catch (const Error&) {
          const bool jpeg = size >= 3 && std::memcmp(head, "\xFF\xD8\xFF", 3) == 0;
          if (!jpeg || size >= file_size) throw;
          return std::min<std::uint64_t>(file_size, kJpegRead);
        }
      });
  return parse_header(bytes.data.get(), bytes.size);
}

}  // namespace img
