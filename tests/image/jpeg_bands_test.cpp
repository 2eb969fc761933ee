// Baseline JPEGs decoded in bands of MCU rows: the rows are libjpeg's own for the whole file at
// every scale, and every file the bands cannot carry over exactly is left to the whole decode.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "image/jpeg_bands.h"
#include "image_support.h"
#include "jpeg_fixtures.h"

namespace image_test {
namespace {

using img::detail::JpegBandPlan;

std::optional<std::vector<std::uint8_t>> in_bands(const std::string& bytes, int scale, int width,
                                                  int height, int components, JpegBandPlan plan) {
  std::vector<std::uint8_t> pixels;
  const bool decoded = img::detail::decode_jpeg_in_bands(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), scale,
      (width + scale - 1) / scale, (height + scale - 1) / scale, components,
      [&] {
        pixels.assign(std::size_t((width + scale - 1) / scale) *
                          std::size_t((height + scale - 1) / scale) * std::size_t(components),
                      0);
        return pixels.data();
      },
      plan);
  if (!decoded) return std::nullopt;
  return pixels;
}

TEST(JpegBands, RowsAreLibjpegsOwnForTheWholeFileAtEveryScale) {
  struct Case {
    const char* name;
    JpegRecipe recipe;
  };
  const Case cases[] = {
      {"4:4:4, the standard tables", {.width = 301, .height = 203}},
      {"4:2:0, tables made for noise",
       {.width = 333, .height = 250, .luma_h = 2, .luma_v = 2, .optimize = true, .noise = true}},
      {"4:2:2", {.width = 250, .height = 170, .luma_h = 2, .optimize = true}},
      {"luma halved across, chroma down", {.width = 190, .height = 260, .luma_v = 2}},
      {"4:1:1", {.width = 410, .height = 96, .luma_h = 4}},
      {"chroma sampled above luma", {.width = 150, .height = 150, .chroma_h = 2, .chroma_v = 2}},
      {"grey", {.width = 517, .height = 133, .grey = true, .optimize = true}},
      {"stored as RGB", {.width = 123, .height = 181, .stored = JCS_RGB}},
      {"one MCU wide", {.width = 7, .height = 300}},
      {"one MCU row", {.width = 900, .height = 16, .luma_h = 2, .luma_v = 2}},
      {"low quality", {.width = 640, .height = 64, .optimize = true, .quality = 20}},
  };
  const JpegBandPlan plans[] = {{1, 3}, {7, 5}, {16, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegRecipe recipe = c.recipe;
    recipe.progressive = false;
    const std::string bytes = encode(recipe);
    const int components = recipe.grey ? 1 : 3;
    for (const JpegBandPlan& plan : plans) {
      for (int scale : {1, 2, 4, 8}) {
        SCOPED_TRACE(testing::Message()
                     << plan.readers << " readers, " << plan.bands << " bands, 1/" << scale);
        const auto bands = in_bands(bytes, scale, recipe.width, recipe.height, components, plan);
        ASSERT_TRUE(bands);
        EXPECT_TRUE(*bands == whole_decode(bytes, scale));
      }
    }
  }
}

TEST(JpegBands, FilesTheBandsCannotCarryOverAreLeftToTheWholeDecode) {
  const JpegBandPlan plan{5, 4};
  const JpegRecipe kinds[] = {
      {.width = 200, .height = 120},  // progressive
      {.width = 200, .height = 120, .progressive = false, .restart_rows = 2},
  };
  for (const JpegRecipe& recipe : kinds) {
    EXPECT_FALSE(in_bands(encode(recipe), 1, recipe.width, recipe.height, 3, plan));
  }
  const JpegRecipe recipe{.width = 240, .height = 160, .progressive = false, .noise = true};
  const std::string good = encode(recipe);
  // A decode stopped ends without its rows.
  const std::atomic<bool> stopped{true};
  std::vector<std::uint8_t> rows(std::size_t(240) * 160 * 3);
  EXPECT_FALSE(img::detail::decode_jpeg_in_bands(
      reinterpret_cast<const std::uint8_t*>(good.data()), good.size(), 1, 240, 160, 3,
      [&] { return rows.data(); }, plan, &stopped));
  // The size libjpeg gives must be the one asked for.
  EXPECT_FALSE(in_bands(good, 1, recipe.width + 1, recipe.height, 3, plan));
  EXPECT_FALSE(in_bands(good, 1, recipe.width, recipe.height, 1, plan));
  // Cut short, with an end marker after the cut; data after the last MCU.
  for (const std::size_t keep : {good.size() / 2, good.size() - 40, std::size_t(700)}) {
    SCOPED_TRACE(keep);
    EXPECT_FALSE(in_bands(good.substr(0, keep) + "\xFF\xD9", 1, 240, 160, 3, plan));
  }
  EXPECT_FALSE(
      in_bands(good.substr(0, good.size() - 2) + "\x12\x34\xFF\xD9", 1, 240, 160, 3, plan));
  // Damage inside the scan: where libjpeg's whole decode complains, the bands are refused; where
  // the damage still reads as a whole scan, the bands give the same rows as that decode.
  unsigned state = 99;
  int refused = 0;
  for (int round = 0; round < 40; ++round) {
    const std::string damaged = damaged_copy(good, round, state, 700);
    SCOPED_TRACE(round);
    const auto bands = in_bands(damaged, 1, 240, 160, 3, plan);
    if (whole_decode_complains(damaged)) {
      EXPECT_FALSE(bands);
    } else if (bands) {
      EXPECT_TRUE(*bands == whole_decode(damaged));
    }
    refused += bands ? 0 : 1;
  }
  EXPECT_GT(refused, 20);
}

TEST_F(ImageLayer, JpegsInBandsOpenAndShowFirstAsLibjpegDecodesThem) {
  // Enough scan data for the bands, and the progressive file's scans, to be worth their threads.
  struct Case {
    const char* name;
    JpegRecipe recipe;
  };
  const Case cases[] = {
      {"baseline.jpg",
       {.width = 700,
        .height = 560,
        .progressive = false,
        .luma_h = 2,
        .luma_v = 2,
        .noise = true,
        .quality = 95}},
      {"progressive.jpg", {.width = 700, .height = 560, .luma_h = 2, .noise = true, .quality = 95}},
      // Its first view is made from the DC coefficients alone.
      {"baseline 4:4:4.jpg",
       {.width = 700, .height = 560, .progressive = false, .noise = true, .quality = 95}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = encode(c.recipe);
    ASSERT_GT(bytes.size(), 300u * 1024);
    const std::string path = dir_ / c.name;
    write_bytes(path, bytes);
    const img::Image image = img::open_image(path);
    ASSERT_EQ(image.vips().bands(), 3);
    EXPECT_TRUE(bytes_of(image.vips()) == whole_decode(bytes));
    // The first view is what the library's own reduced decode gives (its sides rounded down).
    const std::optional<img::FirstView> first = img::open_first_view(path, 60, 48);
    ASSERT_TRUE(first);
    const VImage reduced =
        VImage::jpegload(path.c_str(), VImage::option()->set("shrink", 8)).copy_memory();
    EXPECT_EQ(first->view.vips().width(), reduced.width());
    EXPECT_EQ(first->view.vips().height(), reduced.height());
    EXPECT_TRUE(bytes_of(first->view.vips()) == bytes_of(reduced));
  }
}

}  // namespace
}  // namespace image_test
