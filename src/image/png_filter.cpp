/*
 * Turns a raw image row into the PNG row to store, choosing the filter whose output looks
 * cheapest. It first sums the signed weights of each candidate's bytes, then takes the least sum
 * and computes that filter's bytes again into the output, behind a byte that names the filter.
 * With SSE2 the middle of the row goes through Vec16 and its two ends through the scalar
 * templates; otherwise the scalar functions do it all. Both paths must agree byte for byte, so a
 * change to a predictor or a tie belongs in both.
 */
#include "image/png_filter.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace img::detail {

namespace {

// Sum of the bytes read as signed values, as libpng weighs filtered rows.
inline unsigned weight(std::uint8_t v) { return v < 128 ? v : 256u - v; }

// Picks the neighbour nearest to a + b - c, ties going to a, then b. With a = 10, b = 20, c = 12
// the distances are 8, 2 and 6, so b is taken.
inline std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  const int pa = std::abs(int(b) - int(c));
  const int pb = std::abs(int(a) - int(c));
  const int pc = std::abs(int(a) + int(b) - 2 * int(c));
  return pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
}

// The byte of filter `type` for x, given its left (a), upper (b) and upper-left (c) bytes.
template <int type>
inline std::uint8_t filtered(std::uint8_t x, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  if constexpr (type == 0) return x;
  // Differences wrap modulo 256: 3 - 5 is stored as 254, which weighs 2.
  if constexpr (type == 1) return std::uint8_t(x - a);
  if constexpr (type == 2) return std::uint8_t(x - b);
  // The sum is taken wider than a byte: 200 and 100 average to 150, where a byte's sum would wrap
  // to 44 and give 22.
  if constexpr (type == 3) return std::uint8_t(x - ((unsigned(a) + b) >> 1));
  return std::uint8_t(x - paeth(a, b, c));
}

// The filtered byte at i, whose left neighbours are zero before the first pixel.
template <int type>
inline std::uint8_t filtered_at(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t i,
                                std::size_t bpp) {
  return i < bpp ? filtered<type>(cur[i], 0, prev[i], 0)
                 : filtered<type>(cur[i], cur[i - bpp], prev[i], prev[i - bpp]);
}

// Positions count from the row's start, not from `from`, so a range starting mid-row still finds
// its left neighbours in cur. An empty range weighs 0.
template <int type>
std::uint64_t weight_from(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t from,
                          std::size_t n, std::size_t bpp) {
  std::uint64_t sum = 0;
  for (std::size_t i = from; i < n; ++i) sum += weight(filtered_at<type>(cur, prev, i, bpp));
  return sum;
}

template <int type>
void apply_from(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t from, std::size_t n,
                std::size_t bpp, std::uint8_t* out) {
  for (std::size_t i = from; i < n; ++i) out[i] = filtered_at<type>(cur, prev, i, bpp);
}

// Turns the type known only at run time into a template argument once per range, keeping the
// choice out of the byte loop.
void apply_from(int type, const std::uint8_t* cur, const std::uint8_t* prev, std::size_t from,
                std::size_t n, std::size_t bpp, std::uint8_t* out) {
  switch (type) {
    case 0:
      return apply_from<0>(cur, prev, from, n, bpp, out);
    case 1:
      return apply_from<1>(cur, prev, from, n, bpp, out);
    case 2:
      return apply_from<2>(cur, prev, from, n, bpp, out);
    case 3:
      return apply_from<3>(cur, prev, from, n, bpp, out);
    default:
      return apply_from<4>(cur, prev, from, n, bpp, out);
  }
}

// Average is never chosen: it wins many rows of photos by this measure, yet deflate then makes
// them 4% larger.
constexpr std::uint64_t kNever = ~std::uint64_t(0);

// The index is the filter's type byte. min_element returns the first of equal sums, so an all-zero
// row under a zero row gets type 0.
int best_of(const std::uint64_t (&sums)[5]) {
  return int(std::min_element(std::begin(sums), std::end(sums)) - std::begin(sums));
}

#if defined(__SSE2__)

// Sixteen bytes of each filter at once; the left neighbours are read from bpp bytes back, so
// these start at the second pixel.
struct Vec16 {
  __m128i x, a, b, c;

  // Needs i >= bpp and i + 16 <= n, or the loads leave the rows. They are unaligned because i
  // starts at bpp.
  Vec16(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t i, std::size_t bpp)
      : x(load(cur + i)), a(load(cur + i - bpp)), b(load(prev + i)), c(load(prev + i - bpp)) {}

  static __m128i load(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }

  __m128i sub() const { return _mm_sub_epi8(x, a); }
  __m128i up() const { return _mm_sub_epi8(x, b); }
  // Bytes are widened to 16 bits, since a + b - 2c runs from -510 to 510. The predictions are
  // again 0 to 255, so the saturating pack changes none.
  __m128i paeth() const {
    const __m128i zero = _mm_setzero_si128();
    return _mm_sub_epi8(
        x, _mm_packus_epi16(predict(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                    _mm_unpacklo_epi8(c, zero)),
                            predict(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                    _mm_unpackhi_epi8(c, zero))));
  }

