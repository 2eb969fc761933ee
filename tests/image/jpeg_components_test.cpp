// Progressive JPEGs decoded a component on each thread: the pixels are libjpeg's own for the
// whole file, and every file the split cannot carry over exactly is left to the whole decode.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "image/jpeg_components.h"
#include "image_support.h"
#include "jpeg_fixtures.h"

namespace image_test {
namespace {

// Gives the RGB pixels of the decode by component, or nothing when it refuses the file. The
// returned flag alone decides, so a buffer the callback may already have sized is dropped on
// refusal.
std::optional<std::vector<std::uint8_t>> by_component(const std::string& bytes, int width,
                                                      int height) {
  std::vector<std::uint8_t> rgb;
  const bool decoded = img::detail::decode_jpeg_by_component(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), width, height, [&] {
        // Three bytes a pixel: 61 x 37 needs 6771. The sides are widened before they are
        // multiplied, so the product is not formed in int.
        rgb.resize(std::size_t(width) * std::size_t(height) * 3);
        return rgb.data();
      });
  if (!decoded) return std::nullopt;
  return rgb;
}

// DC of two components together and of the third alone, with DC refinement.
const std::vector<Scan> kTwoDcTogether = {
    {{0, 1}, 0, 0, 0, 2}, {{2}, 0, 0, 0, 1},    {{0}, 1, 63, 0, 0},   {{1}, 1, 63, 0, 0},
    {{2}, 1, 63, 0, 0},   {{0, 1}, 0, 0, 2, 1}, {{0, 1}, 0, 0, 1, 0}, {{2}, 0, 0, 1, 0}};

TEST(JpegComponents, PixelsAreLibjpegsOwnForTheWholeFile) {
  struct Case {
    const char* name;
    JpegRecipe recipe;
  };
  // Sides that are no multiple of 8 leave partly filled edge blocks: 61 x 37 takes 8 by 5 blocks,
  // 517 x 5 takes 65 in a single row.
  const Case cases[] = {
      {"libjpeg's progression, odd sides", {.width = 61, .height = 37}},
      {"one block", {.width = 8, .height = 8}},
      {"one pixel", {.width = 1, .height = 1}},
      {"wide, one block row", {.width = 517, .height = 5}},
      {"separate DC scans, spectral bands", {.width = 130, .height = 67, .script = kSeparateDc}},
      {"two DC together, DC refined", {.width = 45, .height = 90, .script = kTwoDcTogether}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = encode(c.recipe);
    // Checked apart from the decode, so that a failure tells a file that did not split from one
    // whose components did not decode.
    ASSERT_TRUE(img::detail::jpeg_component_streams(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    const auto parts = by_component(bytes, c.recipe.width, c.recipe.height);
    // Must stop the test here, since the next line reads through the optional.
    ASSERT_TRUE(parts);
    EXPECT_TRUE(*parts == whole_decode(bytes));
  }
}

TEST(JpegComponents, FilesTheSplitCannotCarryOverAreLeftToTheWholeDecode) {
  struct Case {
    const char* name;
    JpegRecipe recipe;
    bool streams;  // whether the file still splits (the decode refuses it for another reason)
  };
  // The first component's AC is sent without its lowest bit and no later scan refines it: a
  // coefficient of 5 arrives as 2 and stands for 4.
  const std::vector<Scan> last_bit_missing = {
      {{0, 1, 2}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 1}, {{1}, 1, 63, 0, 0}, {{2}, 1, 63, 0, 0}};
  const Case cases[] = {
      {"baseline", {.progressive = false}, false},
      {"chroma halved", {.luma_h = 2, .luma_v = 2}, false},
      {"chroma halved across", {.luma_h = 2}, false},
      {"restart markers", {.restart_rows = 1}, false},
      {"a coefficient's last bit never sent", {.script = last_bit_missing}, false},
      {"stored as RGB", {.stored = JCS_RGB}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = encode(c.recipe);
    // The split and the decode are asked separately: the RGB file has streams, yet by_component
    // must still return nothing for it.
    EXPECT_EQ(img::detail::jpeg_component_streams(
                  reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size())
                  .has_value(),
              c.streams);
    EXPECT_FALSE(by_component(bytes, c.recipe.width, c.recipe.height));
  }
  // Cut short, with or without an end marker after the cut.
  const std::string good = encode({});
  for (const std::size_t keep : {good.size() / 2, good.size() - 40, std::size_t(300)}) {
    SCOPED_TRACE(keep);
    const std::string cut = good.substr(0, keep);
    EXPECT_FALSE(img::detail::jpeg_component_streams(
        reinterpret_cast<const std::uint8_t*>(cut.data()), cut.size()));
    // The two bytes added are an end marker. 61 x 37 is the default recipe's size, so a wrong size
    // cannot be the reason for the refusal.
    EXPECT_FALSE(by_component(cut + "\xFF\xD9", 61, 37));
  }
}

TEST_F(ImageLayer, ProgressiveFullSizeJpegOpensAsLibjpegDecodesIt) {
  const std::string bytes = encode({.width = 203, .height = 75});
  const std::string path = dir_ / "progressive.jpg";
  write_bytes(path, bytes);
  const img::Image image = img::open_image(path);
  EXPECT_EQ(image.vips().interpretation(), VIPS_INTERPRETATION_sRGB);
  // The reference holds three bytes a pixel, so the byte comparison below only makes sense with
  // three bands.
  ASSERT_EQ(image.vips().bands(), 3);
  EXPECT_TRUE(bytes_of(image.vips()) == whole_decode(bytes));
}

}  // namespace
}  // namespace image_test
