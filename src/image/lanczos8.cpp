#include "image/lanczos8.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numbers>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/computed.h"
#include "image/row_bands.h"

namespace img::detail {

namespace {

constexpr int kShift = 14;
constexpr int kOne = 1 << kShift;
constexpr int kHalf = 1 << (kShift - 1);

// Output rows one thread takes at least: below that, starting it costs more than it saves.
constexpr int kRowsPerThread = 48;
// Bytes of each row weighted at a time.
constexpr std::size_t kBlockBytes = 1024;

// Lanczos3 at the taps lowest, lowest + 1, ... of an output centred at `centre`, the kernel
// stretched by `stretch`: sin(a) sin(a / 3) 3 / a^2 at a = pi (k - centre) / stretch, the sines
// of each next tap by turning the last ones by the step (no sine computed a tap).
class Kernel {
 public:
  Kernel(double centre, int lowest, double stretch) {
    const double step = std::numbers::pi / stretch;
    a_ = (lowest - centre) * step;
    cos_step_ = std::cos(step);
    sin_step_ = std::sin(step);
    cos_third_ = std::cos(step / 3.0);
    sin_third_ = std::sin(step / 3.0);
    sin_a_ = std::sin(a_);
    cos_a_ = std::cos(a_);
    sin_b_ = std::sin(a_ / 3.0);
    cos_b_ = std::cos(a_ / 3.0);
    step_ = step;
  }

  /// The weight of the current tap, then moves to the next.
  double next() {
    double v = 0.0;
    if (std::abs(a_) < 1e-9) {
      v = 1.0;
    } else if (std::abs(a_) < 3.0 * std::numbers::pi) {
      v = 3.0 * sin_a_ * sin_b_ / (a_ * a_);
    }
    a_ += step_;
    turn(sin_a_, cos_a_, sin_step_, cos_step_);
    turn(sin_b_, cos_b_, sin_third_, cos_third_);
    return v;
  }

 private:
  static void turn(double& s, double& c, double ds, double dc) {
    const double turned = s * dc + c * ds;
    c = c * dc - s * ds;
    s = turned;
  }

  double a_, step_;
  double sin_a_, cos_a_, sin_b_, cos_b_;
  double sin_step_, cos_step_, sin_third_, cos_third_;
};

// The weights of one axis for outputs [first_out, first_out + count) of `out` from `in` samples:
// each output reads `taps` consecutive inputs from its own first one, its weights followed by
// zeros up to `padded`, a multiple of what the loops take at a time.
struct Axis {
  int taps = 0;
  int padded = 0;
  std::vector<int> first;
  std::vector<std::int16_t> weights;  // padded per output
};

Axis axis_weights(int in, int out, int first_out, int count, int pad_to) {
  const double scale = double(in) / out;
  const double stretch = std::max(1.0, scale);
  const double support = 3.0 * stretch;
  Axis axis;
  axis.taps = std::min(in, int(std::ceil(2.0 * support)) + 1);
  axis.padded = (axis.taps + pad_to - 1) / pad_to * pad_to;
  axis.first.resize(std::size_t(count));
  axis.weights.assign(std::size_t(count) * std::size_t(axis.padded), 0);
  std::vector<double> w(std::size_t(axis.taps));
  for (int i = 0; i < count; ++i) {
    const double centre = (first_out + i + 0.5) * scale - 0.5;
    const int lowest = int(std::floor(centre - support)) + 1;
    const int highest = int(std::ceil(centre + support)) - 1;
    const int start = std::clamp(lowest, 0, in - axis.taps);
    std::fill(w.begin(), w.end(), 0.0);
    double sum = 0;
    Kernel kernel(centre, lowest, stretch);
    for (int k = lowest; k <= highest; ++k) {
      const double v = kernel.next();
      // Beyond the edges the edge pixel repeats.
      w[std::size_t(std::clamp(k, 0, in - 1) - start)] += v;
      sum += v;
    }
    std::int16_t* fixed = axis.weights.data() + std::size_t(i) * std::size_t(axis.padded);
    int total = 0, largest = 0;
    for (int k = 0; k < axis.taps; ++k) {
      fixed[k] = std::int16_t(std::lround(w[std::size_t(k)] / sum * kOne));
      total += fixed[k];
      if (fixed[k] > fixed[largest]) largest = k;
    }
    // The weights add up to exactly one, so flat colour stays flat.
    fixed[largest] = std::int16_t(fixed[largest] + (kOne - total));
    axis.first[std::size_t(i)] = start;
  }
  return axis;
}

std::uint8_t to_8bit(int sum) { return std::uint8_t(std::clamp((sum + kHalf) >> kShift, 0, 255)); }

// One output row as the weighted sum of input rows: `bytes` bytes from each row pointer, the
// rows (an even number, the weights of any padding zero) taken in pairs.
void weigh_rows(const std::uint8_t* const* rows, const std::int16_t* weights, int taps,
                std::size_t bytes, std::uint8_t* out) {
  std::size_t j = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: the bytes of two rows interleaved, widened to 16 bits and
  // multiplied by the pair of weights into 32-bit sums; the saturating packs clamp to 0..255.
  constexpr int kMostPairs = 200;
  __m128i pairs[kMostPairs];
  const int pair_count = std::min(taps / 2, kMostPairs);
  for (int p = 0; p < pair_count; ++p) {
    pairs[p] = _mm_set1_epi32(int(std::uint32_t(std::uint16_t(weights[2 * p])) |
                                  (std::uint32_t(std::uint16_t(weights[2 * p + 1])) << 16)));
  }
  const __m128i zero = _mm_setzero_si128();
  for (; pair_count * 2 == taps && j + 16 <= bytes; j += 16) {
    __m128i s0 = _mm_set1_epi32(kHalf), s1 = s0, s2 = s0, s3 = s0;
    for (int p = 0; p < pair_count; ++p) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p] + j));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[2 * p + 1] + j));
      const __m128i lo = _mm_unpacklo_epi8(a, b), hi = _mm_unpackhi_epi8(a, b);
      s0 = _mm_add_epi32(s0, _mm_madd_epi16(_mm_unpacklo_epi8(lo, zero), pairs[p]));
      s1 = _mm_add_epi32(s1, _mm_madd_epi16(_mm_unpackhi_epi8(lo, zero), pairs[p]));
      s2 = _mm_add_epi32(s2, _mm_madd_epi16(_mm_unpacklo_epi8(hi, zero), pairs[p]));
      s3 = _mm_add_epi32(s3, _mm_madd_epi16(_mm_unpackhi_epi8(hi, zero), pairs[p]));
    }
    const __m128i low = _mm_packs_epi32(_mm_srai_epi32(s0, kShift), _mm_srai_epi32(s1, kShift));
    const __m128i high = _mm_packs_epi32(_mm_srai_epi32(s2, kShift), _mm_srai_epi32(s3, kShift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(low, high));
  }
