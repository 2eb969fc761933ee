#include <gtest/gtest.h>

#include "image/image.h"

namespace {

using vips::VImage;

// Lanczos3 over the whole image, premultiplied in floating point: the exact preview.
VImage whole_image_lanczos(const VImage& image, int width, int height) {
  auto lanczos = [&](const VImage& in) {
    return in.resize(double(width) / image.width(),
                     VImage::option()
                         ->set("kernel", VIPS_KERNEL_LANCZOS3)
                         ->set("gap", 0.0)
                         ->set("vscale", double(height) / image.height()));
  };
  const double max_alpha = image.format() == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
  return lanczos(image.premultiply(VImage::option()->set("max_alpha", max_alpha)))
      .unpremultiply(VImage::option()->set("max_alpha", max_alpha))
      .round(VIPS_OPERATION_ROUND_RINT)
      .cast(image.format());
}

// Waves of a few preview pixels, a fine ripple far above what the preview can show, and alpha with
// fully transparent regions.
VImage waves(int width, int height, bool wide) {
  VImage xy = VImage::xyz(width, height);
  VImage x = xy[0], y = xy[1];
  VImage r = (x / 37.0).sin() * 100 + 128 + ((x + y) / 3.0).sin() * 20;
  VImage g = (y / 53.0).cos() * 90 + 128;
  VImage b = (x / 25.0).sin() * (y / 25.0).sin() * 120 + 128;
  VImage a = (x / 211.0).sin() * (y / 157.0).cos() * 200 + 100;
  a = (a < 0).ifthenelse(0, (a > 255).ifthenelse(255, a));
  VImage rgba = VImage::bandjoin({r, g, b, a});
  if (wide) rgba = rgba * 257;
  return rgba.cast(wide ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR)
      .copy(VImage::option()->set("interpretation",
                                  wide ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB))
      .copy_memory();
}

TEST(Resize, LargeReductionWithAlphaStaysWithinALevelOfWholeImageLanczos) {
  img::init();
  struct Case {
    int w, h, to_w, to_h;
    bool wide;
  } cases[] = {
      // Reductions of 22 and more: blocks of 5 or 6 pixels are averaged first, which tile
      // the image exactly or leave a rest cut off at the sides (2402 x 1799).
      {2400, 1800, 100, 75, false},
      {3000, 2000, 111, 74, false},
      {2402, 1799, 97, 81, false},
      {2400, 1800, 100, 75, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.to_w << "x" << c.to_h
                                    << (c.wide ? " 16-bit" : " 8-bit"));
    const VImage source = waves(c.w, c.h, c.wide);
    const VImage ours = img::resize_exact(img::Image(source), c.to_w, c.to_h).vips();
    ASSERT_EQ(ours.width(), c.to_w);
    ASSERT_EQ(ours.height(), c.to_h);
    ASSERT_EQ(ours.format(), source.format());
    const VImage exact = whole_image_lanczos(source, c.to_w, c.to_h);
    // One level of the 8 bits that the preview shows.
    const double level = c.wide ? 257.0 : 1.0;
    const VImage diff = (ours.cast(VIPS_FORMAT_INT) - exact.cast(VIPS_FORMAT_INT)).abs();
    for (int band = 0; band < source.bands(); ++band) {
      EXPECT_LE(diff[band].max(), level) << "band " << band;
    }
  }
}

}  // namespace

namespace {

// Lanczos3 by libvips over the whole image in floating point, rounded: images without alpha.
VImage exact_lanczos(const VImage& image, int width, int height) {
  return image.cast(VIPS_FORMAT_DOUBLE)
      .resize(double(width) / image.width(), VImage::option()
                                                 ->set("kernel", VIPS_KERNEL_LANCZOS3)
                                                 ->set("gap", 0.0)
                                                 ->set("vscale", double(height) / image.height()))
      .embed(0, 0, width, height, VImage::option()->set("extend", VIPS_EXTEND_COPY))
      .round(VIPS_OPERATION_ROUND_RINT);
}

// 8-bit images without alpha are reduced by the image layer's own loops (the library's 8-bit
// path, with 12-bit weights, comes up to 2 levels and on average 1.1 levels off its own
// floating-point result at a reduction of 16).
TEST(Resize, EightBitImagesWithoutAlphaStayWithinALevelOfExactLanczos) {
  img::init();
  struct Case {
    int w, h, to_w, to_h, bands;
  } cases[] = {
      {6000, 400, 770, 51, 3},   // the fit of a photo, 7.8 times smaller
      {1200, 900, 800, 600, 3},  // 1.5 times, a zoom step from a halved copy
      {1601, 997, 801, 499, 3},  // odd sides, about halved
      {1000, 700, 63, 44, 1},    // nearly the largest reduction of the own loops, grey
      {640, 480, 640, 240, 3},   // one side kept
      {9, 7, 4, 3, 3},           // fewer pixels than the kernel is wide
      {5200, 520, 200, 20, 3},   // a 20000 x 20000 image fitted
      {6000, 640, 100, 10, 3},   // the largest reduction of the own loops
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.to_w << "x" << c.to_h
                                    << ", " << c.bands << " bands");
    VImage source = waves(c.w, c.h, false).extract_band(0, VImage::option()->set("n", c.bands));
    source =
        source
            .copy(VImage::option()->set("interpretation", c.bands == 1 ? VIPS_INTERPRETATION_B_W
                                                                       : VIPS_INTERPRETATION_sRGB))
            .copy_memory();
    const VImage ours = img::resize_exact(img::Image(source), c.to_w, c.to_h).vips();
    ASSERT_EQ(ours.width(), c.to_w);
    ASSERT_EQ(ours.height(), c.to_h);
    ASSERT_EQ(ours.bands(), c.bands);
    ASSERT_EQ(ours.format(), VIPS_FORMAT_UCHAR);
    ASSERT_EQ(ours.interpretation(), source.interpretation());
    const VImage diff =
        (ours.cast(VIPS_FORMAT_INT) - exact_lanczos(source, c.to_w, c.to_h).cast(VIPS_FORMAT_INT))
            .abs();
    EXPECT_LE(diff.max(), 1.0);
  }
}

}  // namespace
