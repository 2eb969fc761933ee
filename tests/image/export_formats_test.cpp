/*
 * Exports small pictures to disk as PNG, JPEG and WebP tiles and reads the written files back to
 * check them. Each test makes a source in its own temporary folder, opens it with img::open_image
 * and hands it to run(), which plans the split from the lines and then writes the tiles. The tiles
 * turn up beside the source, in a folder named split_results_ plus the source's stem. Where pixels
 * are compared, the opened source is the reference, so loss from saving that source does not
 * count.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/json.h"
#include "export/engine.h"
#include "image/image.h"
#include "image/png_writer.h"
#include "image/tile_encoders.h"
#include "image_support.h"

namespace {

namespace fs = std::filesystem;
using doc::SplitLine;
using exporting::ExportSettings;
using exporting::TileFormat;
using namespace image_test;

SplitLine horizontal(double y, int width) { return {0, y, double(width), y, "#FF0000", 2}; }
SplitLine vertical(double x, int height) { return {x, 0, x, double(height), "#FF0000", 2}; }

// A smooth RGB picture (JPEG keeps it closely), tagged with the library's sRGB profile and
// 300 dpi when tagged, written as PNG and opened the way the window opens images.
std::shared_ptr<const img::Image> source_image(const TempDir& dir, bool tagged, int bands = 3) {
  std::vector<std::uint8_t> bytes;
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) {
      // No channel wraps at 8 bits: red runs from 20 to 63 * 3 + 20 = 209, green from 10 to 198
      // and blue from 81 to 191. A wrap would put a sharp edge into the picture, which lossy
      // formats keep badly.
      bytes.push_back(std::uint8_t(x * 3 + 20));
      bytes.push_back(std::uint8_t(y * 4 + 10));
      bytes.push_back(std::uint8_t(128 + (x - y)));
      // With the alpha edge at x = 32, a split there gives one fully opaque and one fully
      // transparent tile.
      if (bands == 4) bytes.push_back(std::uint8_t(x < 32 ? 255 : 0));
    }
  }
  // new_from_memory wraps the vector without copying it, so bytes must live until pngsave has run.
  // The image returned below is opened from the file and no longer needs it.
  VImage image =
      VImage::new_from_memory(bytes.data(), bytes.size(), 64, 48, bands, VIPS_FORMAT_UCHAR)
          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
  if (tagged) {
    VipsBlob* profile = VImage::profile_load("sRGB");
    std::size_t size = 0;
    const void* data = vips_blob_get(profile, &size);
    // The profile is copied into the image because the reference to it is given back on the next
    // line.
    vips_image_set_blob_copy(image.get_image(), VIPS_META_ICC_NAME, data, size);
    vips_area_unref(VIPS_AREA(profile));
  }
  // Untagged: the 72 dpi a source without a stated resolution is read with.
  const double dpi = tagged ? 300 : 72;
  // libvips holds resolution in pixels per millimetre, so 300 dpi becomes 300 / 25.4 = 11.81.
  image = image.copy(VImage::option()->set("xres", dpi / 25.4)->set("yres", dpi / 25.4));
  const std::string path = dir / "photo.png";
  image.pngsave(path.c_str());
  return std::make_shared<const img::Image>(img::open_image(path));
}

exporting::ExportResult run(const std::string& path, std::shared_ptr<const img::Image> image,
                            const std::vector<SplitLine>& lines, const ExportSettings& settings) {
  exporting::PlanSettings plan_settings{"", base::PathStyle::posix, settings};
  // The plan gets only the path, the lines and the picture's size; the pixels come in with
  // export_tiles.
  const exporting::ExportPlan plan = exporting::plan_export(
      {{path, lines, exporting::ImageSize{image->width(), image->height()}}}, plan_settings);
  return exporting::export_tiles(plan, {{image, nullptr}});
}

std::vector<std::uint8_t> icc_of(const VImage& image) {
  // Reading an absent field is an error in libvips, so absence is tested first and reported as an
  // empty vector. The pointer obtained below belongs to the image, hence the copy.
  if (vips_image_get_typeof(image.get_image(), VIPS_META_ICC_NAME) == 0) return {};
  const void* data = nullptr;
  std::size_t size = 0;
  vips_image_get_blob(image.get_image(), VIPS_META_ICC_NAME, &data, &size);
  return {static_cast<const std::uint8_t*>(data), static_cast<const std::uint8_t*>(data) + size};
}

// The largest difference of any channel between a tile and the source's box.
double max_difference(const VImage& tile, const VImage& source, int x, int y) {
  // extract_area throws when the tile placed at x, y would reach outside the source, so an
  // oversized tile fails here too.
  const VImage crop = source.extract_area(x, y, tile.width(), tile.height());
  return (tile.cast(VIPS_FORMAT_INT) - crop.cast(VIPS_FORMAT_INT)).abs().max();
}

TEST(ExportFormats, JpegAndWebpTilesKeepPixelsProfileAndResolution) {
  struct Case {
    TileFormat format;
    bool lossless;
    std::string extension;
    double error;  // largest channel difference allowed
  };
  const Case cases[] = {{TileFormat::jpeg, false, ".jpg", 12},
                        {TileFormat::webp, false, ".webp", 16},
                        {TileFormat::webp, true, ".webp", 0}};
  for (const Case& c : cases) {
    const TempDir dir;
    const auto image = source_image(dir, true);
    ExportSettings settings;
    settings.format = c.format;
    settings.lossless = c.lossless;
    // Cuts at y = 20 and x = 30 give two rows and two columns. Tile 1_1 is the lower right one: it
    // starts at (30, 20) and measures 64 - 30 = 34 by 48 - 20 = 28.
    const auto result =
        run(dir / "photo.png", image, {horizontal(20, 64), vertical(30, 48)}, settings);
    ASSERT_EQ(result.tile_total, 4) << c.extension;
    const std::string tile_path = dir / ("split_results_photo/photo_split_1_1" + c.extension);
    const VImage tile = VImage::new_from_file(tile_path.c_str());
    EXPECT_EQ(tile.width(), 34);
    EXPECT_EQ(tile.height(), 28);
    // Only the first three bands are compared, so an alpha band in the decoded tile would not
    // upset the subtraction.
    EXPECT_LE(
        max_difference(tile.extract_band(0, VImage::option()->set("n", 3)), image->vips(), 30, 20),
        c.error)
        << c.extension;
    EXPECT_EQ(icc_of(tile), icc_of(image->vips())) << c.extension;
    // Two missing profiles would also compare equal, so the tile's must be shown to exist.
    EXPECT_FALSE(icc_of(tile).empty());
    if (c.format == TileFormat::jpeg) {
      // JPEG stores its density in whole numbers. Kept per centimetre, 300 dpi is 118, which reads
      // back as 299.72, so the margin covers either unit.
      EXPECT_NEAR(tile.xres() * 25.4, 300, 0.5);
      // Nothing else of the source: no EXIF block.
      EXPECT_EQ(testing_support::read_bytes(tile_path).find("Exif"), std::string::npos);
    }
  }
}

TEST(ExportFormats, PngTilesCarryTheProfileAndResolutionAndOtherwiseTheirOldBytes) {
  for (bool tagged : {false, true}) {
    const TempDir dir;
    const auto image = source_image(dir, tagged);
    // One vertical cut leaves a single row, so the right-hand tile is 0_1: row first, then column,
    // both counted from 0.
    ASSERT_EQ(run(dir / "photo.png", image, {vertical(30, 48)}, ExportSettings{}).tile_total, 2);
    const std::string tile_path = dir / "split_results_photo/photo_split_0_1.png";
    const VImage tile = VImage::new_from_file(tile_path.c_str());
    EXPECT_EQ(icc_of(tile), icc_of(image->vips()));
    EXPECT_EQ(max_difference(tile, image->vips(), 30, 0), 0);
    if (tagged) {
      EXPECT_NEAR(tile.xres() * 25.4, 300, 0.5);
    } else {
      // The bytes the program always wrote.
      std::vector<std::uint8_t> expected;
      img::encode_png(img::crop_rounded(*image, 30, 0, 64, 48),
                      [&](const std::uint8_t* data, std::size_t size) {
                        expected.insert(expected.end(), data, data + size);
                      });
      EXPECT_EQ(testing_support::read_bytes(tile_path),
                std::string(expected.begin(), expected.end()));
    }
  }
}

// GIF, BMP and WebP sources come without a resolution the program reads: their PNG tiles are
// the bytes they always were, their JPEG tiles say no density.
TEST(ExportFormats, TilesOfSourcesWithoutAResolutionStateNone) {
  const TempDir dir;
  const VImage picture = pattern(8, 6, 3);
  // A 2 x 2 picture of 24 bits: the pixels start at 14 + 40 = 54, and each row of 6 bytes is
  // padded to 8. The 24 zeros finish the 40-byte header, its two resolution fields included.
  const std::string bmp = "BM" + le(0, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(2, 4) + le(2, 4) +
                          le(1, 2) + le(24, 2) + std::string(24, '\0') + std::string(16, '\x7F');
  for (const std::string name : {"photo.gif", "photo.bmp", "photo.webp"}) {
    SCOPED_TRACE(name);
    const std::string path = dir / name;
    if (name.ends_with(".bmp")) {
      write_bytes(path, bmp);
    } else {
      picture.write_to_file(path.c_str());
    }
    const auto image = std::make_shared<const img::Image>(img::open_image(path));
    EXPECT_FALSE(img::metadata_of(*image).xres);
    const int half = image->width() / 2;
    const std::vector<SplitLine> lines = {vertical(half, image->height())};
    // All three sources share the stem photo, so each round exports to the folder the round before
    // used, and the byte check needs the old tiles replaced.
    ASSERT_EQ(run(path, image, lines, ExportSettings{}).tile_total, 2);
    std::vector<std::uint8_t> expected;
    img::encode_png(img::crop_rounded(*image, 0, 0, half, image->height()),
                    [&](const std::uint8_t* data, std::size_t size) {
                      expected.insert(expected.end(), data, data + size);
                    });
    EXPECT_EQ(read_bytes(dir / "split_results_photo/photo_split_0_0.png"),
              std::string(expected.begin(), expected.end()));
    ExportSettings jpeg;
    jpeg.format = TileFormat::jpeg;
    ASSERT_EQ(run(path, image, lines, jpeg).tile_total, 2);
    // JFIF density unit 0: an aspect ratio, no resolution.
    EXPECT_EQ(read_bytes(dir / "split_results_photo/photo_split_0_0.jpg").substr(13, 1),
              std::string(1, '\0'));
  }
}

TEST(ExportFormats, JpegCompositesTransparencyOnWhite) {
  const TempDir dir;
  const auto image = source_image(dir, false, 4);
  ExportSettings settings;
  settings.format = TileFormat::jpeg;
  // The cut falls on the alpha edge, so tile 0_1 is wholly transparent. Its hidden red values lie
  // between 116 and 209, so a minimum of 250 can only come from the white background.
  ASSERT_EQ(run(dir / "photo.png", image, {vertical(32, 48)}, settings).tile_total, 2);
  const VImage right =
      VImage::new_from_file((dir / "split_results_photo/photo_split_0_1.jpg").c_str());
  EXPECT_EQ(right.bands(), 3);
  EXPECT_GE(right.min(), 250);
}

TEST(ExportFormats, BlankTilesAreSkippedAndTheManifestListsTrimmedBoxes) {
  const TempDir dir;
  // White 60 x 40 with a black 6 x 4 block at (5, 8): the right half is blank.
  VImage picture = flat(60, 40, {255, 255, 255});
  picture.draw_rect({0, 0, 0}, 5, 8, 6, 4, VImage::option()->set("fill", true));
  const std::string path = dir / "sheet.png";
  picture.pngsave(path.c_str());
  const auto image = std::make_shared<const img::Image>(img::open_image(path));
  ExportSettings settings;
  settings.skip_blank = true;
  settings.trim = true;
  settings.manifest = true;
  doc::SplitLine line = vertical(30, 40);
  // A gap of 2 around x = 30 leaves the left tile x 0 to 29 and the right one 31 to 60.
  line.gap = 2;
  const auto result = run(path, image, {line}, settings);
  // A skipped tile is counted apart and is not part of the total.
  EXPECT_EQ(result.tile_total, 1);
  EXPECT_EQ(result.blank_skipped, 1);
  // The whole listing is compared, so a file written for the blank tile would fail here.
  EXPECT_EQ(testing_support::listing(dir / "split_results_sheet"),
            (std::vector<std::string>{"sheet_split_0_0.png", "tiles.json"}));
  const VImage tile =
      VImage::new_from_file((dir / "split_results_sheet/sheet_split_0_0.png").c_str());
  EXPECT_EQ(tile.width(), 6);
  EXPECT_EQ(tile.height(), 4);

  std::ifstream in(dir / "split_results_sheet/tiles.json");
  std::stringstream text;
  text << in.rdbuf();
  const base::Json manifest = base::parse_json(text.str());
  EXPECT_EQ(manifest.at("source").as_string(), path);
  EXPECT_EQ(manifest.at("size").at("width").as_number(), 60);
  EXPECT_EQ(manifest.at("lines").as_array().at(0).at("axis").as_string(), "vertical");
  EXPECT_EQ(manifest.at("lines").as_array().at(0).at("position").as_number(), 30);
  EXPECT_EQ(manifest.at("lines").as_array().at(0).at("gap").as_number(), 2);
  EXPECT_EQ(exporting::settings_from_json(manifest.at("settings")), settings);
  ASSERT_EQ(manifest.at("tiles").as_array().size(), 1u);
  const base::Json& entry = manifest.at("tiles").as_array()[0];
  EXPECT_EQ(entry.at("file").as_string(), "sheet_split_0_0.png");
  EXPECT_EQ(entry.at("rect").at("w").as_number(), 29);  // the gap takes 1 px of each side
  EXPECT_EQ(entry.at("trimmed").at("x").as_number(), 5);
  EXPECT_EQ(entry.at("trimmed").at("y").as_number(), 8);
  EXPECT_EQ(entry.at("trimmed").at("h").as_number(), 4);
}

}  // namespace
