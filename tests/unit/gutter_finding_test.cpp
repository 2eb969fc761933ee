/*
 * Checks the search for gutters, the empty strips between pictures on a page. The main test draws
 * pages whose true cells are known, then follows the whole path: find_gutters finds the strips,
 * gutter_lines turns them into split lines, and grid_cells cuts the page along those, which must
 * give back the same cells. The other tests look at single steps with numbers small enough to
 * check by hand, and at the settings' JSON.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/even_grid.h"
#include "document/grid.h"
#include "document/gutter_settings.h"
#include "document/gutter_split.h"
#include "support/gutter_pages.h"

namespace {

using doc::GutterBackground;
using doc::GutterPlacement;
using doc::GutterSettings;
using testing_support::Layout;
using testing_support::make_page;
using testing_support::Page;
using testing_support::Rect;

// The parentheses matter: braces would make a list of the two numbers instead.
std::vector<int> repeat(int value, int times) { return std::vector<int>(times, value); }

struct FindCase {
  const char* name;
  Layout layout;
  GutterSettings settings;
};

void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

// Leaves the background at the layout's default, which the cases below rely on being transparent.
Layout sheet(int w, int h, int columns, int rows, int gutter) {
  Layout layout;
  layout.column_widths = repeat(w, columns);
  layout.row_heights = repeat(h, rows);
  layout.gutter = gutter;
  return layout;
}

// Works on its own copy of the layout and makes the background opaque.
Layout coloured(Layout layout, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  layout.background[0] = r;
  layout.background[1] = g;
  layout.background[2] = b;
  layout.background[3] = 255;
  return layout;
}

Layout comic(int margin, int gutter, int noise, double speckle) {
  // The zero counts give empty size lists, which the next lines fill with uneven panels, three
  // columns by three rows. This paper colour is #F2EEE4, the one picked in the last case of the
  // table, so the two must change together.
  Layout layout = coloured(sheet(0, 0, 0, 0, gutter), 242, 238, 228);  // off-white paper
  layout.column_widths = {310, 180, 250};
  layout.row_heights = {220, 160, 300};
  layout.margin = margin;
  layout.background_noise = noise;
  layout.speckle = speckle;
  layout.flat_bands = true;
  layout.channels = 3;
  return layout;
}

// The colour is meant for GutterBackground::colour. The tolerance is not set here and keeps its
// default.
GutterSettings with(int min_width, double stray = 0,
                    GutterBackground background = GutterBackground::automatic,
                    const char* colour = "#FFFFFF") {
  GutterSettings settings;
  settings.colour = colour;
  settings.min_width = min_width;
  settings.stray_percent = stray;
  settings.background = background;
  settings.placement = GutterPlacement::gap;
  return settings;
}

class GutterFinding : public testing::TestWithParam<FindCase> {};

TEST_P(GutterFinding, TheCellsBetweenTheGuttersAreTheTrueCells) {
  const FindCase& c = GetParam();
  const Page page = make_page(c.layout);
  const doc::FoundGutters found = doc::find_gutters(page.view(), c.settings);
  // With the gap placement a line takes up the whole gutter, so the cells end where the artwork
  // ends. A line in the middle would leave half a gutter on each cell.
  const std::vector<doc::SplitLine> lines =
      doc::gutter_lines(found, page.width, page.height, GutterPlacement::gap, "#FF0000", 1);
  std::vector<Rect> cells;
  for (const doc::Cell& cell : doc::grid_cells(lines, page.width, page.height)) {
    cells.push_back({int(cell.x), int(cell.y), int(cell.width), int(cell.height)});
  }
  // The loop below indexes both lists by the size of the first, so a difference must stop the test
  // here.
  ASSERT_EQ(cells.size(), page.cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(cells[i], page.cells[i])
        << "cell " << i << " found at " << cells[i].x << "," << cells[i].y << " " << cells[i].width
        << "x" << cells[i].height;
  }
}

// The shortest width passed to with() never exceeds the gutter drawn, which is why sheets with a
// gutter of 1 use with(1). The speckled scan has 1 percent of stray pixels and allows 3.
INSTANTIATE_TEST_SUITE_P(
    Pages, GutterFinding,
    testing::Values(FindCase{"sprites_16_gutter_1_transparent", sheet(16, 16, 8, 4, 1), with(1)},
                    FindCase{"sprites_72x88_gutter_8_transparent", sheet(72, 88, 8, 4, 8), with(3)},
                    FindCase{"sprites_64_gutter_2_transparent", sheet(64, 64, 9, 2, 2), with(2)},
                    FindCase{"sprites_256_gutter_16_magenta",
                             coloured(sheet(256, 256, 3, 2, 16), 255, 0, 255), with(3)},
                    FindCase{"sprites_32x48_gutter_1_green",
                             coloured(sheet(32, 48, 6, 3, 1), 0, 255, 0),
                             with(1, 0, GutterBackground::colour, "#00FF00")},
                    FindCase{"comic_margin_120_gutters_20", comic(120, 20, 0, 0), with(3)},
                    FindCase{"comic_scan_speckle_1_percent", comic(60, 16, 4, 0.01), with(3, 3)},
                    // Without a margin the edges are mostly artwork: the paper's colour is picked.
                    FindCase{"comic_no_margin_gutters_6_picked_colour", comic(0, 6, 2, 0),
                             with(3, 0, GutterBackground::colour, "#F2EEE4")}),
    [](const testing::TestParamInfo<FindCase>& info) { return std::string(info.param.name); });

TEST(GutterFinding, FlatColourInsideArtworkIsNoGutterThoughItIsUniform) {
  // A strip of full-width panels whose flat sky bands are uniform rows of another colour.
  Layout layout = coloured(sheet(0, 0, 0, 0, 40), 255, 255, 255);
  layout.column_widths = {200};
  layout.row_heights = {300, 240, 400};
  layout.flat_bands = true;
  layout.band_height = 12;
  layout.channels = 3;
  const Page page = make_page(layout);
  const doc::FoundGutters found = doc::find_gutters(page.view(), with(3));
  // Three panels have two gutters between them. The indexing below depends on this count.
  ASSERT_EQ(found.rows.size(), 2u);
  // The first gutter follows the first panel of 300 rows. The second starts at 300 + 40 + 240 =
  // 580.
  EXPECT_EQ(found.rows[0], (doc::UniformRun{300, 40}));
  EXPECT_EQ(found.rows[1], (doc::UniformRun{580, 40}));
  EXPECT_TRUE(found.columns.empty());
  // Uniform rows alone would take the sky bands for gutters.
  const doc::Uniformity uniform = doc::find_uniform(page.view());
  // The two gutters and one sky band in each of the three panels.
  EXPECT_EQ(doc::uniform_runs(uniform.rows, 3).size(), 5u);
}

TEST(GutterFinding, StraysBeyondTheAllowedShareBreakAGutterAndTheShortestWidthCounts) {
  // The gutters are 10 wide, so a shortest width of 3 accepts them and the 11 used at the end does
  // not.
  Layout layout = comic(40, 10, 0, 0.01);
  const Page page = make_page(layout);
  // With no stray pixel allowed, speckle hides every gutter.
  EXPECT_TRUE(doc::find_gutters(page.view(), with(3, 0)).rows.empty());
  // Only the two gutters between the three rows of panels are reported; the margins of 40 are not.
  EXPECT_EQ(doc::find_gutters(page.view(), with(3, 3)).rows.size(), 2u);
  // Gutters narrower than the shortest width are passed over.
  EXPECT_TRUE(doc::find_gutters(page.view(), with(11, 3)).rows.empty());
}

TEST(GutterFinding, PlacementPutsALineInTheMiddleOrTakesTheGutterAsItsGap) {
  // One gutter between rows, starting at 10 and 5 long, and one between columns, starting at 20
  // and 4 long. The line for the row gutter comes first in both results.
  const doc::FoundGutters gutters{{{10, 5}}, {{20, 4}}};
  const auto middle = doc::gutter_lines(gutters, 100, 50, GutterPlacement::middle, "#00FF00", 2);
  ASSERT_EQ(middle.size(), 2u);
  // The middle placement keeps to whole pixels: 10 + 5 / 2 is rounded down to 12.
  EXPECT_EQ(middle[0].y1, 12);
  EXPECT_EQ(middle[0].gap, 0);
  EXPECT_EQ(middle[1].x1, 22);
  const auto gap = doc::gutter_lines(gutters, 100, 50, GutterPlacement::gap, "#00FF00", 2);
  // Here the half is kept. A gap of 5 centred on 12.5 covers exactly 10 to 15, while 12 would
  // shift it by half a pixel.
  EXPECT_EQ(gap[0].y1, 12.5);
  EXPECT_EQ(gap[0].gap, 5);
  EXPECT_EQ(gap[1].x1, 22);
  EXPECT_EQ(gap[1].gap, 4);
  EXPECT_TRUE(doc::is_horizontal(gap[0]));
  EXPECT_TRUE(doc::is_vertical(gap[1]));
}

TEST(GutterFinding, EdgeBackgroundIsTheCommonestEdgeColour) {
  Page page = make_page(coloured(sheet(10, 10, 2, 2, 4), 250, 250, 250));
  doc::BackgroundRange range = doc::edge_background(page.view(), 5);
  // The tolerance of 5 is applied on both sides of 250. Alpha has a range too, starting at 255 - 5
  // = 250.
  EXPECT_EQ(range.low[0], 245);
  EXPECT_EQ(range.high[0], 255);
  EXPECT_EQ(range.low[3], 250);
  // A transparent border: only alpha counts.
  page = make_page(sheet(10, 10, 2, 2, 4));
  range = doc::edge_background(page.view(), 5);
  // The colour channels take the full range, since the colour of a transparent pixel says nothing.
  // Alpha may be at most the tolerance.
  EXPECT_EQ(range.low[0], 0);
  EXPECT_EQ(range.high[0], 255);
  EXPECT_EQ(range.high[3], 5);
}

TEST(GutterSettingsJson, RoundTripsAndKeepsDefaultsForWhatIsMissingOrOutOfRange) {
  GutterSettings settings;
  settings.tolerance = 30;
  settings.min_width = 2;
  settings.stray_percent = 1.5;
  settings.background = GutterBackground::colour;
  settings.colour = "#12AB34";
  settings.placement = GutterPlacement::gap;
  EXPECT_EQ(doc::gutter_settings_from_json(base::parse_json(base::write_json(to_json(settings)))),
            settings);
  const GutterSettings defaults;
  // Unlike the export settings, a wrong value here does not throw: the field keeps its default,
  // and even an array in place of the object gives plain defaults.
  for (const char* text :
       {R"({})", R"([])", R"({"tolerance": 129})", R"({"min_width": 0})", R"({"min_width": 2.5})",
        R"({"stray_percent": 6})", R"({"background": "plaid"})", R"({"colour": "red"})",
        R"({"placement": 1})"}) {
    EXPECT_EQ(doc::gutter_settings_from_json(base::parse_json(text)), defaults) << text;
  }
}

TEST(CellSizes, EqualCellsWithinTwoPixelsOrTheDistinctSizes) {
  auto h = [](double y, double gap) {
    doc::SplitLine line{0, y, 100, y, "#000000", 1};
    line.gap = gap;
    return line;
  };
  auto v = [](double x, double gap) {
    doc::SplitLine line{x, 0, x, 50, "#000000", 1};
    line.gap = gap;
    return line;
  };
  // Widths 31, 32 and 33, heights 24 and 24.
  doc::CellSizes sizes = doc::cell_sizes({v(32, 2), v(66, 2), h(25, 2)}, 100, 50);
  EXPECT_TRUE(sizes.equal);
  // The lines at 32 and 66 with gaps of 2 take up 31 to 33 and 65 to 67, which leaves 31, 32 and
  // 33. They differ by 2 at most and so count as equal, and the smallest is reported.
  EXPECT_EQ(sizes.width, 31);
  EXPECT_EQ(sizes.columns, 3);
  EXPECT_EQ(sizes.rows, 2);
  EXPECT_EQ(sizes.height, 24);
  // Widths 30, 32 and 34 differ by more than 2.
  EXPECT_FALSE(doc::cell_sizes({v(31, 2), v(65, 2), h(25, 2)}, 100, 50).equal);
  sizes = doc::cell_sizes({v(20, 0), h(25, 2)}, 100, 50);
  EXPECT_FALSE(sizes.equal);
  // The line at 20 has no gap, so the widths are 20 and 80. Both rows are 24 high, and each size
  // is listed once although the grid has four cells.
  EXPECT_EQ(sizes.distinct, (std::vector<std::pair<int, int>>{{20, 24}, {80, 24}}));
}

}  // namespace