  // The Paeth predictor of eight 16-bit lanes.
  static __m128i predict(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i p = _mm_sub_epi16(b, c), q = _mm_sub_epi16(a, c);
    // (b - c) + (a - c) is the a + b - 2c of the scalar version.
    const __m128i pq = _mm_add_epi16(p, q);
    const __m128i pa = _mm_max_epi16(p, _mm_sub_epi16(zero, p));
    const __m128i pb = _mm_max_epi16(q, _mm_sub_epi16(zero, q));
    const __m128i pc = _mm_max_epi16(pq, _mm_sub_epi16(zero, pq));
    // Strict comparisons negate the scalar <=, which keeps its ties. Each mask lane is all ones or
    // all zeros and selects between values below.
    const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i not_b = _mm_cmpgt_epi16(pb, pc);
    const __m128i b_or_c = _mm_or_si128(_mm_andnot_si128(not_b, b), _mm_and_si128(not_b, c));
    return _mm_or_si128(_mm_andnot_si128(not_a, a), _mm_and_si128(not_a, b_or_c));
  }
};

// Adds the signed weights of 16 bytes to two 64-bit lanes: min(v, -v) read unsigned is |v|.
inline __m128i add_weight(__m128i sum, __m128i v) {
  const __m128i zero = _mm_setzero_si128();
  // For 0xFE the pair is 254 and 2, giving 2; for 0x80 both are 128, as in weight().
  const __m128i magnitude = _mm_min_epu8(v, _mm_sub_epi8(zero, v));
  return _mm_add_epi64(sum, _mm_sad_epu8(magnitude, zero));
}

inline std::uint64_t lanes(__m128i sum) {
  alignas(16) std::uint64_t parts[2];
  _mm_store_si128(reinterpret_cast<__m128i*>(parts), sum);
  return parts[0] + parts[1];
}

#endif

}  // namespace

void filter_row_scalar(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n,
                       std::size_t bpp, std::uint8_t* out) {
  const std::uint64_t sums[5] = {
      weight_from<0>(cur, prev, 0, n, bpp), weight_from<1>(cur, prev, 0, n, bpp),
      weight_from<2>(cur, prev, 0, n, bpp), kNever, weight_from<4>(cur, prev, 0, n, bpp)};
  const int best = best_of(sums);
  out[0] = std::uint8_t(best);
  apply_from(best, cur, prev, 0, n, bpp, out + 1);
}

void filter_row(const std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t bpp,
                std::uint8_t* out) {
#if defined(__SSE2__)
  // The first pixel and the bytes after the last whole vector go a byte at a time.
  const std::size_t head = std::min(bpp, n);
  // With n = 100 and bpp = 3 the head is 3 bytes, six vectors follow and the tail starts at 99. A
  // row no longer than one pixel has no vectors and an empty tail.
  const std::size_t vectors = (n - head) / 16;
  const std::size_t tail = head + vectors * 16;
  __m128i none = _mm_setzero_si128(), sub = none, up = none, paeth = none;
  for (std::size_t k = 0, i = head; k < vectors; ++k, i += 16) {
    const Vec16 v(cur, prev, i, bpp);
    none = add_weight(none, v.x);
    sub = add_weight(sub, v.sub());
    up = add_weight(up, v.up());
    paeth = add_weight(paeth, v.paeth());
  }
  // The integral_constant argument carries the filter type as a compile-time value into the
  // lambda.
  auto edges = [&](auto type) {
    constexpr int kType = decltype(type)::value;
    return weight_from<kType>(cur, prev, 0, head, bpp) +
           weight_from<kType>(cur, prev, tail, n, bpp);
  };
  const std::uint64_t sums[5] = {lanes(none) + edges(std::integral_constant<int, 0>{}),
                                 lanes(sub) + edges(std::integral_constant<int, 1>{}),
                                 lanes(up) + edges(std::integral_constant<int, 2>{}), kNever,
                                 lanes(paeth) + edges(std::integral_constant<int, 4>{})};
  const int best = best_of(sums);
  std::uint8_t* row = out + 1;
  out[0] = std::uint8_t(best);
  apply_from(best, cur, prev, 0, head, bpp, row);
  // The first pass kept only sums, so the chosen bytes are computed again. Left neighbours are
  // read raw from cur, so out must not overlap it.
  for (std::size_t k = 0, i = head; k < vectors; ++k, i += 16) {
    const Vec16 v(cur, prev, i, bpp);
    // best is never 3, so the last arm is Paeth alone.
    const __m128i bytes = best == 0 ? v.x : best == 1 ? v.sub() : best == 2 ? v.up() : v.paeth();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), bytes);
  }
  apply_from(best, cur, prev, tail, n, bpp, row);
#else
  filter_row_scalar(cur, prev, n, bpp, out);
#endif
}

}  // namespace img::detail
