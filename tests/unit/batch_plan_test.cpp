/*
 * Follows the batch options from the command line to the plan a dry run prints. The plan suite
 * writes a bare image header into a temporary folder, passes it through run_batch and compares the
 * JSON's folder name and tiles with a table. The error suite stops at parse_batch_options and
 * looks for a fragment of the message. The last tests call batch_settings and batch_progress_text
 * directly, for the precedence of settings and the exact progress text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/batch.h"
#include "app/batch_options.h"
#include "base/json.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace app {
namespace {

/// The first bytes of a PNG of that size: all a dry run reads.
std::string png_header(std::uint32_t width, std::uint32_t height) {
  // The signature holds no zero byte, so the plain literal is taken whole; the pieces below
  // contain zeros and must pass their length.
  std::string bytes = "\x89PNG\r\n\x1a\n";
  // The length of the chunk's data, 13 in big-endian order, then its type. Without the explicit 8
  // the string would end at its first byte, which is zero.
  bytes += std::string("\0\0\0\x0dIHDR", 8);
  for (std::uint32_t value : {width, height}) {
    // PNG stores the most significant byte first: 300 becomes 00 00 01 2c.
    for (int shift = 24; shift >= 0; shift -= 8) bytes += char((value >> shift) & 0xff);
  }
  // Bit depth 8, colour type 2 (RGB), then compression, filter and interlace 0: with the eight
  // bytes of the size these make up the 13 announced.
  bytes += std::string("\x08\x02\0\0\0", 5);
  bytes += std::string(4, '\0');  // CRC, not checked by a header read
  return bytes;
}

// The name also becomes the suffix of the test's name, so it may hold only letters, digits and
// underscores.
struct PlanCase {
  const char* name;
  std::vector<std::string> args;   // before the image, a 300x200 "page.png"
  std::string folder;              // last component of the result folder
  std::vector<std::string> tiles;  // "name index x,y,w,h" in grid order
};

// Found by googletest through the argument's namespace; failures then show the case's name instead
// of a dump of its bytes.
void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.name; }

class BatchPlanTest : public ::testing::TestWithParam<PlanCase> {};

TEST_P(BatchPlanTest, EachExportOptionShapesTheDryRunPlan) {
  const PlanCase& c = GetParam();
  testing_support::TempDir dir;
  const std::filesystem::path image = dir.path() / "page.png";
  testing_support::write_bytes(image, png_header(300, 200));
  std::vector<std::string> args = c.args;
  // "--out" has to stay last, because the path pushed next is its value.
  for (const char* word : {"--dry-run", "--json", "--out"}) args.push_back(word);
  args.push_back((dir.path() / "out").string());
  args.push_back(image.string());
  std::ostringstream out, err;
  // Stops here on failure, since there would be no plan to parse below.
  ASSERT_EQ(run_batch(args, out, err), 0) << err.str();
  const base::Json plan = base::parse_json(out.str());
  const base::Json& first = plan.at("images").as_array().at(0);
  // The parent is a temporary path, so only the last component is compared.
  EXPECT_EQ(std::filesystem::path(first.at("folder").as_string()).filename().string(), c.folder);
  std::vector<std::string> tiles;
  for (const base::Json& tile : first.at("tiles").as_array()) {
    auto number = [&](const char* key) {
      // Through an integer, because std::to_string of a double would give "150.000000" for 150.
      return std::to_string(static_cast<long long>(tile.at(key).as_number()));
    };
    tiles.push_back(tile.at("name").as_string() + " " + number("index") + " " + number("x") + "," +
                    number("y") + "," + number("w") + "," + number("h"));
  }
  // The comparison includes the order, which is that of the grid even where the indexes run
  // otherwise.
  EXPECT_EQ(tiles, c.tiles);
  // A dry run must not even create the output folder.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out"));
}

// In the manga case three columns of 300 pixels start at 0, 100 and 200 and are numbered 3, 2, 1,
// yet stay listed from left to right. An overlap of 10 widens each half only across the inner
// edge: 0 to 160 and 140 to 300. Ten vertical lines make eleven tiles, so padded numbers take two
// digits, 00 to 10.
INSTANTIATE_TEST_SUITE_P(
    Options, BatchPlanTest,
    ::testing::Values(
        PlanCase{"defaults",
                 {"--grid", "1x2"},
                 "split_results_page",
                 {"page_split_0_0.png 0 0,0,150,200", "page_split_0_1.png 1 150,0,150,200"}},
        PlanCase{"manga_order_from_one",
                 {"--grid", "1x3", "--name", "{stem}-{index}", "--order", "rows-rtl",
                  "--first-number", "1"},
                 "split_results_page",
                 {"page-3.png 3 0,0,100,200", "page-2.png 2 100,0,100,200",
                  "page-1.png 1 200,0,100,200"}},
        PlanCase{"columns_order",
                 {"--grid", "2x2", "--name", "{index}_{row}{column}", "--order", "columns"},
                 "split_results_page",
                 {"0_00.png 0 0,0,150,100", "2_01.png 2 150,0,150,100", "1_10.png 1 0,100,150,100",
                  "3_11.png 3 150,100,150,100"}},
        PlanCase{"padded_numbers",
                 {"--lines", "v:20,40,60,80,100,120,140,160,180,200", "--pad-numbers", "--name",
                  "{column}", "--format", "JPG"},
                 "split_results_page",
                 {"00.jpg 0 0,0,20,200", "01.jpg 1 20,0,20,200", "02.jpg 2 40,0,20,200",
                  "03.jpg 3 60,0,20,200", "04.jpg 4 80,0,20,200", "05.jpg 5 100,0,20,200",
                  "06.jpg 6 120,0,20,200", "07.jpg 7 140,0,20,200", "08.jpg 8 160,0,20,200",
                  "09.jpg 9 180,0,20,200", "10.jpg 10 200,0,100,200"}},
        PlanCase{"webp_with_overlap_and_folder",
                 {"--grid", "1x2", "--overlap", "10", "--format", "webp", "--lossless", "--folder",
                  "{stem}_tiles", "--name", "{x}_{y}_{w}x{h}"},
                 "page_tiles",
                 {"0_0_160x200.webp 0 0,0,160,200", "140_0_160x200.webp 1 140,0,160,200"}},
        PlanCase{"padding_in_the_pattern",
                 {"--tile", "300x100", "--name", "r{row:03}", "--skip-blank=3", "--trim=3",
                  "--manifest", "--quality", "75"},
                 "split_results_page",
                 {"r000.png 0 0,0,300,100", "r001.png 1 0,100,300,100"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The error is a fragment of the message. It must not be empty, as an empty string is found in any
// text, even when parsing succeeded.
struct BadCase {
  const char* name;
  std::vector<std::string> args;
  std::string error;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BatchSettingErrorTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BatchSettingErrorTest, IsAUsageErrorNamingTheOption) {
  const BadCase& c = GetParam();
  std::vector<std::string> args = {"--grid", "2x2", "a.png"};
  // The case's words go in front of a command that parses by itself, so the mistake can only come
  // from them.
  args.insert(args.begin(), c.args.begin(), c.args.end());
  const BatchParse parse = parse_batch_options(args);
  EXPECT_NE(parse.error.find(c.error), std::string::npos) << parse.error;
}

// Both tolerance flags fill the one tolerance field of the settings, so 4 and 5 clash, while the
// plan table above accepts 3 with 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchSettingErrorTest,
    ::testing::Values(BadCase{"format", {"--format", "gif"}, "--format takes png, jpeg or webp"},
                      BadCase{"quality_zero", {"--quality", "0"}, "--quality takes"},
                      BadCase{"quality_high", {"--quality=101"}, "--quality takes"},
                      BadCase{"overlap", {"--overlap", "1001"}, "--overlap takes"},
                      BadCase{"first_number", {"--first-number", "2"}, "--first-number takes"},
                      BadCase{"order", {"--order", "up"}, "--order takes"},
                      BadCase{"tolerance", {"--skip-blank=65"}, "--skip-blank takes"},
                      BadCase{"two_tolerances", {"--skip-blank=4", "--trim=5"}, "share one"},
                      BadCase{"flag_value", {"--lossless=yes"}, "takes no value"},
                      BadCase{"placeholder", {"--name", "{colour}"}, "--name: unknown"},
                      BadCase{"separator", {"--name", "a/{row}"}, "--name: a name cannot"},
                      BadCase{"folder", {"--folder", ""}, "--folder: the pattern is empty"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BatchSettingsTest, TheCommandLineOverridesTheProjectWhichOverridesTheDefaults) {
  exporting::ExportSettings defaults =
      batch_settings(parse_batch_options({"--grid", "2x2", "a.png"}).options);
  // With no export option given, nothing may differ from a default-constructed ExportSettings.
  EXPECT_EQ(defaults, exporting::ExportSettings{});

  base::Json project;
  project.set("format", "webp");
  project.set("quality", 40);
  project.set("trim", true);
  // Quality is set on both sides, 40 in the project and 70 here, and 70 must win. Format and trim
  // come from the project alone, skip-blank and its tolerance from the command line alone.
  const BatchOptions options =
      parse_batch_options({"--project", "p.isproj", "--quality", "70", "--skip-blank=12"}).options;
  exporting::ExportSettings expected;
  expected.format = exporting::TileFormat::webp;
  expected.quality = 70;
  expected.trim = true;
  expected.skip_blank = true;
  expected.tolerance = 12;
  EXPECT_EQ(batch_settings(options, project), expected);

  // An out-of-range value in a project is refused with an exception, not clamped or replaced by
  // the default.
  base::Json damaged;
  damaged.set("quality", 500);
  EXPECT_THROW(batch_settings(BatchOptions{}, damaged), base::JsonError);
}

TEST(BatchProgressTest, ABarOnATerminalAndOneLinePerImageOtherwise) {
  // The 12.4 seconds are shown as whole seconds, and the line ends with a newline because nothing
  // overwrites it.
  EXPECT_EQ(batch_progress_text(3, 10, "a.jpg", 12.4, false), "[3/10] a.jpg  (12 s left)\n");
  const std::string bar = batch_progress_text(5, 10, "b.jpg", 3, true);
  // Half of 30 cells is 15. The carriage return redraws over the previous bar, and the final
  // escape sequence erases what a longer one left behind.
  EXPECT_EQ(bar, "\r[###############...............] 5/10 b.jpg  3 s left\x1b[K");
  // The finished bar ends its line, so later output does not start on top of it.
  EXPECT_EQ(batch_progress_text(10, 10, "c.jpg", 0, true).back(), '\n');
}

}  // namespace
}  // namespace app
