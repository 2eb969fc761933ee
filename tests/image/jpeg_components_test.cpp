// Progressive JPEGs decoded a component on each thread: the pixels are libjpeg's own for the
// whole file, and every file the split cannot carry over exactly is left to the whole decode.

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "image/jpeg_components.h"
#include "image_support.h"

namespace image_test {
namespace {

struct Scan {
  std::vector<int> components;
  int ss, se, ah, al;
};

struct JpegRecipe {
  int width = 61, height = 37;
  bool progressive = true;
  int luma_h = 1, luma_v = 1;  // sampling of the first component
  std::vector<Scan> script{};  // empty: libjpeg's own progression
  int restart_rows = 0;
  J_COLOR_SPACE stored = JCS_YCbCr;  // JCS_RGB: the components written as they are
};

// Pixels with edges, saturated colours and smooth parts, so that every coefficient and the
// clamping of the colour conversion matter.
std::vector<std::uint8_t> picture(int width, int height) {
  std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3);
  unsigned state = 12345;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgb[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3];
      state = state * 1103515245u + 12345u;
      const int noise = int(state >> 24) % 64;
      p[0] = std::uint8_t(x * 255 / std::max(width - 1, 1));
      p[1] = std::uint8_t(((x / 5 + y / 3) % 2) * 255);
      p[2] = std::uint8_t((y * 7 + noise) % 256);
    }
  }
  return rgb;
}

std::string encode(const JpegRecipe& recipe) {
  const std::vector<std::uint8_t> rgb = picture(recipe.width, recipe.height);
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = JDIMENSION(recipe.width);
  cinfo.image_height = JDIMENSION(recipe.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, recipe.stored);
  jpeg_set_quality(&cinfo, 92, TRUE);
  cinfo.comp_info[0].h_samp_factor = recipe.luma_h;
  cinfo.comp_info[0].v_samp_factor = recipe.luma_v;
  for (int c = 1; c < 3; ++c)
    cinfo.comp_info[c].h_samp_factor = cinfo.comp_info[c].v_samp_factor = 1;
  cinfo.restart_in_rows = recipe.restart_rows;
  std::vector<jpeg_scan_info> scans;
  if (recipe.progressive && recipe.script.empty()) jpeg_simple_progression(&cinfo);
  if (!recipe.script.empty()) {
    for (const Scan& scan : recipe.script) {
      jpeg_scan_info info{};
      info.comps_in_scan = int(scan.components.size());
      for (std::size_t i = 0; i < scan.components.size(); ++i) {
        info.component_index[i] = scan.components[i];
      }
      info.Ss = scan.ss;
      info.Se = scan.se;
      info.Ah = scan.ah;
      info.Al = scan.al;
      scans.push_back(info);
    }
    cinfo.scan_info = scans.data();
    cinfo.num_scans = int(scans.size());
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(
        &rgb[std::size_t(cinfo.next_scanline) * std::size_t(recipe.width) * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

// libjpeg's own decode of the whole file to RGB.
std::vector<std::uint8_t> whole_decode(const std::string& bytes) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr errors{};
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  std::vector<std::uint8_t> rgb(std::size_t(cinfo.output_width) * cinfo.output_height * 3);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &rgb[std::size_t(cinfo.output_scanline) * cinfo.output_width * 3];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return rgb;
}

std::optional<std::vector<std::uint8_t>> by_component(const std::string& bytes, int width,
                                                      int height) {
  std::vector<std::uint8_t> rgb;
  const bool decoded = img::detail::decode_jpeg_by_component(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), width, height, [&] {
        rgb.resize(std::size_t(width) * std::size_t(height) * 3);
        return rgb.data();
      });
  if (!decoded) return std::nullopt;
  return rgb;
}

// Each component's DC alone, its AC in spectral bands, refinements down to the last bit, as
// some encoders write them.
const std::vector<Scan> kSeparateDc = {{{0}, 0, 0, 0, 0},  {{1}, 0, 0, 0, 0},   {{2}, 0, 0, 0, 0},
                                       {{0}, 1, 18, 0, 1}, {{0}, 19, 63, 0, 1}, {{1}, 1, 63, 0, 2},
                                       {{2}, 1, 63, 0, 2}, {{1}, 1, 63, 2, 1},  {{2}, 1, 63, 2, 1},
                                       {{0}, 1, 63, 1, 0}, {{1}, 1, 63, 1, 0},  {{2}, 1, 63, 1, 0}};

// DC of two components together and of the third alone, with DC refinement.
const std::vector<Scan> kTwoDcTogether = {
    {{0, 1}, 0, 0, 0, 2}, {{2}, 0, 0, 0, 1},    {{0}, 1, 63, 0, 0},   {{1}, 1, 63, 0, 0},
    {{2}, 1, 63, 0, 0},   {{0, 1}, 0, 0, 2, 1}, {{0, 1}, 0, 0, 1, 0}, {{2}, 0, 0, 1, 0}};

TEST(JpegComponents, PixelsAreLibjpegsOwnForTheWholeFile) {
  struct Case {
    const char* name;
    JpegRecipe recipe;
  };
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
    ASSERT_TRUE(img::detail::jpeg_component_streams(
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    const auto parts = by_component(bytes, c.recipe.width, c.recipe.height);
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
    EXPECT_FALSE(by_component(cut + "\xFF\xD9", 61, 37));
  }
}

TEST_F(ImageLayer, ProgressiveFullSizeJpegOpensAsLibjpegDecodesIt) {
  const std::string bytes = encode({.width = 203, .height = 75});
  const std::string path = dir_ / "progressive.jpg";
  write_bytes(path, bytes);
  const img::Image image = img::open_image(path);
  EXPECT_EQ(image.vips().interpretation(), VIPS_INTERPRETATION_sRGB);
  ASSERT_EQ(image.vips().bands(), 3);
  EXPECT_TRUE(bytes_of(image.vips()) == whole_decode(bytes));
}

}  // namespace
}  // namespace image_test
