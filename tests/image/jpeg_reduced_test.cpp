// Baseline JPEGs at a quarter or an eighth of their size from the coefficients their scan's
// readers keep: the pixels are libjpeg's own reduced decode, and every file of another kind, or
// whose scan is in doubt, is left to the other decodes.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "image/jpeg_reduced.h"
#include "image_support.h"
#include "jpeg_fixtures.h"

namespace image_test {
namespace {

std::optional<std::vector<std::uint8_t>> reduced(const std::string& bytes, int scale, int width,
                                                 int height, int components, int readers,
                                                 const std::atomic<bool>* stop = nullptr) {
  std::vector<std::uint8_t> pixels;
  const bool decoded = img::detail::decode_jpeg_reduced(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), scale, width, height,
      components,
      [&] {
        pixels.assign(std::size_t(width) * std::size_t(height) * std::size_t(components), 0);
        return pixels.data();
      },
      readers, stop);
  if (!decoded) return std::nullopt;
  return pixels;
}

// The first width x height pixels of rows `stride` pixels wide.
std::vector<std::uint8_t> cut(const std::vector<std::uint8_t>& pixels, int stride, int width,
                              int height, int components) {
  std::vector<std::uint8_t> out;
  for (int y = 0; y < height; ++y) {
    const auto row = pixels.begin() + std::ptrdiff_t(y) * stride * components;
    out.insert(out.end(), row, row + std::ptrdiff_t(width) * components);
  }
  return out;
}

TEST(JpegReduced, PixelsAreLibjpegsReducedDecodeForEverySamplingItTakes) {
  struct Case {
    const char* name;
    JpegRecipe recipe;
    bool at_a_quarter;  // else only at an eighth
  };
  const Case cases[] = {
      {"4:4:4, the standard tables", {.width = 301, .height = 203}, true},
      {"4:4:4, noise, tables made for it",
       {.width = 333, .height = 250, .optimize = true, .noise = true, .quality = 98},
       true},
      {"grey", {.width = 517, .height = 133, .grey = true, .optimize = true}, true},
      {"stored as RGB", {.width = 123, .height = 181, .stored = JCS_RGB}, true},
      {"narrower than a block", {.width = 7, .height = 300}, true},
      {"low quality", {.width = 640, .height = 64, .optimize = true, .quality = 20}, true},
      // At a quarter libjpeg doubles these chroma pixels across with its triangle filter, or
      // repeats them where a row has two.
      {"4:2:2", {.width = 250, .height = 170, .luma_h = 2, .optimize = true}, true},
      {"one MCU row", {.width = 900, .height = 16, .luma_h = 2}, true},
      {"4:2:2, three chroma pixels a row", {.width = 20, .height = 40, .luma_h = 2}, true},
      {"4:2:2, two chroma pixels a row", {.width = 12, .height = 40, .luma_h = 2}, true},
      // And upsamples these down, or by four.
      {"4:4:0", {.width = 190, .height = 260, .luma_v = 2}, false},
      {"4:1:1", {.width = 410, .height = 96, .luma_h = 4}, false},
      // libjpeg reduces these chroma blocks to 2x2 pixels at an eighth, and to 4x4 at a
      // quarter, from their AC coefficients.
      {"4:2:0", {.width = 333, .height = 250, .luma_h = 2, .luma_v = 2}, true},
      {"4:2:0, noise",
       {.width = 419, .height = 277, .luma_h = 2, .luma_v = 2, .noise = true, .quality = 97},
       true},
      {"4:2:0, low quality",
       {.width = 250, .height = 98, .luma_h = 2, .luma_v = 2, .optimize = true, .quality = 15},
       true},
      {"luma 4x2", {.width = 300, .height = 100, .luma_h = 4, .luma_v = 2, .quality = 60}, true},
      // And these luma blocks.
      {"chroma sampled above luma",
       {.width = 150, .height = 150, .chroma_h = 2, .chroma_v = 2},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegRecipe recipe = c.recipe;
    recipe.progressive = false;
    const std::string bytes = encode(recipe);
    const int components = recipe.grey ? 1 : 3;
    for (const int scale : {4, 8}) {
      const int up_w = (recipe.width + scale - 1) / scale;
      const int up_h = (recipe.height + scale - 1) / scale;
      const std::vector<std::uint8_t> expected = whole_decode(bytes, scale);
      for (const int readers : {1, 3, 16}) {
        SCOPED_TRACE(testing::Message() << "1/" << scale << ", " << readers << " readers");
        const auto rounded_up = reduced(bytes, scale, up_w, up_h, components, readers);
        ASSERT_EQ(bool(rounded_up), scale == 8 || c.at_a_quarter);
        if (!rounded_up) continue;
        EXPECT_TRUE(*rounded_up == expected);
        const int down_w = recipe.width / scale, down_h = recipe.height / scale;
        if (down_w < 1 || down_h < 1) continue;
        const auto rounded_down = reduced(bytes, scale, down_w, down_h, components, readers);
        ASSERT_TRUE(rounded_down);
        EXPECT_TRUE(*rounded_down == cut(expected, up_w, down_w, down_h, components));
      }
    }
  }
}

TEST(JpegReduced, FilesInDoubtOrOfOtherKindsAreLeftToTheOtherDecodes) {
  const JpegRecipe kinds[] = {
      {.width = 200, .height = 120},  // progressive
      {.width = 200, .height = 120, .progressive = false, .restart_rows = 2},
  };
  for (const JpegRecipe& recipe : kinds) {
    EXPECT_FALSE(reduced(encode(recipe), 8, 25, 15, 3, 4));
  }
  const JpegRecipe recipe{.width = 240, .height = 160, .progressive = false, .noise = true};
  const std::string good = encode(recipe);
  ASSERT_TRUE(reduced(good, 8, 30, 20, 3, 4));
  // A decode stopped ends without its pixels.
  const std::atomic<bool> stopped{true};
  EXPECT_FALSE(reduced(good, 8, 30, 20, 3, 4, &stopped));
  // The size and the components must be libjpeg's.
  EXPECT_FALSE(reduced(good, 8, 31, 20, 3, 4));
  EXPECT_FALSE(reduced(good, 8, 30, 20, 1, 4));
  EXPECT_FALSE(reduced(good, 2, 120, 80, 3, 4));
  // Cut short, with an end marker after the cut; data after the last MCU.
  for (const std::size_t keep : {good.size() / 2, good.size() - 40, std::size_t(700)}) {
    SCOPED_TRACE(keep);
    EXPECT_FALSE(reduced(good.substr(0, keep) + "\xFF\xD9", 8, 30, 20, 3, 4));
  }
  EXPECT_FALSE(reduced(good.substr(0, good.size() - 2) + "\x12\x34\xFF\xD9", 8, 30, 20, 3, 4));
  // Damage inside the scan: where libjpeg's decode complains, the file is refused; where the
  // damage still reads as a whole scan, the pixels are those libjpeg gives (also where a run
  // goes past a block's end, which libjpeg passes over).
  const JpegRecipe damaged_kinds[] = {
      recipe,
      {.width = 240, .height = 160, .progressive = false, .luma_h = 2, .luma_v = 2, .noise = true}};
  for (const auto& [kind, scale] :
       {std::pair{damaged_kinds[0], 8}, std::pair{damaged_kinds[1], 8},
        std::pair{damaged_kinds[0], 4}, std::pair{damaged_kinds[1], 4}}) {
    SCOPED_TRACE(testing::Message() << "1/" << scale << (kind.luma_h == 2 ? ", 4:2:0" : ""));
    const std::string intact = encode(kind);
    unsigned state = 7;
    int refused = 0, same = 0;
    for (int round = 0; round < 60; ++round) {
      const std::string damaged = damaged_copy(intact, round, state, 700);
      SCOPED_TRACE(round);
      const auto pixels = reduced(damaged, scale, 240 / scale, 160 / scale, 3, 4);
      if (whole_decode_complains(damaged)) {
        EXPECT_FALSE(pixels);
      } else if (pixels) {
        EXPECT_TRUE(*pixels == whole_decode(damaged, scale));
        ++same;
      }
      refused += pixels ? 0 : 1;
    }
    EXPECT_GT(refused, 30);
    EXPECT_GT(same, 0);
  }
}

TEST_F(ImageLayer, ReducedDecodesAreTheLoadersOwnShrinkOnLoad) {
  // libvips's loader sets libjpeg up as it will: its upsampling, its colour conversion.
  const JpegRecipe kinds[] = {
      {.width = 410, .height = 230, .progressive = false, .noise = true},
      {.width = 410, .height = 230, .progressive = false, .luma_h = 2, .luma_v = 2, .noise = true},
      {.width = 410, .height = 230, .progressive = false, .luma_h = 2, .noise = true},
  };
  for (const JpegRecipe& kind : kinds) {
    SCOPED_TRACE(testing::Message() << kind.luma_h << "x" << kind.luma_v << " luma");
    const std::string bytes = encode(kind);
    const std::string path = dir_ / "photo.jpg";
    write_bytes(path, bytes);
    for (const int scale : {4, 8}) {
      const VImage loaded =
          VImage::jpegload(path.c_str(), VImage::option()->set("shrink", scale)).copy_memory();
      const auto pixels = reduced(bytes, scale, loaded.width(), loaded.height(), loaded.bands(), 3);
      ASSERT_TRUE(pixels);
      EXPECT_TRUE(*pixels == bytes_of(loaded)) << "1/" << scale;
    }
  }
}

}  // namespace
}  // namespace image_test
