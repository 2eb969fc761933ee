#include "image/png_filter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A row of `n` bytes of one character: noise, a ramp, flat, or extremes that make the signed
// weights and the Paeth distances tie.
Bytes row_of(int kind, std::size_t n, std::mt19937& random) {
  Bytes row(n);
  for (std::size_t i = 0; i < n; ++i) {
    switch (kind) {
      case 0:
        row[i] = std::uint8_t(random());
        break;
      case 1:
        row[i] = std::uint8_t(i * 3 + (random() % 3));
        break;
      case 2:
        row[i] = 77;
        break;
      default:
        row[i] = std::uint8_t((random() % 2) ? 0 : (random() % 2 ? 255 : 128));
        break;
    }
  }
  return row;
}

TEST(PngFilter, TheVectorChoiceAndBytesAreTheScalarOnes) {
  std::mt19937 random(7);
  std::set<int> chosen;
  for (std::size_t bpp : {1u, 2u, 3u, 4u, 6u, 8u}) {
    for (std::size_t pixels : {1u, 2u, 5u, 6u, 17u, 33u, 100u, 1001u}) {
      const std::size_t n = pixels * bpp;
      for (int kind = 0; kind < 4; ++kind) {
        for (int above = 0; above < 5; ++above) {
          SCOPED_TRACE(testing::Message()
                       << "bpp " << bpp << " n " << n << " kind " << kind << " above " << above);
          const Bytes cur = row_of(kind, n, random);
          // The row above: zeros (the first row), another kind, or the row itself shifted.
          Bytes prev = above == 4 ? Bytes(n, 0) : row_of(above, n, random);
          if (above == 1) {
            for (std::size_t i = 0; i < n; ++i) prev[i] = std::uint8_t(cur[i] - (random() % 2));
          }
          Bytes fast(n + 1), slow(n + 1);
          img::detail::filter_row(cur.data(), prev.data(), n, bpp, fast.data());
          img::detail::filter_row_scalar(cur.data(), prev.data(), n, bpp, slow.data());
          ASSERT_EQ(fast, slow);
          chosen.insert(slow[0]);
        }
      }
    }
  }
  // Every filter that can be chosen was, so each vector path was compared.
  EXPECT_EQ(chosen, (std::set<int>{0, 1, 2, 4}));
}

}  // namespace
