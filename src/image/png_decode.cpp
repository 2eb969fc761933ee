#include "image/png_decode.h"

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The Paeth predictor without branches: the nearest of left, up and corner to left + up - corner,
// left first and up second among equals.
inline int paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  const int up_or_corner = pb <= pc ? b : c;
  return pa <= pb && pa <= pc ? a : up_or_corner;
}

#if defined(__SSE2__)
// A pixel of 3 or 4 bytes as 16-bit lanes, and back; the size a constant, so that the copies
// are moves of registers and not calls. `wide`: the byte after the pixel may be read too (its
// lane is never stored), so that a 3-byte pixel is one load of four bytes and not bytes put
// together through the stack, whose reads wait for the stores before them.
template <std::size_t kBpp>
inline __m128i load_pixel(const std::uint8_t* p, bool wide) {
  std::uint32_t v = 0;
  if (kBpp == 4 || wide) {
    std::memcpy(&v, p, 4);
  } else {
    v = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
  }
  return _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(v)), _mm_setzero_si128());
}

template <std::size_t kBpp>
inline void store_pixel(std::uint8_t* p, __m128i v) {
  const auto x = std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
  std::memcpy(p, &x, kBpp);
}

inline __m128i abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

inline __m128i choose(__m128i mask, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// Sub, Avg and Paeth a pixel at a time in its lanes: the bytes of a pixel do not depend on each
// other, only on the pixel before.
template <std::size_t kBpp>
void unfilter_pixels(int filter, const std::uint8_t* in, std::uint8_t* out,
                     const std::uint8_t* prev, std::size_t n) {
  __m128i left = _mm_setzero_si128(), corner = _mm_setzero_si128();
  for (std::size_t i = 0; i < n; i += kBpp) {
    const bool wide = i + 4 <= n;
    const __m128i raw = load_pixel<kBpp>(in + i, wide), up = load_pixel<kBpp>(prev + i, wide);
    __m128i predicted;
    if (filter == 1) {
      predicted = left;
    } else if (filter == 3) {
      predicted = _mm_srli_epi16(_mm_add_epi16(left, up), 1);
    } else {
      const __m128i b_c = _mm_sub_epi16(up, corner), a_c = _mm_sub_epi16(left, corner);
      const __m128i pa = abs16(b_c), pb = abs16(a_c), pc = abs16(_mm_add_epi16(b_c, a_c));
      const __m128i least = _mm_min_epi16(pa, _mm_min_epi16(pb, pc));
      predicted =
          choose(_mm_cmpeq_epi16(least, pa), left, choose(_mm_cmpeq_epi16(least, pb), up, corner));
    }
    const __m128i value = _mm_and_si128(_mm_add_epi16(raw, predicted), _mm_set1_epi16(0xFF));
    store_pixel<kBpp>(out + i, value);
    left = value;
    corner = up;
  }
}
#endif

// Undoes a row's filter: `in` holds its n filtered bytes, `out` receives them unfiltered beside
// `prev`, the row above unfiltered (zeros for the first row). `out` may lie before `in` in the
// same buffer: each byte is read before any byte at or after it is written.
bool unfilter(int filter, const std::uint8_t* in, std::uint8_t* out, const std::uint8_t* prev,
              std::size_t n, std::size_t bpp) {
  if (filter == 0) {
    std::memmove(out, in, n);
    return true;
  }
  if (filter == 2) {
    for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(in[i] + prev[i]);
    return true;
  }
  if (filter != 1 && filter != 3 && filter != 4) return false;
#if defined(__SSE2__)
  if (bpp == 3) {
    unfilter_pixels<3>(filter, in, out, prev, n);
    return true;
  }
  if (bpp == 4) {
    unfilter_pixels<4>(filter, in, out, prev, n);
    return true;
  }
#endif
  const std::size_t first = std::min(bpp, n);
  for (std::size_t i = 0; i < first; ++i) {
    const int predicted = filter == 1 ? 0 : filter == 3 ? prev[i] >> 1 : prev[i];
    out[i] = std::uint8_t(in[i] + predicted);
  }
  if (filter == 1) {
    for (std::size_t i = bpp; i < n; ++i) out[i] = std::uint8_t(in[i] + out[i - bpp]);
  } else if (filter == 3) {
    for (std::size_t i = bpp; i < n; ++i) {
      out[i] = std::uint8_t(in[i] + ((out[i - bpp] + prev[i]) >> 1));
    }
  } else {
    for (std::size_t i = bpp; i < n; ++i) {
      out[i] = std::uint8_t(in[i] + paeth(out[i - bpp], prev[i], prev[i - bpp]));
    }
  }
  return true;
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
  const std::vector<std::uint8_t> zeros(row, 0);  // the row above the first
  for (std::size_t y = 0; y < std::size_t(height); ++y) {
    const std::uint8_t* in = pixels + y * (row + 1);
    std::uint8_t* out = pixels + y * row;
    if (!unfilter(in[0], in + 1, out, y > 0 ? out - row : zeros.data(), row, bpp)) return false;
  }
  if (bytes_per_sample == 2 && std::endian::native == std::endian::little) {
    for (std::size_t i = 0; i + 1 < row * std::size_t(height); i += 2) {
      std::swap(pixels[i], pixels[i + 1]);
    }
  }
  return true;
}

}  // namespace img::detail
