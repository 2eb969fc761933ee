#include "image/png_decode.h"

#include <libdeflate.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "image/row_bands.h"

namespace img::detail {

namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

bool named(const std::uint8_t* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Undoes a row's filter: `in` holds its n filtered bytes, `out` receives them unfiltered beside
// `prev`, the row above unfiltered (null for the first row). `out` may lie before `in` in the same
// buffer: each byte is read before any byte at or after it is written.
bool unfilter(int filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev,
              std::size_t n, std::size_t bpp) {
  switch (filter) {
    case 0:
      std::memmove(out, in, n);
      return true;
    case 1:
      for (std::size_t i = 0; i < n; ++i) {
        out[i] = std::uint8_t(in[i] + (i >= bpp ? out[i - bpp] : 0));
      }
      return true;
    case 2:
      for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(in[i] + (prev ? prev[i] : 0));
      return true;
    case 3:
      for (std::size_t i = 0; i < n; ++i) {
        const int left = i >= bpp ? out[i - bpp] : 0, up = prev ? prev[i] : 0;
        out[i] = std::uint8_t(in[i] + ((left + up) >> 1));
      }
      return true;
    case 4:
      for (std::size_t i = 0; i < n; ++i) {
        const int left = i >= bpp ? out[i - bpp] : 0, up = prev ? prev[i] : 0;
        const int corner = prev && i >= bpp ? prev[i - bpp] : 0;
        out[i] = std::uint8_t(in[i] + paeth(left, up, corner));
      }
      return true;
    default:
      return false;
  }
}

struct Decompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

}  // namespace

std::size_t png_buffer_bytes(int width, int height, int channels, int bytes_per_sample) {
  const std::size_t row =
      std::size_t(width) * std::size_t(channels) * std::size_t(bytes_per_sample);
  return std::size_t(height) * (row + 1);
}

bool decode_png_whole(const std::uint8_t* data, std::size_t size, int width, int height,
                      int channels, int bytes_per_sample,
                      const std::function<std::uint8_t*()>& buffer, const std::atomic<bool>* stop) {
  auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 8 || std::memcmp(data, kSignature, 8) != 0 || width < 1 || height < 1) return false;
  if (bytes_per_sample != 1 && bytes_per_sample != 2) return false;
  static constexpr int kChannels[7] = {1, 0, 3, 0, 2, 0, 4};  // of each colour type
  struct Piece {
    std::size_t at, length;  // of a chunk's type and data, which its checksum covers
  };
  std::vector<Piece> chunks, image_data;
  std::size_t compressed_size = 0;
  bool header = false, ended = false, after_data = false;
  std::size_t at = 8;
  while (!ended) {
    if (at + 12 > size) return false;
    const std::uint32_t length = be32(data + at);
    if (length > size - at - 12) return false;
    const std::uint8_t* type = data + at + 4;
    const std::uint8_t* body = type + 4;
    chunks.push_back({at + 4, std::size_t(length) + 4});
    if (!header && !named(type, "IHDR")) return false;
    if (named(type, "IHDR")) {
      if (header || length != 13) return false;
      const int depth = body[8], colour = body[9];
      if (int(be32(body)) != width || int(be32(body + 4)) != height ||
          depth != 8 * bytes_per_sample || colour > 6 || kChannels[colour] != channels ||
          body[10] != 0 || body[11] != 0 || body[12] != 0) {
        return false;
      }
      header = true;
    } else if (named(type, "IDAT")) {
      // The image data comes in one run of chunks.
      if (after_data) return false;
      image_data.push_back({at + 8, length});
      compressed_size += length;
    } else if (named(type, "IEND")) {
      ended = true;
    } else {
      if (!image_data.empty()) after_data = true;
      // Transparency adds an alpha channel, and an unknown critical chunk changes the image.
      if (named(type, "tRNS") || named(type, "PLTE") || (type[0] & 0x20) == 0) return false;
    }
    at += 12 + std::size_t(length);
  }
  if (image_data.empty()) return false;

  const std::size_t row =
      std::size_t(width) * std::size_t(channels) * std::size_t(bytes_per_sample);
  const std::size_t expected = png_buffer_bytes(width, height, channels, bytes_per_sample);
  std::uint8_t* pixels = buffer();
  // On every core: the chunks' checksums, the image data joined into one stream (unless it is
  // one chunk), and the first touch of the pixels' pages, which the inflate on one thread would
  // otherwise take in turn.
  std::unique_ptr<std::uint8_t[]> joined;
  if (image_data.size() > 1) joined.reset(new std::uint8_t[compressed_size]);
  std::vector<std::size_t> starts(image_data.size() + 1, 0);
  for (std::size_t k = 0; k < image_data.size(); ++k) {
    starts[k + 1] = starts[k] + image_data[k].length;
  }
  const RowBands parts = row_bands(height, 64, 64);
  std::vector<char> checked(std::size_t(parts.count), 1);
  run_row_bands(parts, height, [&](int part, int first, int last) {
    auto share = [&](std::size_t n) {
      return std::pair(n * std::size_t(part) / std::size_t(parts.count),
                       n * std::size_t(part + 1) / std::size_t(parts.count));
    };
    const auto [c0, c1] = share(chunks.size());
    for (std::size_t k = c0; k < c1; ++k) {
      const Piece& c = chunks[k];
      if (libdeflate_crc32(0, data + c.at, c.length) != be32(data + c.at + c.length)) {
        checked[std::size_t(part)] = 0;
      }
    }
    if (joined) {
      const auto [d0, d1] = share(image_data.size());
      for (std::size_t k = d0; k < d1; ++k) {
        std::memcpy(joined.get() + starts[k], data + image_data[k].at, image_data[k].length);
      }
    }
    const std::size_t from = std::size_t(first) * (row + 1), to = std::size_t(last) * (row + 1);
    std::memset(pixels + from, 0, to - from);
  });
  if (std::find(checked.begin(), checked.end(), 0) != checked.end() || stopped()) return false;
  const std::uint8_t* stream = joined ? joined.get() : data + image_data[0].at;
  std::unique_ptr<libdeflate_decompressor, Decompressor> inflater(libdeflate_alloc_decompressor());
  if (!inflater) return false;
  std::size_t used = 0, made = 0;
  if (libdeflate_zlib_decompress_ex(inflater.get(), stream, compressed_size, pixels, expected,
                                    &used, &made) != LIBDEFLATE_SUCCESS ||
      used != compressed_size || made != expected) {
    return false;
  }
  joined.reset();
  if (stopped()) return false;
  // Row y is filtered at y * (row + 1) + 1 and ends at y * row, where the rows above it ended.
  const std::size_t bpp = std::size_t(channels) * std::size_t(bytes_per_sample);
  for (std::size_t y = 0; y < std::size_t(height); ++y) {
    const std::uint8_t* in = pixels + y * (row + 1);
    std::uint8_t* out = pixels + y * row;
    if (!unfilter(in[0], in + 1, out, y > 0 ? out - row : nullptr, row, bpp)) return false;
  }
  if (bytes_per_sample == 2 && std::endian::native == std::endian::little) {
    for (std::size_t i = 0; i + 1 < row * std::size_t(height); i += 2) {
      std::swap(pixels[i], pixels[i + 1]);
    }
  }
  return true;
}

}  // namespace img::detail
