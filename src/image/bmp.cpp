#include "image/bmp.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/format.h"
#include "image/image.h"

namespace img::detail {

namespace {

constexpr std::size_t kFileHeaderSize = 14;

std::uint32_t u16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}

[[noreturn]] void fail(const std::string& what) { throw Error(what, ErrorKind::corrupt); }
[[noreturn]] void unsupported(const std::string& what) {
  throw Error(what, ErrorKind::unsupported_format);
}

// One colour channel described by a bit mask, scaled to 0..255.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;  // largest value after shifting; 0 when the mask is empty

  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    std::uint32_t run = m >> shift;
    if ((run & (run + 1)) != 0) fail("corrupt BMP: colour masks are not contiguous");
    max = run;
  }
  std::uint8_t operator()(std::uint32_t pixel) const {
    if (max == 0) return 0;
    std::uint64_t v = (pixel & mask) >> shift;
    return std::uint8_t((v * 255 + max / 2) / max);
  }
};

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,
  kAlphaBitfields = 6
};

// Expands run-length encoded pixel data into one palette index a pixel, rows as stored (bottom
// row first). Pixels that no code reaches keep index 0; runs and absolute runs that go past the
// right edge or the top are cut there. Data ending before the end-of-bitmap code is truncated.
std::vector<std::uint8_t> expand_rle(const std::uint8_t* p, std::size_t n, std::int64_t width,
                                     std::int64_t height, bool four_bits) {
  std::vector<std::uint8_t> indices(std::size_t(width) * std::size_t(height), 0);
  std::int64_t x = 0, y = 0;
  std::size_t i = 0;
  auto put = [&](std::uint8_t index) {
    if (x < width && y < height)
      indices[std::size_t(y) * std::size_t(width) + std::size_t(x)] = index;
    ++x;
  };
  auto need = [&](std::size_t bytes) {
    if (n - i < bytes) fail("truncated BMP pixel data");
  };
  while (y < height) {
    need(2);
    const std::uint8_t count = p[i], value = p[i + 1];
    i += 2;
    if (count > 0) {
      // A run: `count` pixels of one index, or of two alternating indices at 4 bits.
      for (unsigned k = 0; k < count && x < width; ++k) {
        put(four_bits ? (k % 2 == 0 ? value >> 4 : value & 0x0F) : value);
      }
    } else if (value == 0) {
      x = 0, ++y;
    } else if (value == 1) {
      break;
    } else if (value == 2) {
      need(2);
      x += p[i], y += p[i + 1];
      i += 2;
    } else {
      // Absolute: `value` indices as stored, padded to a whole 16-bit word.
      const std::size_t bytes = four_bits ? (value + 1u) / 2 : value;
      need(bytes);
      for (unsigned k = 0; k < value; ++k) {
        const std::uint8_t b = p[i + (four_bits ? k / 2 : k)];
        put(four_bits ? (k % 2 == 0 ? b >> 4 : b & 0x0F) : b);
      }
      i += bytes + bytes % 2;
      if (i > n) i = n;
    }
  }
  return indices;
}

}  // namespace

