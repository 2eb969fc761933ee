/*
 * Checks the functions that produce split lines, and those that read them back as tiles. Even
 * grids, tile grids, sprite grids and page cuts are compared with positions worked out by hand,
 * mostly exactly, because rounding belongs to the later step from lines to pixels. Several tests
 * pass the lines on to grid_cells or export_summary to confirm that the export would cut the
 * intended tiles. across, down and expect_lines are shared by the tests, including those in the
 * second namespace block below.
 */
#include "document/even_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "document/grid.h"

namespace doc {
namespace {

using doc::SplitLine;

// A horizontal line over the full width; the second argument is the image's width, not the line's
// thickness, which is fixed at 2.
SplitLine across(double y, int width) {
  return {0, y, static_cast<double>(width), y, "#FF0000", 2};
}
// The vertical counterpart, which needs the image's height.
SplitLine down(double x, int height) {
  return {x, 0, x, static_cast<double>(height), "#FF0000", 2};
}

// Lines compared field by field, coordinates exactly.
void expect_lines(const std::vector<SplitLine>& actual, const std::vector<SplitLine>& expected) {
  // Leaves the helper on a mismatch, so the loop cannot read past the shorter list. The calling
  // test itself carries on.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].x1, expected[i].x1) << "line " << i;
    EXPECT_EQ(actual[i].y1, expected[i].y1) << "line " << i;
    EXPECT_EQ(actual[i].x2, expected[i].x2) << "line " << i;
    EXPECT_EQ(actual[i].y2, expected[i].y2) << "line " << i;
    EXPECT_EQ(actual[i].color, expected[i].color) << "line " << i;
    EXPECT_EQ(actual[i].width, expected[i].width) << "line " << i;
  }
}

TEST(EvenGrid, RowsAndColumnsGiveExactFractions) {
  const auto lines = even_grid_lines(1000, 1000, 3, 1, "#FF0000", 2);
  expect_lines(lines, {across(1000.0 / 3, 1000), across(2000.0 / 3, 1000)});
  // The export's rounding then gives tiles of 333, 334 and 333 pixels.
  const auto cells = grid_cells(lines, 1000, 1000);
  ASSERT_EQ(cells.size(), 3u);
  // The lines at 333.33 and 666.67 round to 333 and 667, so the middle band gets the extra pixel.
  EXPECT_EQ(cells[0].height, 333);
  EXPECT_EQ(cells[1].height, 334);
  EXPECT_EQ(cells[2].height, 333);
}

TEST(EvenGrid, EachLineComesFromItsOwnFractionNotASum) {
  // Steps of 0.014 pixels have no exact binary form; adding them up 499 times would drift away
  // from the fractions expected below.
  const auto lines = even_grid_lines(7, 6000, 1, 500, "#00FF00", 1);
  ASSERT_EQ(lines.size(), 499u);
  for (int k = 1; k < 500; ++k) {
    const SplitLine& line = lines[k - 1];
    // Multiplied before dividing, since exact equality depends on the order of the operations.
    // Line k is at index k - 1 because the edge at 0 gets no line.
    EXPECT_EQ(line.x1, static_cast<double>(k) * 7 / 500);
    EXPECT_EQ(line.y1, 0);
    EXPECT_EQ(line.y2, 6000);
  }
}

TEST(EvenGrid, HorizontalFirstThenVerticalWithColourAndWidth) {
  // Two rows need one line and three columns need two: a count of n gives n - 1 lines.
  expect_lines(even_grid_lines(300, 200, 2, 3, "#FF0000", 2),
               {across(100, 300), down(100, 200), down(200, 200)});
  EXPECT_TRUE(even_grid_lines(300, 200, 1, 1, "#FF0000", 2).empty());
  // Counts below 1 act like 1 and give no line instead of failing.
  EXPECT_TRUE(even_grid_lines(300, 200, 0, -4, "#FF0000", 2).empty());
}

// The ys follow from tile_h and the xs from tile_w.
struct TileCase {
  std::string name;
  int width, height, tile_w, tile_h;
  std::vector<double> ys, xs;
};

class TileGrid : public testing::TestWithParam<TileCase> {};

TEST_P(TileGrid, LinesAtMultiplesBelowTheSize) {
  const TileCase& c = GetParam();
  std::vector<SplitLine> expected;
  // Horizontal lines go in first, as the order of the result is compared too.
  for (double y : c.ys) expected.push_back(across(y, c.width));
  for (double x : c.xs) expected.push_back(down(x, c.height));
  expect_lines(tile_grid_lines(c.width, c.height, c.tile_w, c.tile_h, "#FF0000", 2), expected);
}

// Tiles of 300 on a width of 1000 put lines at 300, 600 and 900 and leave a last tile of 100. On a
// width of 600, tiles of 200 stop at 400, because a line at 600 would lie on the edge. A tile size
// of 0 has to give no lines at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, TileGrid,
    testing::Values(TileCase{"SmallerLastTile", 1000, 700, 300, 300, {300, 600}, {300, 600, 900}},
                    TileCase{
                        "ExactMultipleLeavesNoEdgeLine", 600, 400, 200, 200, {200}, {200, 400}},
                    TileCase{"WholeImageTile", 600, 400, 600, 400, {}, {}},
                    TileCase{"OnePixelTiles", 3, 2, 1, 1, {1}, {1, 2}},
                    TileCase{"OnlyOneAxis", 600, 400, 600, 150, {150, 300}, {}},
                    TileCase{"ZeroSizeGivesNothing", 600, 400, 0, 0, {}, {}}),
    [](const testing::TestParamInfo<TileCase>& info) { return info.param.name; });

