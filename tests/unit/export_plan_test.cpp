/*
 * Tests exporting::plan_export, which turns images with their split lines into tiles, result
 * folders, counts and per-image failures. The disk is a FakeDisk handed in as two callbacks, and
 * unknown image sizes come from a callback too, so no real file is read. The main test runs a
 * table of plans and compares each image and then the totals over the plan. The others check which
 * lookups are made, how a failed size read is reported, and which names count as tiles.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "export/plan.h"

namespace {

using base::PathStyle;
using doc::SplitLine;
using exporting::ExportPlan;
using exporting::ImageSize;
using exporting::PlanSource;

SplitLine horizontal(double y, int width) { return {0, y, double(width), y, "#FF0000", 2}; }
SplitLine vertical(double x, int height) { return {x, 0, x, double(height), "#FF0000", 2}; }

// A disk of a few names: the folders listed, and every path that exists.
struct FakeDisk {
  // Keys are matched as exact text, so a case must spell the folder just as the plan will ask for
  // it.
  std::map<std::string, std::vector<std::string>> folders;
  // Logs the paths asked for, so a test can show that none were. It is mutable because the view is
  // made from a const disk.
  mutable std::vector<std::string> looked_at = {};

  exporting::DiskView view() const {
    // Both callbacks hold a pointer to this disk, so it must outlive the view. A temporary
    // FakeDisk{} in a call's arguments lasts until that call has returned, which is enough.
    return {[this](const std::string& path) {
              looked_at.push_back(path);
              for (const auto& [folder, names] : folders) {
                for (const std::string& name : names) {
                  // Either separator is accepted, so one disk serves both path styles. Only names
                  // inside listed folders exist; asking for a folder itself gives false.
                  if (folder + "/" + name == path || folder + "\\" + name == path) return true;
                }
              }
              return false;
            },
            [this](const std::string& folder) -> std::optional<std::vector<std::string>> {
              auto found = folders.find(folder);
              // An absent folder gives no list at all, which the planner can tell from a folder
              // that is there but empty.
              if (found == folders.end()) return std::nullopt;
              return found->second;
            }};
  }
};

// One tile as "name x,y wxh".
std::vector<std::string> tiles_of(const exporting::PlannedImage& image) {
  std::vector<std::string> out;
  for (const auto& tile : image.tiles) {
    const doc::Cell& c = tile.cell;
    // The casts to int lose nothing, as the cell boxes are whole pixels after rounding.
    out.push_back(tile.file_name + " " + std::to_string(int(c.x)) + "," + std::to_string(int(c.y)) +
                  " " + std::to_string(int(c.width)) + "x" + std::to_string(int(c.height)) +
                  (tile.on_disk ? " on disk" : ""));
  }
  return out;
}

// The source is an index into the case's sources, not into the planned images. The two differ once
// an image without lines is left out of the plan.
struct Expected {
  std::size_t source;
  std::string folder;
  std::vector<std::string> tiles;
  int empty_cells = 0;
  std::vector<std::string> other_tiles = {};
};

struct PlanCase {
  const char* name;
  std::vector<PlanSource> sources;
  std::string output;
  PathStyle style;
  FakeDisk disk;
  std::vector<Expected> images;
};

TEST(ExportPlan, NamesBoxesFoldersAndWhatIsOnDisk) {
  // In the first case 10.5 rounds to 10 and 12.5 to 12. The row boundaries are then 0, 10, 10 and
  // 23, so row 1 is empty in both columns: 2 empty cells, and the last row keeps index 2. In the
  // Windows case 0.4 rounds to 0, which empties row 0 and leaves the only tile at index 1. In the
  // last case the other tiles come in text order, so 12_0 stands before 7_3, and names that do not
  // fit the pattern are left out.
  const std::vector<PlanCase> cases = {
      {"halves to even; a coincident pair leaves an empty row whose neighbours keep their index",
       {{"/d/scan.png",
         {horizontal(10.5, 37), vertical(12.5, 23), horizontal(10.5, 37)},
         ImageSize{37, 23}}},
       "",
       PathStyle::posix,
       {},
       {{0,
         "/d/split_results_scan",
         {"scan_split_0_0.png 0,0 12x10", "scan_split_0_1.png 12,0 25x10",
          "scan_split_2_0.png 0,10 12x13", "scan_split_2_1.png 12,10 25x13"},
         2}}},
      {"images without lines take no folder; same stems get _2 and _3 under the output folder",
       {{"/a/photo.png", {}, ImageSize{8, 8}},
        {"/a/photo.jpg", {vertical(4, 8)}, ImageSize{8, 8}},
        {"/b/photo.png", {horizontal(2, 6)}, ImageSize{6, 4}},
        {"/a/photo.gif", {vertical(3, 5)}, ImageSize{6, 5}}},
       " /out ",
       PathStyle::posix,
       {},
       {{1,
         "/out/split_results_photo",
         {"photo_split_0_0.png 0,0 4x8", "photo_split_0_1.png 4,0 4x8"}},
        {2,
         "/out/split_results_photo_2",
         {"photo_split_0_0.png 0,0 6x2", "photo_split_1_0.png 0,2 6x2"}},
        {3,
         "/out/split_results_photo_3",
         {"photo_split_0_0.png 0,0 3x5", "photo_split_0_1.png 3,0 3x5"}}}},
      {"a line on the far edge leaves an empty column; letter case folds under Windows",
       {{"C:\\p\\Scan.png", {vertical(10, 4)}, ImageSize{10, 4}},
        {"C:\\P\\scan.jpg", {horizontal(0.4, 5)}, ImageSize{5, 3}}},
       "",
       PathStyle::windows,
       {},
       {{0, "C:\\p\\split_results_Scan", {"Scan_split_0_0.png 0,0 10x4"}, 1},
        {1, "C:\\P\\split_results_scan_2", {"scan_split_1_0.png 0,0 5x3"}, 1}}},
      {"tiles already there, and other tiles of the same pattern listed apart",
       {{"/d/k.png", {horizontal(5, 10)}, ImageSize{10, 10}}},
       "",
       PathStyle::posix,
       {{{"/d/split_results_k",
          {"k_split_0_0.png", "k_split_7_3.png", "k_split_x_1.png", "k_split_1_0.png.tmp",
           "other.png", "k_split_12_0.png", "kk_split_0_0.png", "k_split_1.png"}}}},
       {{0,
         "/d/split_results_k",
         {"k_split_0_0.png 0,0 10x5 on disk", "k_split_1_0.png 0,5 10x5"},
         0,
         {"k_split_12_0.png", "k_split_7_3.png"}}}},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ExportPlan plan =
        exporting::plan_export(c.sources, {c.output, c.style}, nullptr, c.disk.view());
    ASSERT_EQ(plan.images.size(), c.images.size());
    // Both sums are built up over the images, to be compared below with the plan's own totals.
    int empty = 0;
    int on_disk = 0;
    for (std::size_t k = 0; k < plan.images.size(); ++k) {
      const auto& image = plan.images[k];
      const Expected& expected = c.images[k];
      EXPECT_EQ(image.source, expected.source);
      // Goes through the source index, so an image skipped earlier in the list does not shift the
      // comparison.
      EXPECT_EQ(image.image_path, c.sources[expected.source].path);
      EXPECT_EQ(image.result_folder, expected.folder);
      EXPECT_EQ(tiles_of(image), expected.tiles);
      EXPECT_EQ(image.empty_cells, expected.empty_cells);
      EXPECT_EQ(image.other_tiles, expected.other_tiles);
      EXPECT_FALSE(image.failure);
      empty += expected.empty_cells;
      for (const auto& tile : image.tiles) on_disk += tile.on_disk ? 1 : 0;
    }
    EXPECT_EQ(plan.empty_cells, empty);
    EXPECT_EQ(plan.tiles_on_disk, on_disk);
    // The location is the trimmed output text, and stays empty when tiles go beside their images.
    EXPECT_EQ(plan.location, std::string(c.output == " /out " ? "/out" : ""));
  }
}

TEST(ExportPlan, AFolderThatIsNotThereNeedsNoLookAtItsTileNames) {
  FakeDisk disk;
  const ExportPlan plan =
      exporting::plan_export({{"/d/a.png", {horizontal(1, 4), vertical(1, 4)}, ImageSize{4, 4}}},
                             {"", PathStyle::posix}, nullptr, disk.view());
  EXPECT_EQ(plan.tile_count(), 4);
  // The missing folder listing already settles that none of the four tiles exists, so asking for
  // each path would be wasted work.
  EXPECT_TRUE(disk.looked_at.empty());
}

TEST(ExportPlan, UnknownSizesComeFromTheReaderAndItsFailureMarksThatImageAlone) {
  std::vector<std::string> asked;
  // Logs each request and throws for one path, which shows both who is asked and what a failure
  // does to the neighbours.
  const auto read_size = [&asked](const std::string& path) {
    asked.push_back(path);
    if (path == "/d/bad.png") {
      throw exporting::LoadError("bad header", base::FailureCause::corrupt);
    }
    return ImageSize{6, 4};
  };
  const ExportPlan plan =
      exporting::plan_export({{"/d/known.png", {vertical(5, 9)}, ImageSize{10, 9}},
                              {"/d/header.png", {vertical(3, 4)}, std::nullopt},
                              {"/d/bad.png", {vertical(3, 4)}, std::nullopt},
                              {"/d/none.png", {}, std::nullopt}},
                             {"", PathStyle::posix}, read_size, FakeDisk{}.view());
  // known.png brings its size and none.png has no lines to cut, so neither is read. The latter is
  // missing from the plan as well, which leaves three images of four.
  EXPECT_EQ(asked, (std::vector<std::string>{"/d/header.png", "/d/bad.png"}));
  ASSERT_EQ(plan.images.size(), 3u);
  EXPECT_EQ(plan.images[1].size, (ImageSize{6, 4}));
  EXPECT_EQ(tiles_of(plan.images[1]), (std::vector<std::string>{"header_split_0_0.png 0,0 3x4",
                                                                "header_split_0_1.png 3,0 3x4"}));
  // Fatal, because the next lines read through the optional.
  ASSERT_TRUE(plan.images[2].failure);
  EXPECT_EQ(plan.images[2].failure->reason, "bad header");
  EXPECT_EQ(plan.images[2].failure->cause, base::FailureCause::corrupt);
  // The failed image stays in the plan with its result folder but without tiles, so the caller can
  // still name it.
  EXPECT_TRUE(plan.images[2].tiles.empty());
  EXPECT_EQ(plan.images[2].result_folder, "/d/split_results_bad");

  // Without a reader an unknown size fails that image with a reason.
  const ExportPlan blind =
      exporting::plan_export({{"/d/x.png", {vertical(1, 2)}, std::nullopt}}, {"", PathStyle::posix},
                             nullptr, FakeDisk{}.view());
  ASSERT_TRUE(blind.images[0].failure);
  EXPECT_FALSE(blind.images[0].failure->reason.empty());
}

TEST(ExportPlan, TileNamesAreTheStemThenTwoDecimalNumbers) {
  // The whole name has to match: the exact stem, then two runs of digits, then a lower-case .png.
  // An empty number, a sign, a third number, a longer stem or a further extension each rule it
  // out, while 12 shows that a number may have several digits.
  const std::vector<std::pair<const char*, bool>> names = {
      {"a.b_split_0_12.png", true},     {"a.b_split_3_4.png", true},
      {"a.b_split__4.png", false},      {"a.b_split_3_.png", false},
      {"a.b_split_3_4.PNG", false},     {"a.b_split_3_4_5.png", false},
      {"xa.b_split_3_4.png", false},    {"a.b_split_-1_4.png", false},
      {"a.b_split_3_4.png.tmp", false},
  };
  for (const auto& [name, match] : names)
    EXPECT_EQ(exporting::is_tile_name(name, "a.b"), match) << name;
}

}  // namespace
