/*
 * Pins down how split lines become grid cells and how tiles, result folders and output paths are
 * named. Lines are turned into sorted boundaries, rounded to whole pixels and paired into cells,
 * with the raw values kept beside the rounded ones. Names are built from the image's stem, and
 * folders are numbered when an earlier image of the run has taken the same one. The cases are
 * tables of input and exact expected output, with paths handled as text under an explicit POSIX or
 * Windows style.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "document/grid.h"
#include "export/naming.h"
#include "export/result_folders.h"

namespace {

using base::PathStyle;
using doc::Cell;
using doc::SplitLine;

SplitLine horizontal(double y, int width) {
  return {0, y, static_cast<double>(width), y, "#FF0000", 2};
}
// Colour and stroke width differ from the horizontal helper's, and the expected cells show that
// neither moves a cut.
SplitLine vertical(double x, int height) {
  return {x, 0, x, static_cast<double>(height), "#00FF00", 5};
}
// The gap is centred on the line's position: 8 at position 54 leaves out 50 to 58. The line is
// taken by value, so the argument stays as it was.
SplitLine gapped(SplitLine line, double gap) {
  line.gap = gap;
  return line;
}

// Row and column are grid indices that still count skipped bands, so they can have holes; the box
// is in whole pixels after rounding.
struct Tile {
  int row, column;
  double x, y, width, height;
};

struct GridCase {
  const char* name;
  int width, height;
  std::vector<SplitLine> lines;
  std::vector<Tile> tiles;
};

TEST(ExportGrid, CellsFollowTheSortedRoundedBoundariesAndSkipEmptyOnes) {
  // Halves round to the even neighbour: 100.5 becomes 100 and 199.5 becomes 200. A gap's two edges
  // are rounded separately, so 3 at 20 runs from 18.5 to 21.5 and leaves out 18 to 22, while at
  // 20.5 it runs from 19 to 22 exactly. Gaps of 10 at 40 and 44 cover 35 to 45 and 39 to 49; the
  // middle band would run backwards from 45 to 39 and is skipped, so the next column keeps index
  // 2.
  const std::vector<GridCase> cases = {
      {"one line each way, halves to even",
       400,
       300,
       {horizontal(100.5, 400), vertical(199.5, 300)},
       {{0, 0, 0, 0, 200, 100},
        {0, 1, 200, 0, 200, 100},
        {1, 0, 0, 100, 200, 200},
        {1, 1, 200, 100, 200, 200}}},
      {"only horizontal lines: one column",
       400,
       300,
       {horizontal(50, 400), horizontal(150, 400)},
       {{0, 0, 0, 0, 400, 50}, {1, 0, 0, 50, 400, 100}, {2, 0, 0, 150, 400, 150}}},
      {"placing order does not matter",
       400,
       300,
       {horizontal(150, 400), horizontal(50, 400)},
       {{0, 0, 0, 0, 400, 50}, {1, 0, 0, 50, 400, 100}, {2, 0, 0, 150, 400, 150}}},
      {"only vertical lines: one row, 11.5 rounds to 12",
       400,
       300,
       {vertical(11.5, 300)},
       {{0, 0, 0, 0, 12, 300}, {0, 1, 12, 0, 388, 300}}},
      {"coincident lines: the empty row is skipped, indices kept",
       400,
       300,
       {horizontal(100, 400), horizontal(100, 400), vertical(200, 300)},
       {{0, 0, 0, 0, 200, 100},
        {0, 1, 200, 0, 200, 100},
        {2, 0, 0, 100, 200, 200},
        {2, 1, 200, 100, 200, 200}}},
      {"lines rounding to one pixel",
       400,
       300,
       {horizontal(100.4, 400), horizontal(99.6, 400)},
       {{0, 0, 0, 0, 400, 100}, {2, 0, 0, 100, 400, 200}}},
      {"lines on the edges",
       400,
       300,
       {horizontal(0, 400), vertical(400, 300)},
       {{1, 0, 0, 0, 400, 300}}},
      {"a hair beyond the far edges",
       400,
       300,
       {horizontal(300.00000000000006, 400), vertical(400.00000000000006, 300)},
       {{0, 0, 0, 0, 400, 300}}},
      {"a gap of 8 in the middle of a gutter leaves it out of both tiles",
       100,
       50,
       {gapped(vertical(54, 50), 8)},
       {{0, 0, 0, 0, 50, 50}, {0, 1, 58, 0, 42, 50}}},
      {"an odd gap on a half position gives whole edges",
       100,
       50,
       {gapped(horizontal(20.5, 100), 3)},
       {{0, 0, 0, 0, 100, 19}, {1, 0, 0, 22, 100, 28}}},
      {"an odd gap on a whole position rounds both edges to even",
       100,
       50,
       {gapped(horizontal(20, 100), 3)},
       {{0, 0, 0, 0, 100, 18}, {1, 0, 0, 22, 100, 28}}},
      {"a gap reaching the edge empties the outer band, which is skipped",
       100,
       50,
       {gapped(vertical(5, 50), 10), gapped(vertical(90, 50), 20)},
       {{0, 1, 10, 0, 70, 50}}},
      {"overlapping gaps leave no cell between them",
       100,
       50,
       {gapped(vertical(40, 50), 10), gapped(vertical(44, 50), 10)},
       {{0, 0, 0, 0, 35, 50}, {0, 2, 49, 0, 51, 50}}},
      {"gaps are sorted with their lines",
       100,
       50,
       {gapped(horizontal(30, 100), 2), horizontal(10, 100)},
       {{0, 0, 0, 0, 100, 10}, {1, 0, 0, 10, 100, 19}, {2, 0, 0, 31, 100, 19}}},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Cell> cells = doc::grid_cells(c.lines, c.width, c.height);
    // Fatal on a mismatch, because the loop below indexes the expected tiles by the actual cell
    // count.
    ASSERT_EQ(cells.size(), c.tiles.size());
    for (std::size_t k = 0; k < cells.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(cells[k].row, c.tiles[k].row);
      EXPECT_EQ(cells[k].column, c.tiles[k].column);
      EXPECT_EQ(cells[k].x, c.tiles[k].x);
      EXPECT_EQ(cells[k].y, c.tiles[k].y);
      EXPECT_EQ(cells[k].width, c.tiles[k].width);
      EXPECT_EQ(cells[k].height, c.tiles[k].height);
    }
  }
}

TEST(ExportGrid, BoundariesKeepTheRawLineValuesOfTheirOwnKind) {
  const std::vector<SplitLine> lines = {vertical(199.5, 300), horizontal(100.5, 400),
                                        horizontal(20, 400)};
  // Each function picks the lines of its own direction, sorts them and adds 0 and the image extent
  // at the ends. No rounding happens at this stage, so 100.5 stays.
  EXPECT_EQ(doc::row_boundaries(lines, 300), (std::vector<double>{0, 20, 100.5, 300}));
  EXPECT_EQ(doc::column_boundaries(lines, 400), (std::vector<double>{0, 199.5, 400}));
  // The cell keeps the unrounded box for the crop.
  const Cell first = doc::grid_cells(lines, 400, 300)[2];
  // Cells come row by row with two columns each, so index 2 is row 1, column 0: between the lines
  // at 20 and 100.5, and left of 199.5.
  EXPECT_EQ(first.top, 20);
  EXPECT_EQ(first.bottom, 100.5);
  EXPECT_EQ(first.right, 199.5);
}

TEST(ExportGrid, NamesDropOnlyTheLastExtension) {
  // Only the last dot counts, and a trailing dot goes too. A name that is nothing but an extension
  // stays whole, as cutting it would leave an empty stem.
  const std::vector<std::pair<std::string, std::string>> stems = {
      {"holiday.final.png", "holiday.final"},
      {"a.tar.PNG", "a.tar"},
      {"scan.png", "scan"},
      {"noext", "noext"},
      {"photo.", "photo"},
      {".png", ".png"},
      {"图片.jpeg", "图片"}};
  for (const auto& [name, stem] : stems) EXPECT_EQ(exporting::file_stem(name), stem) << name;
  // Row comes before column. The folder number below shows only from 2 on, so the first folder has
  // no suffix.
  EXPECT_EQ(exporting::tile_file_name("holiday.final", 1, 0), "holiday.final_split_1_0.png");
  EXPECT_EQ(exporting::result_folder_name("scan", 1), "split_results_scan");
  EXPECT_EQ(exporting::result_folder_name("scan", 3), "split_results_scan_3");
}

TEST(ExportGrid, OutputBaseIsTheTrimmedTextOrElseTheImageFolder) {
  struct Case {
    const char* text;
    const char* image;
    PathStyle style;
    const char* base;
  };
  // Trimming removes spaces, tabs, newlines and the ideographic space U+3000, written here as its
  // UTF-8 bytes, but only at the ends: the space inside "/out dir" stays. Text that is blank after
  // trimming counts as none. An image path without a folder gives ".", and one directly under the
  // root gives "/".
  const Case cases[] = {
      {"", "/photos/a.png", PathStyle::posix, "/photos"},
      {"  /out dir \t", "/photos/a.png", PathStyle::posix, "/out dir"},
      {"\xE3\x80\x80/out\xE3\x80\x80", "/photos/a.png", PathStyle::posix, "/out"},
      {" \t\xE3\x80\x80\n ", "/photos/a.png", PathStyle::posix, "/photos"},
      {"", "/a.png", PathStyle::posix, "/"},
      {"", "a.png", PathStyle::posix, "."},
      {"", "C:\\photos\\a.png", PathStyle::windows, "C:\\photos"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(exporting::output_base(c.text, c.image, c.style), c.base) << c.text << " " << c.image;
  }
}

TEST(ExportGrid, LaterImagesOfTheSameRunGetFreshResultFolders) {
  struct Case {
    const char* name;
    std::vector<std::string> paths;
    const char* output;
    PathStyle style;
    std::vector<std::string> folders;
  };
  // A number is added only when the whole folder path is taken, so /e/photo.png needs none. In the
  // second case x_2.png would get the folder already given to /b/x.png, and therefore ends in
  // _2_2. Under Windows the comparison ignores case, accented letters included, yet each result
  // keeps the spelling of its own path.
  const std::vector<Case> cases = {
      {"same stem beside the images",
       {"/d/photo.png", "/d/photo.jpg", "/e/photo.png", "/d/photo.bmp"},
       "",
       PathStyle::posix,
       {"/d/split_results_photo", "/d/split_results_photo_2", "/e/split_results_photo",
        "/d/split_results_photo_3"}},
      {"same stem from two folders under one output folder; a stem that looks like a suffix",
       {"/a/x.png", "/b/x.png", "/a/x_2.png"},
       " /out ",
       PathStyle::posix,
       {"/out/split_results_x", "/out/split_results_x_2", "/out/split_results_x_2_2"}},
      {"letter case differs: distinct under POSIX",
       {"/d/Photo.png", "/d/photo.png"},
       "",
       PathStyle::posix,
       {"/d/split_results_Photo", "/d/split_results_photo"}},
      {"letter case differs: the same folder under Windows",
       {"C:\\d\\Photo.png", "C:\\D\\photo.jpg", "C:\\d\\\xC3\x89t\xC3\xA9.png",
        "C:\\d\\\xC3\xA9t\xC3\x89.gif"},
       "",
       PathStyle::windows,
       {"C:\\d\\split_results_Photo", "C:\\D\\split_results_photo_2",
        "C:\\d\\split_results_\xC3\x89t\xC3\xA9", "C:\\d\\split_results_\xC3\xA9t\xC3\x89_2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plans = exporting::plan_images(c.paths, c.output, c.style);
    ASSERT_EQ(plans.size(), c.folders.size());
    for (std::size_t k = 0; k < plans.size(); ++k) EXPECT_EQ(plans[k].result_folder, c.folders[k]);
  }
  // The full file name is kept beside the stem, which loses the last extension only.
  const auto plans = exporting::plan_images({"/d/holiday.final.png"}, "", PathStyle::posix);
  EXPECT_EQ(plans[0].file_name, "holiday.final.png");
  EXPECT_EQ(plans[0].stem, "holiday.final");
}

// Comparing whole components keeps /a/bc out of /a/b, which a plain prefix test would let in. A
// trailing slash changes nothing, and a folder is not inside itself. The Windows style also
// ignores case and treats both slashes alike.
TEST(ExportGrid, InsideIsJudgedByWholeComponents) {
  EXPECT_TRUE(exporting::path_is_inside("/a/b/c", "/a/b", PathStyle::posix));
  EXPECT_TRUE(exporting::path_is_inside("/a/b/c", "/a/b/", PathStyle::posix));
  EXPECT_FALSE(exporting::path_is_inside("/a/bc", "/a/b", PathStyle::posix));
  EXPECT_FALSE(exporting::path_is_inside("/a/b", "/a/b", PathStyle::posix));
  EXPECT_FALSE(exporting::path_is_inside("/A/b/c", "/a/b", PathStyle::posix));
  EXPECT_TRUE(exporting::path_is_inside("C:\\A\\b\\c", "c:/a/B", PathStyle::windows));
}

}  // namespace
