/*
 * Checks how uniform rows and columns of an image are found, gathered into runs and turned into
 * cut positions. A TestImage is painted and handed over as a PixelView, find_uniform answers with
 * one flag per row and per column, uniform_runs collects flags into {start, length} pairs, and
 * gutter_middles and snap_to_run pick coordinates from such pairs. The comic page test follows
 * that path from pixels to gutter_middles, while the run, snap and middle tests start from
 * hand-written flags or runs. Flags are compared as text, with '#' for uniform and '.' for not.
 */
#include "document/gutters.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace doc {
namespace {

// A generated image: every pixel starts as `fill`, then rectangles are painted.
struct TestImage {
  int width = 0;
  int height = 0;
  int channels = 1;
  // Bytes from the start of one row to the start of the next, padding included: 5 pixels of 3
  // channels with 7 padding bytes give 22.
  std::size_t stride = 0;
  std::vector<std::uint8_t> bytes;

  // fill needs at least c values, because set reads one per channel. The width is widened to
  // size_t first, so the row size is not computed in int.
  TestImage(int w, int h, int c, std::vector<std::uint8_t> fill, std::size_t padding = 0)
      : width(w), height(h), channels(c), stride(static_cast<std::size_t>(w) * c + padding) {
    // Padding bytes hold values that would break every row if they were read.
    bytes.assign(stride * h, 0xA5);
    // bytes must already have its full size here, since set writes by index and does not grow the
    // vector.
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) set(x, y, fill);
    }
  }
  // Writes without a bounds check: x and y must lie inside the image, and value must hold an entry
  // for each channel.
  void set(int x, int y, const std::vector<std::uint8_t>& value) {
    for (int c = 0; c < channels; ++c) bytes[y * stride + x * channels + c] = value[c];
  }
  // A pattern varying along both axes inside the rectangle [x0, x1) x [y0, y1).
  void texture(int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        // One step in x changes the value by 37, or by 219 where it wraps past 255; one step in y
        // changes it by 91 or 165. These all exceed the tolerance of 12, so two neighbouring
        // textured pixels are enough to break the row or column they share.
        const auto v = static_cast<std::uint8_t>((x * 37 + y * 91) % 256);
        set(x, y, std::vector<std::uint8_t>(channels, v));
      }
    }
  }
  // The view points into bytes, so it can be used only while this image lives.
  PixelView view() const { return {width, height, channels, stride, bytes.data()}; }
};

// Reverses pattern below. A character other than '#' counts as not uniform, so a typo in a case
// would pass silently as '.'.
std::vector<bool> bits(const std::string& pattern) {
  std::vector<bool> out;
  for (char c : pattern) out.push_back(c == '#');
  return out;
}

std::string pattern(const std::vector<bool>& uniform) {
  std::string out;
  for (bool b : uniform) out += b ? '#' : '.';
  return out;
}

TEST(FindUniform, ToleranceIsTwelvePerChannelAlphaIncluded) {
  struct Case {
    const char* name;
    int channels;
    std::vector<std::uint8_t> a, b;  // two values alternating along row 1
    bool uniform;
  };
  const std::vector<Case> cases = {
      {"gray 12 apart", 1, {100}, {112}, true},
      {"gray 13 apart", 1, {100}, {113}, false},
      {"gray alpha: alpha 13 apart", 2, {50, 200}, {50, 213}, false},
      {"rgb: blue 12 apart", 3, {0, 0, 243}, {0, 0, 255}, true},
      {"rgb: green 13 apart", 3, {9, 0, 9}, {9, 13, 9}, false},
      {"rgba: only alpha 13 apart", 4, {255, 255, 255, 0}, {255, 255, 255, 13}, false},
      // Each channel on its own: red and green both 12 apart is still uniform.
      {"rgba: two channels 12 apart each", 4, {10, 20, 0, 255}, {22, 32, 0, 255}, true},
  };
  for (const Case& c : cases) {
    TestImage image(6, 3, c.channels, c.a);
    // b lands on x = 1, 3 and 5 of the middle row, so a difference that is too large breaks row 1
    // and just those three columns.
    for (int x = 1; x < 6; x += 2) image.set(x, 1, c.b);
    const Uniformity u = find_uniform(image.view());
    EXPECT_EQ(pattern(u.rows), c.uniform ? "###" : "#.#") << c.name;
    // Each column sees at most one different value, in one row.
    EXPECT_EQ(pattern(u.columns), c.uniform ? "######" : "#.#.#.") << c.name;
  }
}