vips::VImage decode_bmp(const std::uint8_t* data, std::size_t size, const SizeCheck& check) {
  if (size < kFileHeaderSize + 12 || data[0] != 'B' || data[1] != 'M') {
    fail("corrupt BMP: header too short");
  }
  const std::uint64_t pixel_offset = u32(data + 10);
  const std::uint32_t dib_size = u32(data + 14);
  const bool core = dib_size == 12;
  if (!core && dib_size != 40 && dib_size != 52 && dib_size != 56 && dib_size != 108 &&
      dib_size != 124) {
    unsupported("unsupported BMP header size " + std::to_string(dib_size));
  }
  if (kFileHeaderSize + dib_size > size) fail("corrupt BMP: header truncated");
  const std::uint8_t* dib = data + kFileHeaderSize;

  std::int64_t width, height;
  std::uint32_t bits, compression = kRgb, colours_used = 0;
  if (core) {
    width = u16(dib + 4);
    height = u16(dib + 6);
    bits = u16(dib + 10);
  } else {
    width = std::int32_t(u32(dib + 4));
    height = std::int32_t(u32(dib + 8));
    bits = u16(dib + 14);
    compression = u32(dib + 16);
    colours_used = u32(dib + 32);
  }
  const bool top_down = height < 0;
  if (top_down) height = -height;
  if (width <= 0 || height <= 0) {
    fail("corrupt BMP: bad size " + std::to_string(width) + " x " + std::to_string(height));
  }
  check_side_limit(width, height);
  const bool rle = compression == kRle8 || compression == kRle4;
  if (!rle && compression != kRgb && compression != kBitfields && compression != kAlphaBitfields) {
    unsupported("unsupported BMP compression " + std::to_string(compression));
  }
  if (rle && (bits != (compression == kRle8 ? 8u : 4u) || top_down)) {
    fail("corrupt BMP: run-length encoding needs " + std::string(compression == kRle8 ? "8" : "4") +
         " bits a pixel, bottom-up");
  }
  const bool palette = bits == 1 || bits == 2 || bits == 4 || bits == 8;
  if (!palette && bits != 16 && bits != 24 && bits != 32) {
    unsupported("unsupported BMP bit depth " + std::to_string(bits));
  }
  if (!rle && compression != kRgb && bits != 16 && bits != 32) {
    fail("corrupt BMP: bit fields need 16 or 32 bits a pixel");
  }

  // Colour masks: BI_RGB means the fixed layouts; otherwise they sit inside the V2+ header or,
  // for the 40-byte header, right after it.
  std::uint32_t masks[4] = {0, 0, 0, 0};
  std::size_t header_end = kFileHeaderSize + dib_size;
  if (compression == kRgb) {
    if (bits == 16) {
      masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bits == 24 || bits == 32) {
      masks[0] = 0xFF0000, masks[1] = 0x00FF00, masks[2] = 0x0000FF;
    }
  } else if (!rle) {
    const std::uint8_t* at = dib + 40;
    std::size_t count = compression == kAlphaBitfields ? 4 : 3;
    if (dib_size == 40) {
      if (header_end + 4 * count > size) fail("corrupt BMP: colour masks truncated");
      header_end += 4 * count;
    } else {
      // The V2 header holds three masks and no room for an alpha one; V3 and later hold four.
      count = std::min<std::size_t>((dib_size - 40) / 4, 4);
    }
    for (std::size_t i = 0; i < count; ++i) masks[i] = u32(at + 4 * i);
  }
  if (bits == 16) {
    for (auto& m : masks) m &= 0xFFFF;
  }
  const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
  const int bands = alpha.max != 0 ? 4 : 3;

  // The palette follows the header; the old core header has 3-byte entries.
  std::vector<std::uint8_t> colours;  // RGB triples
  if (palette) {
    const std::size_t entry = core ? 3 : 4;
    std::size_t count =
        colours_used == 0 || colours_used > (1u << bits) ? (1u << bits) : colours_used;
    if (header_end + count * entry > size) fail("corrupt BMP: palette truncated");
    colours.resize(count * 3);
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* e = data + header_end + i * entry;
      colours[3 * i] = e[2], colours[3 * i + 1] = e[1], colours[3 * i + 2] = e[0];
    }
  }

  check(int(width), int(height), bands);

  vips::VImage image = vips::VImage::new_memory();
  VipsImage* out = image.get_image();
  // The header's resolution is not read: the image gets the 72 dpi every reader assumes.
  vips_image_init_fields(out, int(width), int(height), bands, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                         VIPS_INTERPRETATION_sRGB, 72.0 / 25.4, 72.0 / 25.4);
  if (vips_image_write_prepare(out)) throw vips::VError();
  std::vector<VipsPel> line(std::size_t(width) * bands);

  auto colour = [&](std::size_t index, VipsPel* q) {
    if (3 * index >= colours.size()) fail("corrupt BMP: colour index past the palette");
    std::memcpy(q, &colours[3 * index], 3);
  };

  if (rle) {
    if (pixel_offset < header_end || pixel_offset >= size) fail("truncated BMP pixel data");
    const std::vector<std::uint8_t> indices =
        expand_rle(data + pixel_offset, size - pixel_offset, width, height, compression == kRle4);
    for (std::int64_t y = 0; y < height; ++y) {
      const std::uint8_t* row = indices.data() + std::size_t(width) * std::size_t(height - 1 - y);
      for (std::int64_t x = 0; x < width; ++x) colour(row[x], &line[std::size_t(x) * 3]);
      if (vips_image_write_line(out, int(y), line.data())) throw vips::VError();
    }
    return image;
  }

  const std::uint64_t row_bytes = (std::uint64_t(width) * bits + 7) / 8;
  const std::uint64_t stride = (std::uint64_t(width) * bits + 31) / 32 * 4;
  if (pixel_offset < header_end || pixel_offset > size ||
      (size - pixel_offset) / stride < std::uint64_t(height - 1) ||
      size - pixel_offset - stride * std::uint64_t(height - 1) < row_bytes) {
    fail("truncated BMP pixel data");
  }

  auto read_pixel = [&](const std::uint8_t* row, std::int64_t x) -> std::uint32_t {
    if (bits == 16) return u16(row + 2 * x);
    if (bits == 24) {
      const std::uint8_t* p = row + 3 * x;
      return p[0] | (p[1] << 8) | (std::uint32_t(p[2]) << 16);
    }
    return u32(row + 4 * x);
  };
  // Many writers fill an alpha mask with zeros everywhere; such a file is meant to be opaque.
  bool opaque = true;
  for (std::int64_t y = 0; bands == 4 && opaque && y < height; ++y) {
    const std::uint8_t* row = data + pixel_offset + stride * std::uint64_t(y);
    for (std::int64_t x = 0; opaque && x < width; ++x) opaque = alpha(read_pixel(row, x)) == 0;
  }

  for (std::int64_t y = 0; y < height; ++y) {
    const std::int64_t stored = top_down ? y : height - 1 - y;
    const std::uint8_t* row = data + pixel_offset + stride * std::uint64_t(stored);
    VipsPel* q = line.data();
    for (std::int64_t x = 0; x < width; ++x, q += bands) {
      if (palette) {
        const std::uint64_t bit = std::uint64_t(x) * bits;
        const unsigned shift = 8 - bits - bit % 8;
        colour((row[bit / 8] >> shift) & ((1u << bits) - 1), q);
        continue;
      }
      const std::uint32_t pixel = read_pixel(row, x);
      q[0] = red(pixel), q[1] = green(pixel), q[2] = blue(pixel);
      if (bands == 4) q[3] = opaque ? 255 : alpha(pixel);
    }
    if (vips_image_write_line(out, int(y), line.data())) throw vips::VError();
  }
  return image;
}