#endif
  for (; j < bytes; ++j) {
    int sum = 0;
    for (int k = 0; k < taps; ++k) sum += weights[k] * rows[k][j];
    out[j] = to_8bit(sum);
  }
}

#if defined(__SSE2__)
// The products of `padded` 8-bit samples and their weights (a multiple of 8), in four partial
// sums.
__m128i partial_sums(const std::uint8_t* samples, const std::int16_t* weights, int padded) {
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  for (int k = 0; k < padded; k += 8) {
    const __m128i v =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples + k)), zero);
    sum = _mm_add_epi32(
        sum, _mm_madd_epi16(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + k))));
  }
  return sum;
}

// The whole sums of four sets of partial sums, in one transpose.
__m128i whole_sums(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));
  const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
  return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}
#endif

// The sum of `padded` 8-bit samples times their weights.
int dot(const std::uint8_t* samples, const std::int16_t* weights, int padded) {
  int sum = 0;
  for (int k = 0; k < padded; ++k) sum += weights[k] * samples[k];
  return sum;
}

// One output row from a row of weighted input rows of `channels` interleaved: each channel is
// first laid out on its own (`planes`: channels rows of `plane` bytes, zeros after the samples),
// so that a pixel's weights meet consecutive samples; the samples are weighed four at a time.
// With `rgba`, pixels are written as RGBA (grey repeated, opaque) through `values`, room for a
// row of the image's channels.
void weigh_columns(const std::uint8_t* row, int channels, std::size_t samples, std::uint8_t* planes,
                   std::size_t plane, const Axis& axis, bool rgba, std::uint8_t* values,
                   std::uint8_t* out, int width) {
  for (int c = 0; c < channels; ++c) {
    std::uint8_t* q = planes + std::size_t(c) * plane;
    for (std::size_t i = 0; i < samples; ++i) {
      q[i] = row[i * std::size_t(channels) + std::size_t(c)];
    }
  }
  std::uint8_t* target = rgba ? values : out;
  const int count = width * channels;
  // The sample run and weights of output value j: pixel j / channels, channel j % channels.
  int pixel = 0, channel = 0;
  auto next = [&](const std::uint8_t*& from, const std::int16_t*& weights) {
    weights = axis.weights.data() + std::size_t(pixel) * std::size_t(axis.padded);
    from = planes + std::size_t(channel) * plane + std::size_t(axis.first[std::size_t(pixel)]);
    if (++channel == channels) {
      channel = 0;
      ++pixel;
    }
  };
  int j = 0;
#if defined(__SSE2__)
  const __m128i half = _mm_set1_epi32(kHalf);
  for (; j + 4 <= count; j += 4) {
    __m128i sums[4];
    for (__m128i& sum : sums) {
      const std::uint8_t* from = nullptr;
      const std::int16_t* weights = nullptr;
      next(from, weights);
      sum = partial_sums(from, weights, axis.padded);
    }
    __m128i v =
        _mm_srai_epi32(_mm_add_epi32(whole_sums(sums[0], sums[1], sums[2], sums[3]), half), kShift);
    v = _mm_packs_epi32(v, v);
    v = _mm_packus_epi16(v, v);
    const int four = _mm_cvtsi128_si32(v);
    std::memcpy(target + j, &four, 4);
  }
#endif
  for (; j < count; ++j) {
    const std::uint8_t* from = nullptr;
    const std::int16_t* weights = nullptr;
    next(from, weights);
    target[j] = to_8bit(dot(from, weights, axis.padded));
  }
  if (!rgba) return;
  for (int i = 0; i < width; ++i, out += 4) {
    const std::uint8_t* value = values + std::size_t(i) * std::size_t(channels);
    if (channels == 1) {
      out[0] = out[1] = out[2] = value[0];
    } else {
      out[0] = value[0];
      out[1] = value[1];
      out[2] = value[2];
    }
    out[3] = 255;
  }
}