// The expected summary is rows, columns and tiles, in that order.
struct SummaryCase {
  std::string name;
  std::vector<SplitLine> lines;
  ExportSummary expected;
};

class Summary : public testing::TestWithParam<SummaryCase> {};

// On a 400 x 300 image.
TEST_P(Summary, CountsBandsAndTilesAsTheExportRoundsThem) {
  const SummaryCase& c = GetParam();
  const ExportSummary summary = export_summary(c.lines, 400, 300);
  EXPECT_EQ(summary, c.expected);
  // Ties the summary to the cells really cut, so the two cannot start rounding differently
  // unnoticed.
  EXPECT_EQ(summary.tiles, static_cast<int>(grid_cells(c.lines, 400, 300).size()));
}

// A line at x = 400 lies on the right edge of the image and adds no column, just as a second line
// at the same place adds none.
INSTANTIATE_TEST_SUITE_P(
    Cases, Summary,
    testing::Values(SummaryCase{"NoLines", {}, {1, 1, 1}},
                    SummaryCase{"OneEachWay", {across(100, 400), down(200, 300)}, {2, 2, 4}},
                    // 100.4 and 99.6 both round to 100: the band between them is empty.
                    SummaryCase{"TwoLinesRoundingTogether",
                                {across(100.4, 400), across(99.6, 400), down(50, 300)},
                                {2, 2, 4}},
                    // 0.5 rounds to 0 (half to even): no band above it.
                    SummaryCase{"LineOnTheEdge", {across(0.5, 400), down(400, 300)}, {1, 1, 1}},
                    SummaryCase{"Duplicates", {down(10, 300), down(10, 300)}, {1, 2, 2}}),
    [](const testing::TestParamInfo<SummaryCase>& info) { return info.param.name; });

TEST(ScaleLines, SameSizeKeepsEveryCoordinateExactly) {
  // The first line even lies below the 300 pixel height and must come back as it is, neither
  // clamped nor rounded.
  const std::vector<SplitLine> lines = {across(333.333, 400), down(1.0 / 3, 300)};
  expect_lines(scale_lines(lines, 400, 300, 400, 300), lines);
}

TEST(ScaleLines, AxesAreScaledOnlyWhereTheSizeDiffers) {
  const std::vector<SplitLine> lines = {across(100, 400), down(100, 300)};
  // Same height, other width: y kept, x scaled, the horizontal line spans the new width.
  expect_lines(scale_lines(lines, 400, 300, 800, 300), {across(100, 800), down(200, 300)});
  // Other height, same width.
  expect_lines(scale_lines(lines, 400, 300, 400, 900), {across(300, 400), down(100, 900)});
  // Both differ, not in proportion.
  expect_lines(scale_lines(lines, 400, 300, 1000, 200),
               {across(100.0 * 200 / 300, 1000), down(100.0 * 1000 / 400, 200)});
}

TEST(ScaleLines, KeepsTheEdgeZeroAndColourAndWidth) {
  const std::vector<SplitLine> lines = {{0, 50, 400, 50, "#00FF00", 5},
                                        {40, 0, 40, 300, "#0000FF", 3}};
  // The factors are 123/400 and 77/300, so neither axis scales to round numbers; the ends of the
  // lines must still meet the new edges exactly.
  const auto scaled = scale_lines(lines, 400, 300, 123, 77);
  ASSERT_EQ(scaled.size(), 2u);
  EXPECT_EQ(scaled[0].x1, 0);
  // Needed beside the check above, because -0.0 compares equal to 0.
  EXPECT_FALSE(std::signbit(scaled[0].x1));
  EXPECT_EQ(scaled[0].x2, 123);
  EXPECT_EQ(scaled[0].color, "#00FF00");
  EXPECT_EQ(scaled[0].width, 5);
  EXPECT_EQ(scaled[1].y1, 0);
  EXPECT_EQ(scaled[1].y2, 77);
  EXPECT_EQ(scaled[1].color, "#0000FF");
  EXPECT_EQ(scaled[1].width, 3);
  // The export still reads them as a horizontal and a vertical line.
  EXPECT_EQ(export_summary(scaled, 123, 77), (ExportSummary{2, 2, 4}));
}

}  // namespace
}  // namespace doc

