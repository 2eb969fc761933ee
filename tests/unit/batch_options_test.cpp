/*
 * Tests how command-line arguments become cuts. parse_batch_options turns the arguments into
 * options or an error text, and batch_lines places those options as split lines for a given image
 * size. The geometry tests pass most of these lines on to doc::grid_cells and check the resulting
 * cells, which shows offsets, gaps and remainders more directly than the lines would. The settings
 * of --gutters have a parser of their own, tested separately at the end.
 */
#include "app/batch_options.h"

#include "app/batch_cuts.h"

#include <gtest/gtest.h>

#include "document/grid.h"

namespace app {
namespace {

struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  std::string error;  // a part of the expected error, empty for a success
};

// Makes GoogleTest show a case by its name instead of dumping its bytes.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class BatchParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(BatchParseTest, AcceptsWhatTheHelpSaysAndNamesWhatIsWrong) {
  const ParseCase& c = GetParam();
  const BatchParse parse = parse_batch_options(c.args);
  if (c.error.empty()) {
    EXPECT_EQ(parse.error, "");
  } else {
    // Only a fragment has to occur, so the rest of a message can be reworded without touching the
    // table.
    EXPECT_NE(parse.error.find(c.error), std::string::npos) << parse.error;
  }
}

// The names become parts of test names, so they must be unique and consist of letters, digits and
// underscores. Several rows sit next to a rule's edge: "0x2" and "501x2" fall outside the accepted
// row counts, "64x32,1" lacks the second spacing, and "--" turns "--odd.png" into a file name. A
// project takes no files, while the other cuts need at least one.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchParseTest,
    ::testing::Values(
        ParseCase{"grid", {"--grid", "2x3", "a.png"}, ""},
        ParseCase{"grid_equals", {"--grid=2X3", "a.png"}, ""},
        ParseCase{"tile_offset", {"--tile", "64x32+2+4", "dir"}, ""},
        ParseCase{"tile_spacing", {"--tile", "64x32+2+4,1,3", "dir"}, ""},
        ParseCase{"tile_half_spacing", {"--tile", "64x32,1", "dir"}, "SPACINGX"},
        ParseCase{"gutters", {"--gutters", "dir"}, ""},
        ParseCase{"gutters_settings", {"--gutters=min=2,place=gap", "dir"}, ""},
        ParseCase{"gutters_wrong", {"--gutters=min=0", "dir"}, "--gutters takes"},
        ParseCase{"gutters_and_grid", {"--gutters", "--grid", "2x2", "dir"}, "only one"},
        ParseCase{"lines", {"--lines", "h:10,50%;v:3.5", "a.png"}, ""},
        ParseCase{"dry_json", {"--grid", "2x2", "--dry-run", "--json", "a.png"}, ""},
        ParseCase{"after_dashes", {"--grid", "2x2", "--", "--odd.png"}, ""},
        ParseCase{"template", {"--template", "cuts.islines", "dir"}, ""},
        ParseCase{"project", {"--project", "work.isproj", "--delete-old-tiles"}, ""},
        ParseCase{"project_with_files", {"--project", "work.isproj", "a.png"}, "give no files"},
        ParseCase{"template_and_grid", {"--template", "t", "--grid", "2x2", "a"}, "only one"},
        ParseCase{"old_tiles_both",
                  {"--grid", "2x2", "--keep-old-tiles", "--delete-old-tiles", "a"},
                  "exclude each other"},
        ParseCase{"no_cut", {"a.png"}, "one of --grid"},
        ParseCase{"two_cuts", {"--grid", "2x2", "--tile", "4x4", "a.png"}, "only one"},
        ParseCase{"no_input", {"--grid", "2x2"}, "no image"},
        ParseCase{"zero_rows", {"--grid", "0x2", "a.png"}, "ROWSxCOLUMNS"},
        ParseCase{"too_many_rows", {"--grid", "501x2", "a.png"}, "ROWSxCOLUMNS"},
        ParseCase{"bad_tile", {"--tile", "64x", "a.png"}, "WIDTHxHEIGHT"},
        ParseCase{"negative_offset", {"--tile", "64x64+-1+0", "a.png"}, "WIDTHxHEIGHT"},
        ParseCase{"bad_axis", {"--lines", "d:10", "a.png"}, "h:Y1"},
        ParseCase{"bad_value", {"--lines", "h:ten", "a.png"}, "h:Y1"},
        ParseCase{"missing_value", {"a.png", "--grid"}, "needs a value"},
        ParseCase{"zero_jobs", {"--grid", "2x2", "--jobs", "0", "a.png"}, "--jobs"},
        ParseCase{"json_alone", {"--grid", "2x2", "--json", "a.png"}, "--dry-run"},
        ParseCase{"unknown", {"--grid", "2x2", "--fast", "a.png"}, "unknown option '--fast'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BatchLinesTest, EachCutGivesTheLinesTheWindowWouldPlace) {
  BatchOptions grid = parse_batch_options({"--grid", "3x2", "a"}).options;
  std::vector<doc::Cell> cells = doc::grid_cells(batch_lines(grid, 100, 90), 100, 90);
  // Stops the test before cells[5] could be read past the end.
  ASSERT_EQ(cells.size(), 6u);
  // Cells run row by row, so index 5 is the third row's second cell: x = 100 / 2 = 50 and y = 2 *
  // 90 / 3 = 60.
  EXPECT_EQ(cells[5].x, 50);
  EXPECT_EQ(cells[5].y, 60);

  // Cells of 40x40 from (10, 0), as the even-grid window's tiles: the offset belongs to no
  // tile, then 40, 40 and the remaining 10.
  BatchOptions tile = parse_batch_options({"--tile", "40x40+10+0", "a"}).options;
  cells = doc::grid_cells(batch_lines(tile, 100, 80), 100, 80);
  std::vector<double> xs, widths;
  for (const doc::Cell& cell : cells) {
    // Each column recurs in every row, so the first row is enough to collect the columns.
    if (cell.row == 0) xs.push_back(cell.x), widths.push_back(cell.width);
  }
  EXPECT_EQ(xs, (std::vector<double>{10, 50, 90}));
  EXPECT_EQ(widths, (std::vector<double>{40, 40, 10}));
  // Three columns times the two rows of 40 that fit a height of 80.
  EXPECT_EQ(cells.size(), 6u);

  // A spacing of 2 between 16 x 16 cells: the spacing is each line's gap.
  BatchOptions sprites = parse_batch_options({"--tile", "16x16,2,2", "a"}).options;
  // The width is used up exactly: 3 * 16 + 2 * 2 = 52. Each cell starts 16 + 2 = 18 after the one
  // before, and the height of 16 leaves a single row, so no row filter is needed below.
  cells = doc::grid_cells(batch_lines(sprites, 52, 16), 52, 16);
  xs.clear(), widths.clear();
  for (const doc::Cell& cell : cells) xs.push_back(cell.x), widths.push_back(cell.width);
  EXPECT_EQ(xs, (std::vector<double>{0, 18, 36}));
  EXPECT_EQ(widths, (std::vector<double>{16, 16, 16}));

  // Percentages of each axis; positions outside the image are dropped.
  BatchOptions lines = parse_batch_options({"--lines", "h:25%,500;v:50%,0", "a"}).options;
  // On 200 x 100, 25% of the height is y = 25 and 50% of the width is x = 100. 500 lies below the
  // image and 0 is its edge, where a line would cut nothing, so two of the four positions remain.
  const std::vector<doc::SplitLine> placed = batch_lines(lines, 200, 100);
  ASSERT_EQ(placed.size(), 2u);
  EXPECT_TRUE(doc::is_horizontal(placed[0]));
  EXPECT_EQ(placed[0].y1, 25);
  EXPECT_TRUE(doc::is_vertical(placed[1]));
  EXPECT_EQ(placed[1].x1, 100);
}

}  // namespace
}  // namespace app