TEST(FindUniform, OneOddValueAnywhereInAnyChannelBreaksItsRowAndColumn) {
  // Widths below, at and past the scanning blocks, with a tail after the last whole block.
  for (int channels = 1; channels <= 4; ++channels) {
    for (int width : {1, 13, 16, 50, 333}) {
      // For width 1 all three positions are 0, so that case merely repeats.
      for (int x : {0, width / 2, width - 1}) {
        for (int c = 0; c < channels; ++c) {
          // Against the fill of 100, 113 is one past the tolerance and 112 exactly on it, so both
          // sides of the limit are tried at each position and in each channel.
          for (int odd : {113, 112}) {
            TestImage image(width, 3, channels, std::vector<std::uint8_t>(channels, 100));
            std::vector<std::uint8_t> value(channels, 100);
            value[c] = static_cast<std::uint8_t>(odd);
            image.set(x, 1, value);
            const Uniformity u = find_uniform(image.view());
            const bool breaks = odd == 113;
            std::string columns(width, '#');
            if (breaks) columns[x] = '.';
            const std::string where = std::to_string(channels) + " channels, width " +
                                      std::to_string(width) + ", x " + std::to_string(x) +
                                      ", channel " + std::to_string(c) + ", " + std::to_string(odd);
            // A row of one pixel has nothing to differ from.
            EXPECT_EQ(pattern(u.rows), breaks && width > 1 ? "#.#" : "###") << where;
            EXPECT_EQ(pattern(u.columns), columns) << where;
          }
        }
      }
    }
  }
}

TEST(FindUniform, DriftWithinARowIsMeasuredFromItsExtremesNotItsFirstPixel) {
  // 100, 106, 112 stays within 12; 94 after them widens the spread to 18.
  TestImage image(4, 2, 1, {100});
  image.set(1, 0, {106});
  image.set(2, 0, {112});
  image.set(3, 0, {94});
  // The later values are 6, 12 and 6 away from the leading 100, so comparing with the first pixel
  // alone would accept row 0. The columns hold because each of them differs from the 100 in row 1
  // by at most 12.
  const Uniformity u = find_uniform(image.view());
  EXPECT_EQ(pattern(u.rows), ".#");
  EXPECT_EQ(pattern(u.columns), "####");
}

TEST(FindUniform, ReadsRowsThroughTheStrideOnly) {
  TestImage image(5, 4, 3, {255, 255, 255}, /*padding=*/7);
  // Row 1 becomes 91, 128, 165, 202, 239. Even the last is 16 below the white of the other rows,
  // so all five columns break. Stepping by the 15 pixel bytes instead of the stride of 22 would
  // start row 1 inside the padding.
  image.texture(0, 1, 5, 2);
  const Uniformity u = find_uniform(image.view());
  EXPECT_EQ(pattern(u.rows), "#.##");
  EXPECT_EQ(pattern(u.columns), ".....");
}

TEST(FindUniform, EmptyOrUnusableViewsGiveNothing) {
  // A single byte backs these views, so the answer must come from the dimensions and the pointer
  // before pixels are read. Zero width gives no rows even though the height is 5, and zero height
  // gives no columns although the width is 5.
  const std::uint8_t byte = 0;
  EXPECT_TRUE(find_uniform({0, 5, 1, 0, &byte}).rows.empty());
  EXPECT_TRUE(find_uniform({5, 0, 1, 5, &byte}).columns.empty());
  EXPECT_TRUE(find_uniform({1, 1, 5, 5, &byte}).rows.empty());
  EXPECT_TRUE(find_uniform({1, 1, 1, 1, nullptr}).rows.empty());
}

TEST(FindUniform, ColumnsStayRightPastTheEarlyCheck) {
  // Taller than the periodic check, with the only uniform column's break coming late.
  TestImage image(3, 200, 1, {0});
  image.texture(0, 0, 2, 200);
  for (int y = 0; y < 200; ++y) image.set(2, y, {7});
  Uniformity u = find_uniform(image.view());
  EXPECT_EQ(pattern(u.columns), "..#");
  // This one pixel near the bottom puts 200 against 7 in column 2; a scan that settled its columns
  // earlier would still report it as uniform.
  image.set(2, 190, {200});
  u = find_uniform(image.view());
  EXPECT_EQ(pattern(u.columns), "...");
}

TEST(FindUniform, RowsStayRightOnceNoColumnIsLeft) {
  TestImage image(3, 200, 1, {0});
  image.texture(0, 0, 3, 200);
  // Row 150 is the single flat row. All three columns have already failed between rows 0 and 1, so
  // the scan must keep judging rows after the columns are decided.
  for (int x = 0; x < 3; ++x) image.set(x, 150, {9});
  const Uniformity u = find_uniform(image.view());
  EXPECT_EQ(pattern(u.columns), "...");
  for (int y = 0; y < 200; ++y) EXPECT_EQ(u.rows[y], y == 150) << "row " << y;
}

TEST(FindUniform, ComicPageGutters) {
  // 120 x 90 white page, panels of texture leaving white bands at rows 0-9, 40-44, 80-89 and
  // columns 0-4, 50-52, 115-119.
  TestImage page(120, 90, 4, {255, 255, 255, 255});
  page.texture(5, 10, 50, 40);
  page.texture(53, 10, 115, 40);
  page.texture(5, 45, 115, 80);
  const Uniformity u = find_uniform(page.view());
  const auto rows = uniform_runs(u.rows, kGutterRunLength);
  const auto columns = uniform_runs(u.columns, kGutterRunLength);
  EXPECT_EQ(rows, (std::vector<UniformRun>{{0, 10}, {40, 5}, {80, 10}}));
  EXPECT_EQ(columns, (std::vector<UniformRun>{{0, 5}, {115, 5}}));
  // The middle band starts at 40 and has 5 rows, giving 40 + 5 / 2 = 42. The other two runs start
  // at 0 or end at 90, so they are margins and give no cut.
  EXPECT_EQ(gutter_middles(rows, 90), (std::vector<int>{42}));
  // Column 50-52 is not a gutter of the whole page: the lower panel crosses it.
  EXPECT_TRUE(gutter_middles(columns, 120).empty());
}