std::uint64_t bmp_bytes_needed(const std::uint8_t* data, std::size_t size) {
  if (size < kFileHeaderSize + 16) return 0;
  const std::uint64_t pixel_offset = u32(data + 10);
  const std::uint32_t dib_size = u32(data + 14);
  const std::uint8_t* dib = data + kFileHeaderSize;
  std::int64_t width, height;
  std::uint32_t bits, compression = kRgb;
  if (dib_size == 12) {
    width = u16(dib + 4), height = u16(dib + 6), bits = u16(dib + 10);
  } else {
    if (size < kFileHeaderSize + 20) return 0;
    width = std::int32_t(u32(dib + 4)), height = std::int32_t(u32(dib + 8));
    bits = u16(dib + 14), compression = u32(dib + 16);
  }
  if (height < 0) height = -height;
  if (width <= 0 || height <= 0 || width > VIPS_MAX_COORD || height > VIPS_MAX_COORD || bits > 32) {
    return 0;
  }
  // Header, masks and a palette of 256 entries come before the pixels wherever pixel_offset
  // points; the pixels themselves take a padded row each, or at most two bytes a pixel and an
  // end-of-line code a row when run-length encoded.
  const std::uint64_t before =
      std::max<std::uint64_t>(pixel_offset, kFileHeaderSize + 124 + 16 + 1024);
  const std::uint64_t w = std::uint64_t(width), h = std::uint64_t(height);
  const std::uint64_t pixels = compression == kRle8 || compression == kRle4
                                   ? (2 * w + 2) * h + 2
                                   : (w * bits + 31) / 32 * 4 * h;
  return before + pixels;
}

}  // namespace img::detail
