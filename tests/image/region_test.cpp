// Parts of an image at a display size: the nearest-neighbour and Lanczos parts a zoomed preview
// shows, and the halved copies that keep small zooms of huge images cheap.

#include <gtest/gtest.h>

#include <vips/vips8>

#include "image/image.h"
#include "image/region.h"

namespace {

// Red = x, green = y, blue = x + y (each mod 256), opaque: every pixel tells where it is from.
img::Image pattern(int width, int height) {
  img::init("image_tests");
  vips::VImage xy = vips::VImage::xyz(width, height);
  vips::VImage x = xy.extract_band(0);
  vips::VImage y = xy.extract_band(1);
  vips::VImage rgb = (x % 256).bandjoin(y % 256).bandjoin((x + y) % 256).cast(VIPS_FORMAT_UCHAR);
  rgb = rgb.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  return img::Image(rgb.copy_memory());
}

const std::uint8_t* at(const img::Rgba8& pixels, int x, int y) {
  return pixels.pixels.data() + (std::size_t(y) * pixels.width + x) * 4;
}

TEST(NearestRegion, EachDisplayPixelShowsTheImagePixelItsLeftEdgeMapsTo) {
  const img::Image image = pattern(40, 30);
  struct Case {
    double scale_x, scale_y;
    int x, y, width, height;
  };
  for (const Case& c :
       {Case{8, 8, 0, 0, 50, 40}, Case{8, 8, 123, 77, 64, 48}, Case{2.5, 3.25, 7, 11, 60, 50},
        Case{1, 1, 5, 6, 20, 10}, Case{16, 16, 16 * 39, 16 * 29, 16, 16}}) {
    const img::Rgba8 part =
        img::nearest_region(image, c.x, c.y, c.width, c.height, c.scale_x, c.scale_y);
    ASSERT_EQ(part.width, c.width);
    ASSERT_EQ(part.height, c.height);
    for (int row = 0; row < c.height; ++row) {
      for (int column = 0; column < c.width; ++column) {
        const int source_x = std::min(39, int(std::floor((c.x + column) / c.scale_x)));
        const int source_y = std::min(29, int(std::floor((c.y + row) / c.scale_y)));
        const std::uint8_t* p = at(part, column, row);
        ASSERT_EQ(p[0], source_x) << c.scale_x << " at " << column << "," << row;
        ASSERT_EQ(p[1], source_y);
        ASSERT_EQ(p[3], 255);
      }
    }
  }
  EXPECT_THROW(img::nearest_region(image, 0, 0, 0, 5, 2, 2), img::Error);
}

TEST(ResampledRegion, APartEqualsThatPartOfTheWholeImageResampledOnce) {
  enum class Kind { rgb, grey, rgba };
  struct Case {
    int image_w, image_h, full_w, full_h, x, y, width, height;
    Kind kind = Kind::rgb;
  };
  // A short part computed at once, a tall one computed in bands side by side, a grey part (its
  // RGBA made straight from the grey samples), and a tall part with alpha, which the image
  // library resamples in bands of its own.
  for (const Case& c :
       {Case{300, 200, 210, 140, 50, 30, 100, 80}, Case{300, 900, 210, 630, 20, 7, 150, 601},
        Case{300, 200, 120, 80, 10, 20, 100, 60, Kind::grey},
        Case{300, 900, 210, 630, 20, 7, 150, 601, Kind::rgba}}) {
    img::Image image = pattern(c.image_w, c.image_h);
    if (c.kind == Kind::grey) {
      image = img::Image(
          image.vips()
              .extract_band(2)
              .copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_B_W))
              .copy_memory());
    } else if (c.kind == Kind::rgba) {
      // Alpha from the blue band: every level of transparency somewhere.
      image = img::Image(image.vips().bandjoin(image.vips().extract_band(2)).copy_memory());
    }
    const img::Rgba8 whole = img::to_rgba8(img::resize_exact(image, c.full_w, c.full_h));
    const img::Rgba8 part =
        img::resampled_region(image, c.full_w, c.full_h, c.x, c.y, c.width, c.height);
    ASSERT_EQ(part.width, c.width);
    ASSERT_EQ(part.height, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        for (int band = 0; band < 4; ++band) {
          ASSERT_EQ(at(part, x, y)[band], at(whole, x + c.x, y + c.y)[band]) << x << "," << y;
        }
      }
    }
  }
  const img::Image image = pattern(300, 200);
  EXPECT_THROW(img::resampled_region(image, 210, 140, 200, 0, 20, 10), img::Error);
}

