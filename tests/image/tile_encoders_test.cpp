/*
 * Encodes tiles to JPEG and WebP, decodes the bytes again with libvips and compares the result
 * with a reference. The encoders hand their output to a sink; encoded() gathers it into one vector
 * and loaded() turns that into pixels held in memory. For JPEG the reference is saver_jpeg(),
 * which prepares the same tile with libvips operations and its own saver, while lossless WebP is
 * compared with the source itself. The parameterised tests run once per row of kKinds; the later
 * ones cover large tiles and metadata.
 */
#include "image/tile_encoders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "image_support.h"

namespace {

using namespace image_test;

// The sink appends, so an encoder may deliver its output in several pieces, and their order is the
// order of the bytes in the result.
std::vector<std::uint8_t> encoded(const std::function<void(const img::ByteSink&)>& encode) {
  std::vector<std::uint8_t> bytes;
  encode([&](const std::uint8_t* data, std::size_t size) {
    bytes.insert(bytes.end(), data, data + size);
  });
  return bytes;
}

// libvips decodes lazily and keeps pointing at the caller's buffer. copy_memory() forces the
// decode here, so the returned image outlives the bytes, which are often a temporary.
VImage loaded(const std::vector<std::uint8_t>& bytes) {
  return VImage::new_from_buffer(bytes.data(), bytes.size(), "").copy_memory();
}

// Gives the largest difference of any band of any pixel, so 0 means equal values. The signed cast
// keeps negative differences until abs(). libvips pads the smaller image with zeros and spreads a
// single band over several, so sizes and band counts need checks of their own.
double max_difference(const VImage& a, const VImage& b) {
  return (a.cast(VIPS_FORMAT_INT) - b.cast(VIPS_FORMAT_INT)).abs().max();
}

// The blob still belongs to the image, so its bytes are copied out. An image without a profile
// gives an empty vector.
std::vector<std::uint8_t> profile_of(const VImage& image) {
  if (vips_image_get_typeof(image.get_image(), VIPS_META_ICC_NAME) == 0) return {};
  const void* data = nullptr;
  std::size_t size = 0;
  vips_image_get_blob(image.get_image(), VIPS_META_ICC_NAME, &data, &size);
  return {static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size};
}

struct SourceKind {
  const char* name;
  int bands;
  VipsBandFormat format;
  VipsInterpretation interpretation;
  int jpeg_bands;  // what the JPEG tile holds
};

void PrintTo(const SourceKind& kind, std::ostream* out) { *out << kind.name; }

// jpeg_bands follows from the conversion: alpha is flattened away, so 4 bands become 3 and 2
// become 1, and CMYK becomes three-band sRGB.
const SourceKind kKinds[] = {
    {"rgb", 3, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB, 3},
    {"grey", 1, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W, 1},
    {"rgba", 4, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_sRGB, 3},
    {"grey_alpha", 2, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W, 1},
    {"rgb16", 3, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16, 3},
    {"rgba16", 4, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16, 3},
    {"cmyk", 4, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_CMYK, 3},
};

class TileEncoders : public testing::TestWithParam<SourceKind> {
 protected:
  // A tile off the source's corner, so that its rows are a part of longer ones, and of a size
  // that is no whole number of JPEG's blocks.
  img::Image tile() const {
    const SourceKind& kind = GetParam();
    const img::Image source(pattern(61, 45, kind.bands, kind.format, kind.interpretation));
    // The last two arguments are the right and bottom edges, not a size: 43 - 3 = 40 wide and 42 -
    // 5 = 37 high.
    return img::crop_rounded(source, 3, 5, 43, 42);
  }
};

// The pixels libvips's own saver gave before the tiles were encoded by libjpeg directly, with
// the same settings: alpha flattened on white, chroma halved both ways.
VImage saver_jpeg(const VImage& tile) {
  VImage in = tile;
  // This must come before the band count is looked at: a CMYK tile has four bands too, and its
  // black would be flattened as if it were alpha.
  if (in.interpretation() == VIPS_INTERPRETATION_CMYK)
    in = in.colourspace(VIPS_INTERPRETATION_sRGB);
  // Flattening happens before the reduction to 8 bits, so white and full alpha are on the scale of
  // the source format.
  const double white = in.format() == VIPS_FORMAT_USHORT ? 65535 : 255;
  if (in.bands() == 2 || in.bands() == 4) {
    in = in.flatten(VImage::option()
                        ->set("background", std::vector<double>(in.bands() - 1, white))
                        ->set("max_alpha", white));
  }
  if (in.format() == VIPS_FORMAT_USHORT) {
    in = in.colourspace(in.bands() == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
  }
  VipsBlob* blob = in.cast(VIPS_FORMAT_UCHAR)
                       .jpegsave_buffer(VImage::option()
                                            ->set("Q", 90)
                                            ->set("strip", true)
                                            ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON));
  std::size_t size = 0;
  const auto* data = static_cast<const std::uint8_t*>(vips_blob_get(blob, &size));
  // The pixels are copied into memory before the blob is released below.
  VImage out = loaded({data, data + size});
  vips_area_unref(VIPS_AREA(blob));
  return out;
}

TEST_P(TileEncoders, JpegDecodesToTheLibrarySaversPixels) {
  const img::Image part = tile();
  const VImage ours = loaded(encoded(
      [&](const img::ByteSink& sink) { img::encode_jpeg(part, 90, img::TileMetadata{}, sink); }));
  ASSERT_EQ(ours.width(), 40);
  ASSERT_EQ(ours.height(), 37);
  EXPECT_EQ(ours.bands(), GetParam().jpeg_bands);
  EXPECT_EQ(max_difference(ours, saver_jpeg(part.vips())), 0);
}

TEST_P(TileEncoders, LosslessWebpKeepsEveryPixelAsRgbOrRgba) {
  const SourceKind& kind = GetParam();
  // 16-bit and CMYK tiles have no 8-bit RGB source values to compare with exactly.
  if (kind.format != VIPS_FORMAT_UCHAR || kind.interpretation == VIPS_INTERPRETATION_CMYK) {
    GTEST_SKIP() << "converted before encoding";
  }
  const img::Image part = tile();
  const VImage ours = loaded(encoded([&](const img::ByteSink& sink) {
    img::encode_webp(part, 90, true, img::TileMetadata{}, sink);
  }));
  const bool alpha = kind.bands == 2 || kind.bands == 4;
  ASSERT_EQ(ours.bands(), alpha ? 4 : 3);
  const VImage source = part.vips();
  for (int b = 0; b < 3; ++b) {
    // A grey tile's one band is each of red, green and blue.
    const VImage expected = source.extract_band(kind.bands <= 2 ? 0 : b);
    VImage got = ours.extract_band(b), want = expected;
    if (alpha) {
      // Colour under fully transparent pixels is the encoder's to choose.
      const VImage opaque = source.extract_band(kind.bands - 1) > 0;
      got = got & opaque;
      want = want & opaque;
    }
    EXPECT_EQ(max_difference(got, want), 0) << "band " << b;
  }
  if (alpha) {
    // Alpha is compared unmasked. The source's alpha is its last band: band 1 for grey with alpha,
    // band 3 for RGBA.
    EXPECT_EQ(max_difference(ours.extract_band(3), source.extract_band(kind.bands - 1)), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, TileEncoders, testing::ValuesIn(kKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// A tile of 4 MP or more is compressed in bands side by side; the pixels stay those of one
// pass, and the restart markers cost a few bytes.
TEST(TileEncoderBands, ALargeTileInBandsDecodesToTheLibrarySaversPixels) {
  // Gives each task a thread of its own and ends the worker state on that same thread. The lambdas
  // hold references into the task list, so all threads are joined before the runner returns.
  const img::TaskRunner on_threads = [](std::vector<std::function<void()>>& tasks) {
    std::vector<std::thread> threads;
    for (auto& task : tasks) {
      threads.emplace_back([&task] {
        task();
        img::end_worker_thread();
      });
    }
    for (std::thread& thread : threads) thread.join();
  };
  for (int bands : {3, 1}) {
    // 2100 x 2003 is 4,206,300 pixels, just over the 4 MP threshold, and 2003 is no multiple of
    // 16, so the last row of blocks is a partial one.
    const img::Image part(pattern(2100, 2003, bands, VIPS_FORMAT_UCHAR,
                                  bands == 1 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
    const std::vector<std::uint8_t> bytes = encoded([&](const img::ByteSink& sink) {
      img::encode_jpeg(part, 90, img::TileMetadata{}, sink, on_threads);
    });
    const VImage ours = loaded(bytes);
    ASSERT_EQ(ours.width(), 2100) << bands;
    ASSERT_EQ(ours.height(), 2003) << bands;
    EXPECT_EQ(max_difference(ours, saver_jpeg(part.vips())), 0) << bands;
    // Restart markers were written, and they cost next to nothing.
    const std::string text(bytes.begin(), bytes.end());
    // FF DD is the marker that defines the restart interval. Compressed scan data cannot contain
    // this pair, since an FF there is followed by 00 or a restart marker.
    EXPECT_NE(text.find("\xFF\xDD"), std::string::npos) << bands;
    VipsBlob* blob =
        part.vips().jpegsave_buffer(VImage::option()
                                        ->set("Q", 90)
                                        ->set("strip", true)
                                        ->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_ON));
    std::size_t saver_bytes = 0;
    vips_blob_get(blob, &saver_bytes);
    vips_area_unref(VIPS_AREA(blob));
    // The allowance is a tenth of a percent: against 1,000,000 bytes from the saver, the tile must
    // stay below 1,001,000.
    EXPECT_LT(double(bytes.size()), saver_bytes * 1.001) << bands;
  }
}

TEST(TileEncoderMetadata, AProfileLongerThanOneSegmentAndTheResolutionAreReadBack) {
  img::TileMetadata metadata;
  // More than twice what one JPEG APP2 segment holds.
  for (int i = 0; i < 150000; ++i) metadata.icc.push_back(std::uint8_t((i * 7 + i / 251) % 256));
  // Resolutions are in pixels per millimetre, as in libvips: 300 per inch is about 11.81.
  metadata.xres = metadata.yres = 300 / 25.4;
  const img::Image part(pattern(33, 17, 3));
  const VImage jpeg = loaded(
      encoded([&](const img::ByteSink& sink) { img::encode_jpeg(part, 80, metadata, sink); }));
  EXPECT_EQ(profile_of(jpeg), metadata.icc);
  // JPEG stores density in whole numbers, hence the tolerance: 118 per centimetre instead of
  // 118.11 reads back as 299.72 per inch.
  EXPECT_NEAR(jpeg.xres() * 25.4, 300, 0.5);
  EXPECT_NEAR(jpeg.yres() * 25.4, 300, 0.5);
  for (bool lossless : {false, true}) {
    const VImage webp = loaded(encoded(
        [&](const img::ByteSink& sink) { img::encode_webp(part, 80, lossless, metadata, sink); }));
    EXPECT_EQ(profile_of(webp), metadata.icc) << lossless;
    EXPECT_EQ(webp.width(), 33);
  }
}

}  // namespace
