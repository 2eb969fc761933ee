/*
 * Fixes the pattern checker_grey gives for canvas coordinates, then checks that over_checkerboard
 * blends RGBA pixels over that same pattern. The blend writes into the caller's buffer and leaves
 * it opaque; its origin arguments place the buffer on the canvas.
 */
#include "preview/checkerboard.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace preview {
namespace {

TEST(Checkerboard, SquaresCountFromTheCanvasOriginOnBothSides) {
  struct Case {
    int x, y;
    std::uint8_t grey;
  };
  // Squares are 8 pixels wide, and negative coordinates must round down: -1 lies in square -1,
  // which is dark. Rounding towards zero would put it in square 0 and make the light square at the
  // origin twice as wide.
  for (const Case& c : std::vector<Case>{{0, 0, kCheckerLight},
                                         {7, 7, kCheckerLight},
                                         {8, 0, kCheckerDark},
                                         {0, 8, kCheckerDark},
                                         {8, 8, kCheckerLight},
                                         {-1, 0, kCheckerDark},
                                         {-8, 0, kCheckerDark},
                                         {-9, 0, kCheckerLight},
                                         {-1, -1, kCheckerLight}}) {
    EXPECT_EQ(checker_grey(c.x, c.y), c.grey) << c.x << "," << c.y;
  }
}

// The origin picks the square under the single pixel: 0 is light, 8 is dark.
struct BlendCase {
  std::string name;
  std::array<std::uint8_t, 4> pixel;
  int origin_x;
  std::array<std::uint8_t, 4> shown;
};

class Blend : public testing::TestWithParam<BlendCase> {};

TEST_P(Blend, OverTheSquareUnderThePixel) {
  const BlendCase& c = GetParam();
  std::array<std::uint8_t, 4> p = c.pixel;
  over_checkerboard(p.data(), 1, 1, c.origin_x, 0);
  EXPECT_EQ(p, c.shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Blend,
    testing::Values(BlendCase{"OpaqueUntouched", {10, 20, 30, 255}, 8, {10, 20, 30, 255}},
                    BlendCase{"ClearShowsLight", {10, 20, 30, 0}, 0, {255, 255, 255, 255}},
                    BlendCase{"ClearShowsDark",
                              {10, 20, 30, 0},
                              8,
                              {kCheckerDark, kCheckerDark, kCheckerDark, 255}},
                    // 0.5 x 200 + 0.5 x 224 rounded: (128*200 + 127*224 + 127) / 255 = 212.
                    BlendCase{"HalfOverDark", {200, 0, 224, 128}, 8, {212, 112, 224, 255}}),
    [](const testing::TestParamInfo<BlendCase>& info) { return info.param.name; });

TEST(Checkerboard, ARowOfPixelsFollowsTheSquaresFromItsOrigin) {
  // Fully transparent pixels show the bare pattern. From origin 4, pixels 0 to 3 are light, 4 to
  // 11 dark and 12 to 19 light.
  std::vector<std::uint8_t> row(20 * 4, 0);
  over_checkerboard(row.data(), 20, 1, 4, 0);
  for (int x = 0; x < 20; ++x) {
    EXPECT_EQ(row[x * 4], checker_grey(4 + x, 0)) << x;
    EXPECT_EQ(row[x * 4 + 3], 255);
  }
}

}  // namespace
}  // namespace preview