// uniform is written in the notation of bits, min_length is inclusive, and runs holds {start,
// length} pairs in ascending order.
struct RunsCase {
  std::string name;
  std::string uniform;
  int min_length;
  std::vector<UniformRun> runs;
};

class UniformRuns : public testing::TestWithParam<RunsCase> {};

TEST_P(UniformRuns, KeepsRunsOfAtLeastTheLength) {
  const RunsCase& c = GetParam();
  EXPECT_EQ(uniform_runs(bits(c.uniform), c.min_length), c.runs);
}

// googletest needs the generated names to be unique and free of spaces and punctuation, so the
// name field of each case must follow that.
INSTANTIATE_TEST_SUITE_P(
    Cases, UniformRuns,
    testing::Values(RunsCase{"Empty", "", 2, {}}, RunsCase{"NoneUniform", "....", 2, {}},
                    RunsCase{"AllUniform", "#####", 2, {{0, 5}}},
                    RunsCase{"SingleRowsAreNoGutter", "#.#.#", 2, {}},
                    RunsCase{"SingleRowsWithLengthOne", "#.#", 1, {{0, 1}, {2, 1}}},
                    RunsCase{"ShortRunDropped", ".##.###.", 3, {{4, 3}}},
                    RunsCase{"RunsAtBothEnds", "##..##", 2, {{0, 2}, {4, 2}}}),
    [](const testing::TestParamInfo<RunsCase>& info) { return info.param.name; });

// Distance is measured to the nearest row of a run, whose last row is start + length - 1, while
// the result is start + length / 2. From 117 the nearest row is 109, which is 8 away, so a reach
// of 8 moves it to 105.
struct SnapCase {
  std::string name;
  double coordinate;
  double reach;
  double expected;
};

class SnapToRun : public testing::TestWithParam<SnapCase> {};

// Gutters at rows 100-109 (middle 105), 130-131 (middle 131) and 200-202 (middle 201).
TEST_P(SnapToRun, MovesToTheMiddleOfTheNearestRunInReach) {
  const SnapCase& c = GetParam();
  const std::vector<UniformRun> runs = {{100, 10}, {130, 2}, {200, 3}};
  // Exact comparison works on these doubles because the result is either a whole row number or the
  // coordinate handed back unchanged.
  EXPECT_EQ(snap_to_run(c.coordinate, c.reach, runs), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SnapToRun,
                         testing::Values(SnapCase{"InsideARun", 101.3, 64, 105},
                                         SnapCase{"ReachCountsToTheNearestRow", 92, 8, 105},
                                         SnapCase{"JustOutOfReachAbove", 91.9, 8, 91.9},
                                         SnapCase{"BelowTheRun", 117, 8, 105},
                                         SnapCase{"JustOutOfReachBelow", 117.5, 8, 117.5},
                                         // 118 is 9 from row 109 and 12 from row 130.
                                         SnapCase{"NearerOfTwo", 118, 64, 105},
                                         SnapCase{"NearerOfTwoOtherSide", 121, 64, 131},
                                         // 119.5 lies 10.5 from both: the first run wins.
                                         SnapCase{"TieGoesToTheFirst", 119.5, 64, 105},
                                         SnapCase{"EvenLengthMiddleRoundsDown", 129, 8, 131},
                                         SnapCase{"NothingInReach", 160, 8, 160},
                                         SnapCase{"ZeroReachOnlyInside", 202, 0, 201},
                                         SnapCase{"ZeroReachOutside", 203, 0, 203}),
                         [](const testing::TestParamInfo<SnapCase>& info) {
                           return info.param.name;
                         });

TEST(SnapToRun, NoRunsLeaveTheCoordinate) { EXPECT_EQ(snap_to_run(42.5, 8, {}), 42.5); }

TEST(GutterMiddles, RunsTouchingAnEdgeAreMargins) {
  // {0, 4} begins on the edge and is dropped, while {1, 3} starts one row in and gives 1 + 3 / 2 =
  // 2. {27, 3} ends at 30, so it is a margin for a length of 30 but a gutter with middle 28 for a
  // length of 31.
  const std::vector<UniformRun> runs = {{0, 4}, {1, 3}, {10, 3}, {20, 4}, {27, 3}};
  EXPECT_EQ(gutter_middles(runs, 30), (std::vector<int>{2, 11, 22}));
  EXPECT_EQ(gutter_middles(runs, 31), (std::vector<int>{2, 11, 22, 28}));
}

}  // namespace
}  // namespace doc