namespace app {
namespace {

TEST(BatchGutterOptionTest, ReadsEachSettingAndNamesAMistake) {
  std::string error;
  // Empty text is what a bare --gutters amounts to: it succeeds and gives the default settings.
  std::optional<doc::GutterSettings> settings = parse_gutter_option("", error);
  ASSERT_TRUE(settings);
  EXPECT_EQ(*settings, doc::GutterSettings{});

  settings =
      parse_gutter_option("tolerance=20,min=2,stray=1.5,background=#00FF00,place=gap", error);
  ASSERT_TRUE(settings) << error;
  EXPECT_EQ(settings->tolerance, 20);
  EXPECT_EQ(settings->min_width, 2);
  EXPECT_EQ(settings->stray_percent, 1.5);
  // One setting fills two fields: a colour value selects the colour kind of background and keeps
  // its text, whereas the word "transparent" selects a kind by itself.
  EXPECT_EQ(settings->background, doc::GutterBackground::colour);
  EXPECT_EQ(settings->colour, "#00FF00");
  EXPECT_EQ(settings->placement, doc::GutterPlacement::gap);
  EXPECT_EQ(parse_gutter_option("background=transparent", error)->background,
            doc::GutterBackground::transparent);

  // The first three values are out of range, 2.5 is no whole number although stray accepts 1.5,
  // "red" and "edge" are unknown values, "speed" is an unknown key, and the last entry has no
  // value at all.
  for (const char* wrong : {"tolerance=129", "min=0", "stray=6", "min=2.5", "background=red",
                            "place=edge", "speed=3", "tolerance"}) {
    // Cleared on each round, so a message left by the previous mistake cannot satisfy the check
    // below.
    error.clear();
    EXPECT_FALSE(parse_gutter_option(wrong, error)) << wrong;
    EXPECT_NE(error.find("--gutters"), std::string::npos) << wrong;
  }
}

}  // namespace
}  // namespace app
