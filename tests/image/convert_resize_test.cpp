// Converting decoded pixels for the preview, and resampling them to an exact size.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "image/image.h"
#include "image/png_writer.h"
#include "image/vips_error.h"
#include "image_support.h"
#include "platform/atomic_file.h"

namespace image_test {
namespace {

// Feeds the RGBA conversion and the exact resize with small images, generated in memory or
// reopened from files in the fixture's folder, and checks the results by their bytes. The
// conversion comes first, with one known pixel for each pixel kind. The resize is then checked for
// size and format, and last for colour, where an 8-bit result goes through the same conversion
// before its bytes are read.
TEST_F(ImageLayer, PixelKindsConvertToRgba8) {
  std::string path_cmyk = dir_ / "cmyk.jpg";
  // No ink in the two left columns and full black ink in the two right ones, so pixel (1, 0) must
  // come out white and pixel (3, 0) nearly black.
  flat(4, 4, {0, 0, 0, 0}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_CMYK)
      .insert(flat(2, 4, {0, 0, 0, 255}), 2, 0)
      .jpegsave(path_cmyk.c_str(), VImage::option()->set("Q", 100));
  // Sixteen pixels hold at most sixteen colours, so they fit a palette without loss and can be
  // compared exactly.
  VImage palette_source = pattern(8, 2, 3);
  std::string path_palette = dir_ / "palette.png";
  palette_source.pngsave(path_palette.c_str(), VImage::option()->set("palette", true));

  struct Case {
    const char* name;
    img::Image image;
    // Expected RGBA of pixel (1, 0), and a tolerance.
    std::vector<int> first;
    int tolerance;
  } cases[] = {
      {"grey",
       img::Image(pattern(2, 2, 1, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W)),
       {44, 44, 44, 255},
       0},
      {"grey+alpha",
       img::Image(pattern(2, 2, 2, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W)),
       {44, 44, 44, 97},
       0},
      {"rgb", img::Image(pattern(2, 2, 3)), {44, 97, 150, 255}, 0},
      {"rgba", img::Image(pattern(2, 2, 4)), {44, 97, 150, 203}, 0},
      {"rgb16",
       img::Image(pattern(2, 2, 3, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16)),
       {44, 97, 150, 255},
       0},
      {"grey16+alpha",
       img::Image(pattern(2, 2, 2, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_GREY16)),
       {44, 44, 44, 97},
       0},
      {"cmyk jpeg", img::open_image(path_cmyk), {255, 255, 255, 255}, 8},
      {"palette png", img::open_image(path_palette), {44, 97, 150, 255}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    img::Rgba8 rgba = img::to_rgba8(c.image);
    ASSERT_EQ(rgba.width, c.image.width());
    ASSERT_EQ(rgba.height, c.image.height());
    ASSERT_EQ(rgba.pixels.size(), std::size_t(rgba.width * rgba.height * 4));
    // Pixel (1, 0) starts at byte 4: four bytes a pixel, with the total size already settled
    // above.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(rgba.pixels[4 + k], c.first[k], c.tolerance) << k;
  }
  // The black half of the CMYK image, and full white at 16 bits.
  img::Rgba8 cmyk = img::to_rgba8(img::open_image(path_cmyk));
  EXPECT_LT(cmyk.pixels[3 * 4], 60);
  VImage white16 = flat(1, 1, {65535, 65535, 65535}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16);
  // A rounding such as (65535 + 128) / 256 gives 256, which would wrap to 0 in a byte.
  EXPECT_EQ(img::to_rgba8(img::Image(white16)).pixels,
            (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

TEST_F(ImageLayer, ResizeGivesExactlyTheAskedSize) {
  struct Case {
    int w, h, to_w, to_h, bands;
  } cases[] = {
      {5000, 3, 7, 1, 3}, {1, 4000, 1, 3, 3}, {901, 677, 333, 250, 3}, {100000, 2, 1, 2, 1},
      {3, 2, 1000, 7, 4}, {1, 1, 5, 5, 2},    {640, 480, 639, 481, 4}, {7, 9, 7, 9, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.to_w << "x" << c.to_h);
    img::Image source(pattern(c.w, c.h, c.bands, VIPS_FORMAT_UCHAR,
                              c.bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
    img::Image out = img::resize_exact(source, c.to_w, c.to_h);
    // A size worked out from a rounded scale could miss by a pixel, for instance at 640 to 639
    // beside 480 to 481.
    EXPECT_EQ(out.width(), c.to_w);
    EXPECT_EQ(out.height(), c.to_h);
    EXPECT_EQ(out.bands(), c.bands);
    EXPECT_EQ(out.vips().format(), VIPS_FORMAT_UCHAR);
  }
  img::Image small(pattern(4, 4, 3));
  EXPECT_THROW(img::resize_exact(small, 0, 4), img::Error);
  EXPECT_THROW(img::resize_exact(small, 4, -1), img::Error);
}

TEST_F(ImageLayer, ResizeKeepsFlatColourAndTransparentColourOut) {
  // Left half transparent red, right half opaque white: no red may bleed into the white.
  VImage halves = flat(50, 40, {255, 0, 0, 0})
                      .join(flat(50, 40, {255, 255, 255, 255}), VIPS_DIRECTION_HORIZONTAL);
  // Each of the 13 columns covers about 7.7 of the 100 source columns, so column 6 spans roughly
  // 46 to 54 and mixes both halves.
  img::Rgba8 rgba = img::to_rgba8(img::resize_exact(img::Image(halves), 13, 7));
  for (std::size_t i = 0; i < rgba.pixels.size(); i += 4) {
    if (rgba.pixels[i + 3] < 8) continue;
    // Green tells the halves apart, 0 in the red and 255 in the white; an average that ignored
    // alpha would give about 128 at the edge.
    EXPECT_GE(rgba.pixels[i + 1], 250) << "pixel " << i / 4;
  }
  VImage flat16 = flat(30, 30, {40000, 30000}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_GREY16);
  img::Image small = img::resize_exact(img::Image(flat16), 7, 11);
  EXPECT_EQ(small.vips().format(), VIPS_FORMAT_USHORT);
  // A flat image must stay flat at a partial alpha too, give or take the rounding of 16-bit
  // values.
  EXPECT_NEAR(small.vips().extract_band(0).min(), 40000, 2);
  EXPECT_NEAR(small.vips().extract_band(0).max(), 40000, 2);
  EXPECT_NEAR(small.vips().extract_band(1).min(), 30000, 2);
}

}  // namespace
}  // namespace image_test