namespace doc {
namespace {

// An axis is size, offset and spacing: {10, 3, 2} starts cells at 3, 15, 27 and 39. Leaving cells
// empty selects the separate checks for the 64 pixel case.
struct SpriteCase {
  const char* name;
  int width, height;
  SpriteAxis across, down;
  std::vector<std::vector<int>> cells;  // x, y, width, height, row by row
};

TEST(SpriteGrid, CellsStartAtTheOffsetAndRepeatWithTheSpacingLeftOut) {
  const std::vector<SpriteCase> cases = {
      {"nine by two 64 px tiles with 2 px spacing: 64 x 64, never 66",
       9 * 64 + 8 * 2,
       2 * 64 + 2,
       {64, 0, 2},
       {64, 0, 2},
       {}},
      {"offset and spacing on both axes",
       40,
       30,
       {10, 3, 2},
       {12, 1, 4},
       {{3, 1, 10, 12},
        {15, 1, 10, 12},
        {27, 1, 10, 12},
        {39, 1, 1, 12},
        {3, 17, 10, 12},
        {15, 17, 10, 12},
        {27, 17, 10, 12},
        {39, 17, 1, 12}}},
      {"no offset or spacing: the plain tile grid, the last tile smaller",
       25,
       10,
       {10, 0, 0},
       {10, 0, 0},
       {{0, 0, 10, 10}, {10, 0, 10, 10}, {20, 0, 5, 10}}},
      {"spacing running past the edge leaves nothing after the last cell",
       21,
       5,
       {10, 0, 3},
       {5, 0, 0},
       {{0, 0, 10, 5}, {13, 0, 8, 5}}},
  };
  for (const SpriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lines = sprite_grid_lines(c.width, c.height, c.across, c.down, "#FF0000", 1);
    std::vector<std::vector<int>> cells;
    // grid_cells receives nothing but the lines and the size, so the offset and spacing strips
    // must be recognisable from the lines alone. Across 40 pixels the last cell starts at 39 and
    // is cut to 1 pixel wide.
    for (const Cell& cell : grid_cells(lines, c.width, c.height)) {
      cells.push_back({int(cell.x), int(cell.y), int(cell.width), int(cell.height)});
    }
    if (c.cells.empty()) {
      ASSERT_EQ(cells.size(), 18u);
      // Packs both sides into one number: 64 x 64 gives 64064, and a cell that took in its spacing
      // would give another value.
      for (const auto& cell : cells) EXPECT_EQ(cell[2] * 1000 + cell[3], 64064);
      // The second cell starts after 64 pixels and 2 of spacing. Cell 9 is the first of the second
      // row, as a row holds nine.
      EXPECT_EQ(cells[1][0], 66);
      EXPECT_EQ(cells[9][1], 66);
    } else {
      EXPECT_EQ(cells, c.cells);
    }
  }
  // With offset and spacing 0 the lines are the tile grid's.
  expect_lines(sprite_grid_lines(25, 10, {10, 0, 0}, {4, 0, 0}, "#FF0000", 2),
               tile_grid_lines(25, 10, 10, 4, "#FF0000", 2));
}

TEST(PageCuts, CutsMoveToTheNearestGutterInReachOrStayAtTheTarget) {
  // A gutter is its start and length, and a cut goes to its middle: {320, 20} gives 330.
  struct Case {
    const char* name;
    int extent, page, reach;
    std::vector<UniformRun> gutters;
    std::vector<int> cuts;
  };
  // Each target is one page after the previous cut, so moving the first from 300 to 330 shifts the
  // rest to 630 and 930. With two gutters in reach, the middles 225 and 345 are 75 and 45 away
  // from 300, and 345 wins. A target at or beyond the extent ends the list.
  const std::vector<Case> cases = {
      {"no gutters: every page size", 1000, 300, 50, {}, {300, 600, 900}},
      {"a gutter in reach takes the cut, the next page counts from it",
       1000,
       300,
       50,
       {{320, 20}},
       {330, 630, 930}},
      {"out of reach: exact", 1000, 300, 50, {{360, 20}}, {300, 600, 900}},
      {"of two, the nearer", 1000, 300, 100, {{220, 10}, {340, 10}}, {345, 645, 945}},
      {"a page past the extent makes no cut", 300, 300, 50, {}, {}},
      {"page below 1 makes none", 300, 0, 50, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_cuts(c.extent, c.page, c.reach, c.gutters), c.cuts);
  }
}

}  // namespace
}  // namespace doc
