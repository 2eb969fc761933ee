/*
 * Checks which split line a pointer picks. Lines are stored in image coordinates and the pointer
 * is in canvas coordinates, so a DisplayMapping brings them together and nearest_line returns the
 * index of the closest line within reach, or nothing. The table uses the default reach of six
 * pixels; the later tests vary the reach and the scales.
 */
#include "preview/nearest_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace preview {
using doc::SplitLine;
namespace {

// The helpers give full-length lines on a 6000 x 4000 image, across at a fixed y and down at a
// fixed x.
SplitLine across(double y) { return {0, y, 6000, y, "#FF0000", 2}; }
SplitLine down(double x) { return {x, 0, x, 4000, "#00FF00", 2}; }

// A 6000 x 4000 photo shown at one eighth: canvas = 10 + x / 8, 20 + y / 8.
const DisplayMapping kEighth{10, 20, 0.125, 0.125, 750, 500};

// expected is an index into lines, and nullopt means that no line is close enough.
struct PickCase {
  std::string name;
  std::vector<SplitLine> lines;
  Point pointer;  // canvas coordinates
  std::optional<std::size_t> expected;
};

class NearestLine : public testing::TestWithParam<PickCase> {};

TEST_P(NearestLine, PicksTheNearestWithinSixScreenPixels) {
  const PickCase& c = GetParam();
  EXPECT_EQ(nearest_line(c.lines, c.pointer, kEighth), c.expected);
}

// Comparisons with NaN are false, so a NaN pointer must end up with no line rather than the first
// one.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Lines at y 800 and 824 sit at canvas y 120 and 123, so a pointer at 122 is 2 and 1 away and
// index 1 wins. With 832 the second sits at 124, both are 2 away, and the higher index wins
// whichever line lies above.
INSTANTIATE_TEST_SUITE_P(
    Cases, NearestLine,
    testing::Values(
        // y = 800 is canvas y 120, x = 400 canvas x 60.
        PickCase{"OnAHorizontalLine", {across(800)}, {300, 120}, 0},
        PickCase{"SixPixelsAwayStillReaches", {across(800)}, {300, 126}, 0},
        PickCase{"SixPixelsAboveStillReaches", {across(800)}, {300, 114}, 0},
        PickCase{"JustBeyondSixPixels", {across(800)}, {300, 126.01}, std::nullopt},
        // Image distance is 48 pixels, screen distance 6: the screen decides.
        PickCase{"MeasuredOnTheScreenNotTheImage", {down(400)}, {66, 0}, 0},
        PickCase{"HorizontalIgnoresTheXDistance", {across(800)}, {5000, 121}, 0},
        PickCase{"VerticalIgnoresTheYDistance", {down(400)}, {61, -300}, 0},
        PickCase{"NearerOfTwoWins", {across(800), across(824)}, {300, 122}, 1},
        PickCase{"TieGoesToTheLastPlaced", {across(800), across(832)}, {300, 122}, 1},
        PickCase{"TieGoesToTheLastPlacedEvenIfEarlierIsFirst",
                 {across(832), across(800)},
                 {300, 122},
                 1},
        PickCase{
            "SamePlaceTwiceGivesTheLater", {across(800), down(400), across(800)}, {300, 120}, 2},
        PickCase{"HorizontalAgainstVertical", {across(800), down(400)}, {62, 123}, 1},
        PickCase{"NoLines", {}, {300, 120}, std::nullopt},
        PickCase{"NaNPointer", {across(800)}, {kNaN, kNaN}, std::nullopt}),
    [](const testing::TestParamInfo<PickCase>& info) { return info.param.name; });

TEST(NearestLine, ReachIsAParameter) {
  const std::vector<SplitLine> lines = {across(800)};
  // The line is at canvas y 120, so the pointer is 9 away: a reach of 9 includes it and 8 does
  // not.
  EXPECT_EQ(nearest_line(lines, {0, 129}, kEighth, 9.0), 0u);
  EXPECT_EQ(nearest_line(lines, {0, 129}, kEighth, 8.0), std::nullopt);
}

TEST(NearestLine, UnequalAxisScalesUseTheirOwnAxis) {
  // Fit truncation leaves the two axes with slightly different scales.
  const DisplayMapping mapping{0, 0, 0.5, 0.25, 300, 100};
  // With the two scales swapped, y 100 would fall on canvas y 50, 25 away from the first pointer
  // and out of reach.
  const std::vector<SplitLine> lines = {across(100), down(100)};
  EXPECT_EQ(nearest_line(lines, {1000, 25}, mapping), 0u);  // y 100 is canvas y 25
  EXPECT_EQ(nearest_line(lines, {50, 1000}, mapping), 1u);  // x 100 is canvas x 50
}

}  // namespace
}  // namespace preview