// The part into `out_pixels`: the image's channels, or RGBA with `rgba`.
void reduce_part(const vips::VImage& image, int full_w, int full_h, int x, int y, int width,
                 int height, bool rgba, std::uint8_t* out_pixels) {
  const int channels = image.bands();
  const std::uint8_t* pixels = memory_pixels(image);
  const std::size_t stride = std::size_t(image.width()) * std::size_t(channels);
  Axis columns = axis_weights(image.width(), full_w, x, width, 8);
  const Axis rows = axis_weights(image.height(), full_h, y, height, 2);
  // The columns the part reads: from the first output's first to the last one's last.
  const int left = columns.first.front();
  const int right = columns.first.back() + columns.taps;
  for (int& first : columns.first) first -= left;
  const std::size_t samples = std::size_t(right - left);
  const std::size_t span = samples * std::size_t(channels);
  // Room for the zero-weighted samples the padding reads past the last.
  const std::size_t plane = samples + std::size_t(columns.padded);

  const std::size_t out_stride = std::size_t(width) * std::size_t(rgba ? 4 : channels);
  const RowBands bands = row_bands(height, kRowsPerThread, 16);
  run_row_bands(bands, height, [&](int, int first, int last) {
    // The rows of the band are weighted a block of columns at a time, so that the input rows
    // that neighbouring output rows share are read from the cache.
    std::vector<std::uint8_t> weighed(std::size_t(last - first) * span);
    std::vector<const std::uint8_t*> sources(std::size_t(rows.padded));
    for (std::size_t block = 0; block < span; block += kBlockBytes) {
      const std::size_t bytes = std::min(kBlockBytes, span - block);
      for (int r = first; r < last; ++r) {
        const int from = rows.first[std::size_t(r)];
        for (int k = 0; k < rows.padded; ++k) {
          // A padding row, weighted zero, reads the last real one.
          sources[std::size_t(k)] = pixels +
                                    std::size_t(from + std::min(k, rows.taps - 1)) * stride +
                                    std::size_t(left) * std::size_t(channels) + block;
        }
        weigh_rows(sources.data(), rows.weights.data() + std::size_t(r) * std::size_t(rows.padded),
                   rows.padded, bytes, weighed.data() + std::size_t(r - first) * span + block);
      }
    }
    std::vector<std::uint8_t> planes(plane * std::size_t(channels), 0);
    std::vector<std::uint8_t> values(rgba ? std::size_t(width) * std::size_t(channels) : 0);
    for (int r = first; r < last; ++r) {
      weigh_columns(weighed.data() + std::size_t(r - first) * span, channels, samples,
                    planes.data(), plane, columns, rgba, values.data(),
                    out_pixels + std::size_t(r) * out_stride, width);
    }
  });
}

}  // namespace

bool own_lanczos3(const vips::VImage& image, int full_w, int full_h) {
  return memory_pixels(image) != nullptr && image.format() == VIPS_FORMAT_UCHAR &&
         image.coding() == VIPS_CODING_NONE && !image.has_alpha() && image.bands() >= 1 &&
         image.bands() <= 4 && full_w >= 1 && full_h >= 1 && full_w <= image.width() &&
         full_h <= image.height() && double(image.width()) / full_w <= kOwnLanczosMaxShrink &&
         double(image.height()) / full_h <= kOwnLanczosMaxShrink;
}

Rgba8 lanczos3_part_rgba(const vips::VImage& image, int full_w, int full_h, int x, int y, int width,
                         int height) {
  Rgba8 out;
  out.width = width;
  out.height = height;
  out.pixels.resize(std::size_t(width) * std::size_t(height) * 4);
  reduce_part(image, full_w, full_h, x, y, width, height, true, out.pixels.data());
  return out;
}

vips::VImage lanczos3_part(const vips::VImage& image, int full_w, int full_h, int x, int y,
                           int width, int height) {
  VipsImage* out = vips_image_new_memory();
  vips_image_init_fields(out, width, height, image.bands(), VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                         image.interpretation(), image.xres(), image.yres());
  if (vips_image_write_prepare(out) != 0) {
    g_object_unref(out);
    throw vips::VError();
  }
  vips::VImage held(out);
  reduce_part(image, full_w, full_h, x, y, width, height, false,
              reinterpret_cast<std::uint8_t*>(out->data));
  return held;
}

}  // namespace img::detail
