/*
 * Writes WebP files with libvips's saver into a temporary folder and opens them with
 * img::open_image. Still and animated files are saved losslessly, so the opened pixels can be
 * compared exactly with the image they came from. Truncated files must instead make the open throw
 * an error of the corrupt kind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/image.h"
#include "image/tile_encoders.h"
#include "image_support.h"

namespace {

using namespace image_test;

// A result of 0 stands for equal pixels only once the band counts are known to agree, because
// libvips would spread a single band over several.
double max_difference(const VImage& a, const VImage& b) {
  return (a.cast(VIPS_FORMAT_INT) - b.cast(VIPS_FORMAT_INT)).abs().max();
}

// WebP files are decoded by libwebp on the calling thread: pixels, the profile, and no
// resolution, since WebP states none.
TEST(WebpDecode, StillFilesKeepPixelsAndProfileAndStateNoResolution) {
  const TempDir dir;
  VipsBlob* profile = VImage::profile_load("sRGB");
  std::size_t profile_size = 0;
  const auto* profile_data =
      static_cast<const std::uint8_t*>(vips_blob_get(profile, &profile_size));
  // The profile is copied out before its blob is released; the vector is what the opened file is
  // compared with later.
  const std::vector<std::uint8_t> icc(profile_data, profile_data + profile_size);
  vips_area_unref(VIPS_AREA(profile));
  for (int bands : {3, 4}) {
    // Partly transparent, never wholly: the encoder may change colour under alpha 0.
    VImage source =
        bands == 3 ? pattern(37, 21, 3) : pattern(37, 21, 3).bandjoin(flat(37, 21, {180}));
    source = source.copy_memory();
    vips_image_set_blob_copy(source.get_image(), VIPS_META_ICC_NAME, icc.data(), icc.size());
    const std::string path = dir / ("still" + std::to_string(bands) + ".webp");
    source.webpsave(path.c_str(), VImage::option()->set("lossless", true));
    const img::Image image = img::open_image(path);
    ASSERT_EQ(image.bands(), bands);
    EXPECT_EQ(max_difference(image.vips(), source), 0) << bands;
    const img::TileMetadata metadata = img::metadata_of(image);
    EXPECT_EQ(metadata.icc, icc) << bands;
    EXPECT_FALSE(metadata.xres) << bands;
  }
}

TEST(WebpDecode, AnAnimationGivesItsFirstFrameOnTheCanvas) {
  const TempDir dir;
  const VImage first = pattern(24, 16, 3);
  const VImage second = flat(24, 16, {10, 200, 30});
  // The frames are stacked into one 24 x 32 strip. A page height of 16 makes the saver cut it into
  // two frames, and the delay list has one entry for each.
  VImage frames = first.join(second, VIPS_DIRECTION_VERTICAL).copy();
  frames.set("page-height", 16);
  frames.set("delay", std::vector<int>{100, 100});
  const std::string path = dir / "moving.webp";
  frames.webpsave(path.c_str(), VImage::option()->set("lossless", true));
  const img::Image image = img::open_image(path);
  EXPECT_EQ(image.width(), 24);
  EXPECT_EQ(image.height(), 16);
  // The frames were saved from three bands, but an animation opens with an alpha band. Its minimum
  // of 255 below shows that the first frame covers the whole canvas.
  ASSERT_EQ(image.bands(), 4);
  EXPECT_EQ(max_difference(image.vips().extract_band(0, VImage::option()->set("n", 3)), first), 0);
  EXPECT_EQ(image.vips().extract_band(3).min(), 255);
}

TEST(WebpDecode, ACutFileIsDamagedData) {
  const TempDir dir;
  const std::string whole = dir / "whole.webp";
  pattern(64, 48, 3).webpsave(whole.c_str(), VImage::option()->set("Q", 80));
  const std::string bytes = read_bytes(whole);
  // The cuts are half the file, a single missing byte, and 40 bytes, which still include the
  // 12-byte RIFF header that identifies a WebP.
  for (std::size_t keep : {bytes.size() / 2, bytes.size() - 1, std::size_t(40)}) {
    const std::string path = dir / ("cut" + std::to_string(keep) + ".webp");
    write_bytes(path, bytes.substr(0, keep));
    try {
      // The open itself has to throw. The result is dropped without reading a pixel, so damage
      // noticed only at a later read would count as a failure here.
      img::open_image(path);
      ADD_FAILURE() << keep << " bytes opened";
    } catch (const img::Error& e) {
      EXPECT_EQ(e.kind(), img::ErrorKind::corrupt) << keep << ": " << e.what();
    }
  }
}

}  // namespace