TEST(Halved, EachPixelIsTheMeanOfATwoByTwoBlock) {
  const img::Image image = pattern(6, 4);
  const img::Image half = img::halved(image);
  EXPECT_EQ(half.width(), 3);
  EXPECT_EQ(half.height(), 2);
  const img::Rgba8 pixels = img::to_rgba8(half);
  // Red of block (2..3, 0..1) is the mean of 2, 3, 2, 3.
  EXPECT_NEAR(at(pixels, 1, 0)[0], 2.5, 0.5);
  EXPECT_NEAR(at(pixels, 2, 1)[1], 2.5, 0.5);
  EXPECT_EQ(img::halved(pattern(1, 1)).width(), 1);
}

TEST(Halved, EightBitImagesOfAnySizeAndBandsGiveTheRoundedBlockMeansEdgesRepeated) {
  img::init("image_tests");
  struct Case {
    int width, height, bands;
  };
  // Odd sides, one-pixel strips, and an image tall enough to be halved by several threads.
  for (const Case& c :
       {Case{7, 5, 1}, Case{1, 9, 2}, Case{9, 1, 3}, Case{64, 701, 4}, Case{33, 520, 3}}) {
    std::vector<std::uint8_t> bytes(std::size_t(c.width) * c.height * c.bands);
    std::uint32_t seed = 12345;
    for (std::uint8_t& byte : bytes) byte = std::uint8_t((seed = seed * 1103515245 + 12345) >> 16);
    const img::Image image(vips::VImage::new_from_memory(bytes.data(), bytes.size(), c.width,
                                                         c.height, c.bands, VIPS_FORMAT_UCHAR)
                               .copy_memory());
    const img::Image half = img::halved(image);
    const int out_w = (c.width + 1) / 2, out_h = (c.height + 1) / 2;
    ASSERT_EQ(half.width(), out_w);
    ASSERT_EQ(half.height(), out_h);
    ASSERT_EQ(half.bands(), c.bands);
    const auto* got = static_cast<const std::uint8_t*>(half.vips().data());
    auto source = [&](int x, int y, int band) {
      x = std::min(x, c.width - 1), y = std::min(y, c.height - 1);
      return int(bytes[(std::size_t(y) * c.width + x) * c.bands + band]);
    };
    for (int y = 0; y < out_h; ++y) {
      for (int x = 0; x < out_w; ++x) {
        for (int band = 0; band < c.bands; ++band) {
          const int sum = source(2 * x, 2 * y, band) + source(2 * x + 1, 2 * y, band) +
                          source(2 * x, 2 * y + 1, band) + source(2 * x + 1, 2 * y + 1, band);
          ASSERT_EQ(got[(std::size_t(y) * out_w + x) * c.bands + band], (sum + 2) / 4)
              << c.width << "x" << c.height << "x" << c.bands << " at " << x << "," << y;
        }
      }
    }
  }
  // Other formats are reduced as well.
  const img::Image wide(vips::VImage::black(5, 3).cast(VIPS_FORMAT_USHORT).copy_memory());
  EXPECT_EQ(img::halved(wide).width(), 3);
}

TEST(EightBitPixels, DecodedBytesAreUsedInPlaceAndOtherFormatsConverted) {
  const img::Image image = pattern(7, 5);
  const img::Pixels8 own = img::eight_bit_pixels(image);
  EXPECT_EQ(own.channels, 3);
  EXPECT_EQ(own.stride, 21u);
  EXPECT_TRUE(own.owned.empty()) << "no copy";
  EXPECT_EQ(own.data[4 * 21 + 6 * 3 + 0], 6);  // red of (6, 4)
  EXPECT_EQ(own.data[4 * 21 + 6 * 3 + 1], 4);

  const img::Image wide(
      (image.vips().cast(VIPS_FORMAT_USHORT) * 257).cast(VIPS_FORMAT_USHORT).copy_memory());
  const img::Pixels8 converted = img::eight_bit_pixels(wide);
  EXPECT_EQ(converted.channels, 4);
  EXPECT_EQ(converted.data, converted.owned.data());
  EXPECT_EQ(converted.data[(4 * 7 + 6) * 4 + 1], 4);
}

}  // namespace
