// The checks an export makes before it writes: the output folder, sizes and same-name folders of
// the plan, and which images are still as the last export wrote them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "export/export_ledger.h"
#include "export/output_check.h"
#include "export/plan.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using doc::SplitLine;

// Both helpers make a line across the whole image, with the shared coordinate at both ends; only
// that position matters to the cuts.
SplitLine horizontal(double y, int width) { return {0, y, double(width), y, "#FF0000", 2}; }
SplitLine vertical(double x, int height) { return {x, 0, x, double(height), "#FF0000", 2}; }

// Reports that no path exists and no folder can be listed, so a plan made with it does not depend
// on the machine running the test. The empty optional means an absent folder, which differs from
// an empty list.
const exporting::DiskView kNoDisk{
    [](const std::string&) { return false; },
    [](const std::string&) { return std::optional<std::vector<std::string>>(); }};

TEST(ExportChecks, TheOutputFolderIsMadeOrItsFaultNamed) {
  testing_support::TempDir dir;
  const fs::path root = dir.path();
  // The temporary stream closes at the end of the statement, so the file is complete before any
  // check looks at it.
  std::ofstream(root / "file") << "x";
  struct Case {
    fs::path path;
    const char* reason;  // none: usable
  };
  // The first path lacks its parent too, so both levels have to be made. The last two meet the
  // plain file in different places: as the folder itself, and as a parent on the way to it.
  for (const Case& c :
       {Case{root / "new" / "deeper", nullptr}, Case{root, nullptr},
        Case{root / "file", "File exists"}, Case{root / "file" / "below", "Not a directory"}}) {
    SCOPED_TRACE(c.path.string());
    const std::optional<exporting::PlanFailure> failure =
        exporting::check_output_folder(c.path.string());
    if (c.reason == nullptr) {
      // The message is evaluated only when the expectation fails, that is when failure holds a
      // value, so reading its reason is valid here.
      EXPECT_FALSE(failure) << failure->reason;
      EXPECT_TRUE(fs::is_directory(c.path));
    } else {
      ASSERT_TRUE(failure);
      EXPECT_EQ(failure->reason, c.reason);
    }
  }
  // The probe leaves nothing behind.
  EXPECT_TRUE(fs::is_empty(root / "new" / "deeper"));
}

TEST(ExportChecks, ThePlanNamesTileSizesAndTheImageAFolderWasTakenFrom) {
  const std::vector<exporting::PlanSource> sources = {
      {"/p/photo.png", {horizontal(100, 400), vertical(100, 300)}, exporting::ImageSize{400, 300}},
      {"/p/photo.jpg", {horizontal(150, 400)}, exporting::ImageSize{400, 300}},
      {"/p/other.png", {vertical(200, 300)}, exporting::ImageSize{400, 300}},
  };
  const exporting::ExportPlan plan =
      exporting::plan_export(sources, {"", base::PathStyle::posix}, nullptr, kNoDisk);
  ASSERT_EQ(plan.images.size(), 3u);
  struct Expected {
    exporting::ImageSize smallest, largest;
    std::string same_name_as;
  };
  // The first image has rows of 100 and 200 and columns of 100 and 300, hence 100x100 up to
  // 300x200. The other two are cut in half, so smallest and largest agree. Only photo.jpg shares
  // both stem and folder with an earlier image.
  const std::vector<Expected> expected = {{{100, 100}, {300, 200}, ""},
                                          {{400, 150}, {400, 150}, "photo.png"},
                                          {{200, 300}, {200, 300}, ""}};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(plan.images[i].file_name);
    const exporting::TileSizes sizes = exporting::tile_sizes(plan.images[i]);
    EXPECT_EQ(sizes.smallest, expected[i].smallest);
    EXPECT_EQ(sizes.largest, expected[i].largest);
    EXPECT_EQ(plan.images[i].same_name_as, expected[i].same_name_as);
  }
  EXPECT_EQ(plan.images[1].result_folder, "/p/split_results_photo_2");
}

TEST(ExportChecks, AnImageIsUnchangedOnlyWithItsLinesAndItsTilesAsWritten) {
  testing_support::TempDir dir;
  const fs::path root = dir.path();
  const std::vector<SplitLine> lines = {horizontal(10, 40)};
  // Plans one 40x30 image and returns a copy of its entry, since the plan holding it is a
  // temporary.
  auto plan_of = [&](const std::vector<SplitLine>& cut) {
    return exporting::plan_export({{(root / "a.png").string(), cut, exporting::ImageSize{40, 30}}},
                                  {""})
        .images.at(0);
  };
  const exporting::PlannedImage image = plan_of(lines);
  fs::create_directories(image.result_folder);
  // The files hold plain text, not image data; what counts for the ledger here is that they are
  // the same files' contents as at record().
  for (const auto& tile : image.tiles) {
    std::ofstream(fs::path(image.result_folder) / tile.file_name) << "tile";
  }
  exporting::ExportLedger ledger;
  EXPECT_FALSE(ledger.unchanged(image, lines)) << "never exported";
  ledger.record(image, lines);
  EXPECT_TRUE(ledger.unchanged(image, lines));
  std::vector<SplitLine> recoloured = lines;
  recoloured[0].color = "#00FF00";
  EXPECT_TRUE(ledger.unchanged(image, recoloured)) << "colour does not cut";
  // One pixel lower gives the same two tile names, and both files still exist, so the answer has
  // to come from the changed cut and not from the disk.
  const std::vector<SplitLine> moved = {horizontal(11, 40)};
  EXPECT_FALSE(ledger.unchanged(plan_of(moved), moved));

  // A tile rewritten with other bytes, or gone, is no longer what was written.
  const fs::path first = fs::path(image.result_folder) / image.tiles[0].file_name;
  std::ofstream(first) << "other tile";
  EXPECT_FALSE(ledger.unchanged(image, lines));
  // Recording again takes the tiles as they are now for the new reference, so the earlier mismatch
  // does not stick. The removal below is then judged on its own.
  ledger.record(image, lines);
  EXPECT_TRUE(ledger.unchanged(image, lines));
  fs::remove(first);
  EXPECT_FALSE(ledger.unchanged(image, lines));
}

}  // namespace
