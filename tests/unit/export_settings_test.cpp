#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/name_pattern.h"
#include "export/plan.h"
#include "export/settings.h"
#include "image/tile_content.h"

namespace {

using doc::SplitLine;
using exporting::ExportSettings;
using exporting::NamePattern;
using exporting::PatternProblem;
using exporting::ReadingOrder;

// Runs from edge to edge, so the second argument is the image's width here but its height in
// vertical().
SplitLine horizontal(double y, int width) { return {0, y, double(width), y, "#FF0000", 2}; }
SplitLine vertical(double x, int height) { return {x, 0, x, double(height), "#FF0000", 2}; }

// The first callback says no to every path and the second returns an empty optional, which is not
// the same as an empty list. With both fixed, a plan depends only on its sources and settings.
exporting::DiskView empty_disk() {
  return {[](const std::string&) { return false; },
          [](const std::string&) { return std::optional<std::vector<std::string>>(); }};
}

// A 300 x 200 image cut into 2 rows and 3 columns, planned with the settings.
exporting::PlannedImage plan_grid(const ExportSettings& settings, std::string name = "p.png") {
  // One line at y 100 and two at x 100 and 200 leave six tiles of 100 x 100. The stem that the
  // patterns see is "p" for the default name.
  exporting::PlanSource source{"/in/" + name,
                               {horizontal(100, 300), vertical(100, 200), vertical(200, 200)},
                               exporting::ImageSize{300, 200}};
  exporting::PlanSettings plan_settings{"", base::PathStyle::posix, settings};
  // Returned by value, so the image is copied out before the temporary plan is destroyed. at()
  // throws if the plan holds no image, where an index would read out of bounds.
  return exporting::plan_export({source}, plan_settings, nullptr, empty_disk()).images.at(0);
}

std::vector<std::string> names_of(const exporting::PlannedImage& image) {
  std::vector<std::string> names;
  for (const auto& tile : image.tiles) names.push_back(tile.file_name);
  return names;
}

struct NamingCase {
  std::string pattern;
  bool pad = false;
  int first = 0;
  // Changes only which number a tile gets. The tiles themselves stay in grid order, which is why
  // the expected names can look shuffled.
  ReadingOrder order = ReadingOrder::rows_left_to_right;
  exporting::TileFormat format = exporting::TileFormat::png;
  std::vector<std::string> names;  // in grid order, row by row
};

TEST(NamingPattern, EveryPlaceholderOrderAndPaddingNamesTheGridAsListed) {
  using F = exporting::TileFormat;
  // With right-to-left rows and a first number of 1, the top left tile is counted third and
  // becomes 3.webp. With columns first, the top middle tile follows the two tiles of the left
  // column, so its index is 2 and {index:03} writes 002. Padding leaves 1-1 alone because no row
  // or column number reaches two digits. Doubled braces stand for literal ones, so {{{row}}} gives
  // {0}.
  const NamingCase cases[] = {
      {"{stem}_split_{row}_{column}",
       false,
       0,
       ReadingOrder::rows_left_to_right,
       F::png,
       {"p_split_0_0.png", "p_split_0_1.png", "p_split_0_2.png", "p_split_1_0.png",
        "p_split_1_1.png", "p_split_1_2.png"}},
      {"{stem}_{index}",
       false,
       0,
       ReadingOrder::rows_left_to_right,
       F::jpeg,
       {"p_0.jpg", "p_1.jpg", "p_2.jpg", "p_3.jpg", "p_4.jpg", "p_5.jpg"}},
      {"{index}",
       false,
       1,
       ReadingOrder::rows_right_to_left,
       F::webp,
       {"3.webp", "2.webp", "1.webp", "6.webp", "5.webp", "4.webp"}},
      {"{index:03}",
       false,
       0,
       ReadingOrder::columns_top_down,
       F::png,
       {"000.png", "002.png", "004.png", "001.png", "003.png", "005.png"}},
      {"{row}-{column}",
       true,
       1,
       ReadingOrder::rows_left_to_right,
       F::png,
       {"1-1.png", "1-2.png", "1-3.png", "2-1.png", "2-2.png", "2-3.png"}},
      {"{x}x{y}_{w}x{h}_of_{rows}x{columns}",
       false,
       0,
       ReadingOrder::rows_left_to_right,
       F::png,
       {"0x0_100x100_of_2x3.png", "100x0_100x100_of_2x3.png", "200x0_100x100_of_2x3.png",
        "0x100_100x100_of_2x3.png", "100x100_100x100_of_2x3.png", "200x100_100x100_of_2x3.png"}},
      {"{{{row}}}{column:02}",
       false,
       0,
       ReadingOrder::rows_left_to_right,
       F::png,
       {"{0}00.png", "{0}01.png", "{0}02.png", "{1}00.png", "{1}01.png", "{1}02.png"}},
  };
  for (const NamingCase& c : cases) {
    ExportSettings s;
    s.file_pattern = c.pattern;
    s.pad_numbers = c.pad;
    s.first_number = c.first;
    s.order = c.order;
    s.format = c.format;
    EXPECT_EQ(names_of(plan_grid(s)), c.names) << c.pattern;
  }
}

TEST(NamingPattern, PaddingWidensToTheLargestNumberOfItsKind) {
  // 12 rows of one column: rows and indices reach 11, columns stay at 0.
  std::vector<SplitLine> lines;
  // Eleven lines, at 10 to 110, cut the 120 pixel height into 12 rows of 10.
  for (int y = 10; y < 120; y += 10) lines.push_back(horizontal(y, 50));
  ExportSettings s;
  s.file_pattern = "{stem}_{row}_{column}_{index}";
  s.pad_numbers = true;
  exporting::PlanSettings settings{"", base::PathStyle::posix, s};
  const auto image =
      exporting::plan_export({{"/in/strip.png", lines, exporting::ImageSize{50, 120}}}, settings,
                             nullptr, empty_disk())
          .images.at(0);
  // Each placeholder is padded to its own largest number: row and index reach 11 and take two
  // digits, while the column, at most 0, keeps one.
  EXPECT_EQ(image.tiles.front().file_name, "strip_00_0_00.png");
  EXPECT_EQ(image.tiles.back().file_name, "strip_11_0_11.png");
}

TEST(NamingPattern, InvalidPatternsSayWhy) {
  struct Case {
    std::string pattern;
    base::PathStyle style;
    PatternProblem problem;
    // The offending text as typed: a placeholder without its braces, or a single brace or
    // character. It is empty when no one part of the pattern is to blame.
    std::string detail;
  };
  // A stray closing brace is reported as unclosed_brace too, and only the detail tells the two
  // apart. Both slashes are refused even in posix style. The last pattern is well formed, but
  // {stem} and {rows} are the same for all tiles of an image, so its tiles would share one name.
  const Case cases[] = {
      {"", base::PathStyle::posix, PatternProblem::empty, ""},
      {"{stem}_{colour}", base::PathStyle::posix, PatternProblem::unknown_placeholder, "colour"},
      {"{stem}_{row", base::PathStyle::posix, PatternProblem::unclosed_brace, "{"},
      {"{row}}_x", base::PathStyle::posix, PatternProblem::unclosed_brace, "}"},
      {"{row:3}", base::PathStyle::posix, PatternProblem::bad_padding, "row:3"},
      {"{stem:03}_{index}", base::PathStyle::posix, PatternProblem::bad_padding, "stem:03"},
      {"a/{index}", base::PathStyle::posix, PatternProblem::path_separator, "/"},
      {"a\\{index}", base::PathStyle::posix, PatternProblem::path_separator, "\\"},
      {"a:{index}", base::PathStyle::windows, PatternProblem::forbidden_character, ":"},
      {"a\t{index}", base::PathStyle::posix, PatternProblem::forbidden_character, "\t"},
      {"{stem}_{rows}", base::PathStyle::posix, PatternProblem::same_names, ""},
  };
  for (const Case& c : cases) {
    const NamePattern pattern = NamePattern::for_tiles(c.pattern, c.style);
    // Must stop the test here, since the next line dereferences the optional.
    ASSERT_TRUE(pattern.error().has_value()) << c.pattern;
    EXPECT_EQ(*pattern.error(), (exporting::PatternError{c.problem, c.detail})) << c.pattern;
  }
  // The colon is refused in the table above only because that case uses windows style.
  EXPECT_TRUE(NamePattern::for_tiles("a:{index}", base::PathStyle::posix).valid());
  // A folder has no tiles: their places are unknown there.
  EXPECT_EQ(NamePattern::for_folders("out_{row}", base::PathStyle::posix).error()->problem,
            PatternProblem::unknown_placeholder);
  // A broken folder pattern has to be reported as such, so that it can be told from a broken file
  // pattern. The default settings pass even under the stricter windows rules.
  ExportSettings s;
  s.folder_pattern = "x/{stem}";
  EXPECT_TRUE(exporting::check_settings(s, base::PathStyle::posix)->in_folder_pattern);
  EXPECT_FALSE(exporting::check_settings(ExportSettings{}, base::PathStyle::windows));
}

TEST(NamingPattern, MatchesTellAnImagesTilesOfAnyRowAndColumn) {
  const NamePattern defaults =
      NamePattern::for_tiles("{stem}_split_{row}_{column}", base::PathStyle::posix);
  const NamePattern padded = NamePattern::for_tiles("{index:03}_{stem}", base::PathStyle::posix);
  struct Case {
    // Points at one of the two patterns above, which must outlive the table.
    const NamePattern* pattern;
    std::string name;
    bool matches;
  };
  // A number needs at least one digit, so "a_split__0" fails, and it takes digits only, so the
  // extra "_3" fails as well. The 3 in {index:03} is a minimum width: 1234 matches, but 07 is too
  // short. The stem and the extension must match exactly.
  const Case cases[] = {
      {&defaults, "a_split_12_0.png", true}, {&defaults, "a_split_1_2_3.png", false},
      {&defaults, "a_split_x_0.png", false}, {&defaults, "a_split_1_0.jpg", false},
      {&defaults, "b_split_1_0.png", false}, {&defaults, "a_split__0.png", false},
      {&padded, "007_a.png", true},          {&padded, "1234_a.png", true},
      {&padded, "07_a.png", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.pattern->matches(c.name, "a", ".png"), c.matches) << c.name;
  }
}

TEST(NamingPattern, FolderPatternKeepsTheSameStemRule) {
  ExportSettings s;
  s.folder_pattern = "{stem}_tiles_{rows}x{columns}";
  exporting::PlanSettings settings{"/out", base::PathStyle::posix, s};
  // Both files have the stem p and one line each, so both ask for p_tiles_2x1. The disk reports
  // nothing there, so the _2 comes from the clash inside the plan, and the earlier source keeps
  // the plain name.
  const auto plan =
      exporting::plan_export({{"/a/p.png", {horizontal(10, 40)}, exporting::ImageSize{40, 30}},
                              {"/b/p.jpg", {horizontal(10, 40)}, exporting::ImageSize{40, 30}}},
                             settings, nullptr, empty_disk());
  EXPECT_EQ(plan.images[0].result_folder, "/out/p_tiles_2x1");
  EXPECT_EQ(plan.images[1].result_folder, "/out/p_tiles_2x1_2");
}

TEST(OverlapPlan, TilesGrowIntoTheirNeighboursAndStopAtTheEdges) {
  ExportSettings s;
  s.overlap = 30;
  const auto image = plan_grid(s);
  struct Box {
    int x, y, w, h;
  };
  // A tile grows by 30 on each side that has a neighbour. The middle tile of a row starts at 100 -
  // 30 = 70 and is 100 + 60 = 160 wide, while the outer ones gain 30 once and are 130 wide.
  const Box expected[] = {{0, 0, 130, 130},  {70, 0, 160, 130},  {170, 0, 130, 130},
                          {0, 70, 130, 130}, {70, 70, 160, 130}, {170, 70, 130, 130}};
  // Guards the indexing below, which would run past the end if tiles were missing.
  ASSERT_EQ(image.tiles.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const auto& t = image.tiles[i];
    // Compared as vectors because Box has no equality of its own, and a mismatch then prints all
    // four numbers.
    EXPECT_EQ((std::vector<int>{t.x, t.y, t.width, t.height}),
              (std::vector<int>{expected[i].x, expected[i].y, expected[i].w, expected[i].h}))
        << i;
  }
  // Names stay those of the grid.
  EXPECT_EQ(image.tiles[4].file_name, "p_split_1_1.png");
}

TEST(WebpPlan, ATileBeyondTheLimitBlocksOnlyItsImage) {
  ExportSettings s;
  s.format = exporting::TileFormat::webp;
  exporting::PlanSettings settings{"", base::PathStyle::posix, s};
  // The tall image is cut into two tiles of 10 x 20000, and WebP allows at most 16383 pixels a
  // side.
  const auto plan = exporting::plan_export(
      {{"/a/tall.png", {vertical(10, 20000)}, exporting::ImageSize{20, 20000}},
       {"/a/small.png", {vertical(10, 20)}, exporting::ImageSize{20, 20}}},
      settings, nullptr, empty_disk());
  EXPECT_TRUE(plan.images[0].over_webp_limit);
  EXPECT_EQ(plan.images[0].failure->cause, base::FailureCause::over_webp_limit);
  EXPECT_FALSE(plan.images[1].failure);
  // Counts images, not tiles: both tiles of the tall image are too high, yet the total is 1.
  EXPECT_EQ(plan.over_webp_limit, 1);
}

TEST(ExportSettingsJson, ReadsBackWhatItWroteAndRefusesWrongValues) {
  ExportSettings s;
  // A field lost in writing or reading would come back as its default, so a new setting needs a
  // value here that differs from its default.
  s.file_pattern = "{index:04}";
  s.first_number = 1;
  s.order = ReadingOrder::columns_top_down;
  s.format = exporting::TileFormat::webp;
  s.quality = 55;
  s.lossless = true;
  s.overlap = 12;
  s.skip_blank = s.trim = s.manifest = s.pad_numbers = true;
  s.tolerance = 3;
  EXPECT_EQ(exporting::settings_from_json(base::parse_json(base::write_json(to_json(s)))), s);
  EXPECT_EQ(exporting::settings_from_json(base::parse_json("{}")), ExportSettings{});
  // A value out of range, a fraction, an unknown name, a number in place of a boolean and an array
  // in place of the object must all throw rather than fall back to defaults.
  for (const char* bad : {R"({"quality": 0})", R"({"quality": 101})", R"({"overlap": 1.5})",
                          R"({"format": "gif"})", R"({"trim": 1})", R"([])"}) {
    EXPECT_THROW(exporting::settings_from_json(base::parse_json(bad)), base::JsonError) << bad;
  }
}

// A w x h grey+alpha picture from rows of text: '.' background (200), '#' ink (20), ' '
// transparent, '~' background within 5.
struct Picture {
  std::vector<std::uint8_t> bytes;
  // Points into bytes, so it is valid only while this object lives and bytes keeps its buffer. A
  // copy's view would still point at the original.
  img::PixelView view;
  explicit Picture(const std::vector<std::string>& rows) {
    // The first row sets the width, so there must be at least one row and all rows must be equally
    // long.
    const int h = int(rows.size()), w = int(rows[0].size());
    for (const std::string& row : rows) {
      for (char c : row) {
        // A transparent pixel gets the background's grey as well, so only its alpha sets it apart.
        const int grey = c == '#' ? 20 : c == '~' ? 205 : 200;
        bytes.push_back(std::uint8_t(grey));
        bytes.push_back(c == ' ' ? 0 : 255);
      }
    }
    // Set after the loops, because push_back can move the buffer. A row takes two bytes per pixel
    // with no padding.
    view = {w, h, 2, std::size_t(w) * 2, bytes.data()};
  }
};

TEST(TileContent, BlankAndTrimmedBoxesFollowTheTolerance) {
  struct Case {
    std::vector<std::string> rows;
    int tolerance;
    bool blank;
    // Empty exactly in the cases that are blank, as nothing is left to keep.
    std::optional<img::PixelBox> trimmed;
  };
  // '~' is 5 away from the background, so tolerance 8 hides it and tolerance 2 leaves a box of one
  // pixel. Transparent pixels are trimmed like background next to ink, but a single opaque pixel
  // in a transparent picture counts as content. Ink in two opposite corners keeps the whole 4 x 3
  // box.
  const Case cases[] = {
      {{"....", "....", "...."}, 0, true, std::nullopt},
      {{"..~.", "....", "...."}, 8, true, std::nullopt},
      {{"..~.", "....", "...."}, 2, false, img::PixelBox{2, 0, 1, 1}},
      {{"    ", "    "}, 0, true, std::nullopt},
      {{"....", ".#..", "..#.", "...."}, 8, false, img::PixelBox{1, 1, 2, 2}},
      {{"  . ", "    "}, 0, false, img::PixelBox{2, 0, 1, 1}},
      {{".  .", ". #.", "...."}, 0, false, img::PixelBox{2, 1, 1, 1}},
      {{"#...", "....", "...#"}, 0, false, img::PixelBox{0, 0, 4, 3}},
  };
  for (const Case& c : cases) {
    const Picture p(c.rows);
    const img::PixelBox all{0, 0, p.view.width, p.view.height};
    EXPECT_EQ(img::is_blank(p.view, all, c.tolerance), c.blank) << c.rows[0];
    EXPECT_EQ(img::trimmed_box(p.view, all, c.tolerance), c.trimmed) << c.rows[0];
  }
  // A box inside the pixels is judged on its own pixels.
  const Picture p({"#...", "....", "...."});
  // Starting at column 1 leaves out the only ink, at (0, 0).
  EXPECT_TRUE(img::is_blank(p.view, {1, 0, 3, 3}, 0));
}

}  // namespace
