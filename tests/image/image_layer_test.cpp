/*
 * Checks the image layer from opening through conversion, resizing and cropping to saving, on
 * files the tests write themselves. Sources come from pattern() and flat(), or are put together
 * byte by byte where a layout or a kind of damage is needed that an ordinary writer would not
 * produce. The ImageLayer fixture starts the library, holds a folder for each test and puts the
 * pixel limit back, since that limit is shared by the whole process. Failures are checked by their
 * message as well as their type, through refused() for opening and save_refused() for saving.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "image/image.h"
#include "image/vips_error.h"
#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using vips::VImage;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file,
// so the next statement can read it.
void write_all(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// A memory image of a fixed pattern, so that every pixel differs from its neighbours.
VImage pattern(int width, int height, int bands, VipsBandFormat format = VIPS_FORMAT_UCHAR,
               VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB) {
  // Pixel (1, 0) gets 37 + 7 = 44 in the first band, then 97, 150 and 203, the numbers the
  // conversion test expects. At 16 bits the 44 becomes 44 * 257 + 1 = 11309, whose high byte is 44
  // again while the low byte differs.
  const bool wide = format == VIPS_FORMAT_USHORT;
  std::vector<std::uint16_t> values;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int b = 0; b < bands; ++b) {
        int v = (x * 37 + y * 11 + b * 53 + 7) % 256;
        values.push_back(std::uint16_t(wide ? v * 257 + x % 7 : v));
      }
    }
  }
  std::vector<std::uint8_t> bytes(values.size() * (wide ? 2 : 1));
  if (wide) {
    std::memcpy(bytes.data(), values.data(), bytes.size());
  } else {
    for (std::size_t i = 0; i < values.size(); ++i) bytes[i] = std::uint8_t(values[i]);
  }
  // bytes is local, so libvips must take its own copy of the pixels.
  VipsImage* copy =
      vips_image_new_from_memory_copy(bytes.data(), bytes.size(), width, height, bands, format);
  if (!copy) throw vips::VError();
  // VImage takes over the reference to copy. copy_memory renders the result at once, so later
  // calls read plain memory.
  return VImage(copy).copy(VImage::option()->set("interpretation", interpretation)).copy_memory();
}

// A memory image of one colour.
VImage flat(int width, int height, std::vector<double> values,
            VipsBandFormat format = VIPS_FORMAT_UCHAR,
            VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB) {
  // One value for each band sets the band count. The addition gives a floating-point image, which
  // is why it is cast back to the wanted format.
  const int bands = int(values.size());
  return (VImage::black(width, height, VImage::option()->set("bands", bands)) + values)
      .cast(format)
      .copy(VImage::option()->set("interpretation", interpretation))
      .copy_memory();
}

// Returns the pixels top row first with bands interleaved and no row padding. A 16-bit value takes
// two bytes in the machine's own order, so results compare only between images of the same format.
std::vector<std::uint8_t> bytes_of(const VImage& image) {
  std::size_t size = 0;
  void* data = image.write_to_memory(&size);
  std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(data),
                                static_cast<std::uint8_t*>(data) + size);
  // write_to_memory allocates with GLib and leaves the buffer to the caller.
  g_free(data);
  return out;
}

// The CRC that PNG puts after each chunk, worked out bit by bit. The term 0 - (crc & 1) is all
// ones or zero, so the polynomial is applied only when the bit shifted out is set. For the bare
// type IEND the result is AE426082.
std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : bytes) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// PNG numbers are stored high byte first: 100000 becomes 00 01 86 A0.
std::string be32(std::uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

// The length counts the data alone, while the checksum covers type and data.
std::string png_chunk(const std::string& type, const std::string& data) {
  return be32(std::uint32_t(data.size())) + type + data + be32(crc32(type + data));
}

// Writes the low n bytes of v, lowest first, so le(40, 2) is 28 00. A negative argument arrives in
// two's complement, which is how BMP marks top-down rows.
std::string le(std::uint32_t v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += char(v >> (8 * i));
  return out;
}

class ImageLayer : public testing::Test {
 protected:
  void SetUp() override { img::init(); }
  // Runs after a failed test too, so a lowered limit cannot leak into the next one.
  void TearDown() override { img::set_max_pixels(saved_limit_); }

  std::string save(const VImage& image, const std::string& name) {
    std::string path = dir_ / name;
    image.write_to_file(path.c_str());
    return path;
  }

  TempDir dir_;
  // Read while the fixture is constructed, before the test body can change the limit.
  std::uint64_t saved_limit_ = img::max_pixels();
};

// Checks that opening `path` fails with a one-line message containing `expected`.
testing::AssertionResult refused(const std::string& path, const std::string& expected) {
  // Catches only img::Error, so another kind of exception escapes and fails the calling test.
  try {
    img::Image image = img::open_image(path);
    return testing::AssertionFailure() << "opened as " << image.width() << " x " << image.height();
  } catch (const img::Error& e) {
    std::string what = e.what();
    if (what.empty() || what.find('\n') != std::string::npos || what.back() == ' ') {
      return testing::AssertionFailure() << "message not one clean line: [" << what << "]";
    }
    if (what.find(expected) == std::string::npos) {
      return testing::AssertionFailure() << "message [" << what << "] lacks [" << expected << "]";
    }
    return testing::AssertionSuccess();
  }
}

TEST_F(ImageLayer, LosslessFormatsOpenWithTheirPixels) {
  struct Case {
    const char* name;
    VImage source;
  } cases[] = {
      {"rgb.png", pattern(5, 3, 3)},
      {"rgba.png", pattern(4, 6, 4)},
      {"grey.png", pattern(7, 2, 1, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W)},
      {"grey_alpha.png", pattern(3, 3, 2, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W)},
      {"rgb16.png", pattern(3, 4, 3, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16)},
      {"rgb.webp", pattern(6, 5, 3)},
      {"rgba.webp", pattern(5, 4, 4)},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ / c.name;
    // WebP is lossy unless told otherwise, and the bytes are compared exactly below.
    if (path.ends_with(".webp")) {
      c.source.webpsave(path.c_str(), VImage::option()->set("lossless", true));
    } else {
      c.source.pngsave(path.c_str());
    }
    img::Image image = img::open_image(path);
    EXPECT_EQ(image.width(), c.source.width());
    EXPECT_EQ(image.height(), c.source.height());
    EXPECT_EQ(image.bands(), c.source.bands());
    EXPECT_EQ(image.vips().format(), c.source.format());
    EXPECT_EQ(bytes_of(image.vips()), bytes_of(c.source));
  }
}

TEST_F(ImageLayer, LossyAndPaletteFormatsOpenWithTheirSize) {
  // Four flat colours survive GIF's palette and JPEG's blocks closely.
  VImage quads = flat(16, 8, {200, 30, 60}).insert(flat(8, 8, {40, 40, 40}), 8, 0);
  for (const char* name : {"flat.gif", "flat.jpg"}) {
    SCOPED_TRACE(name);
    img::Image image = img::open_image(save(quads, name));
    ASSERT_EQ(image.width(), 16);
    ASSERT_EQ(image.height(), 8);
    img::Rgba8 rgba = img::to_rgba8(image);
    // Pixels are packed as four bytes each, so the blue of (12, 4) is at (4 * 16 + 12) * 4 + 2 =
    // 306. The points read at x = 2 and x = 12 keep away from the colour edge at x = 8, where JPEG
    // is least exact.
    auto at = [&](int x, int y, int b) { return int(rgba.pixels[(y * 16 + x) * 4 + b]); };
    EXPECT_NEAR(at(2, 4, 0), 200, 6);
    EXPECT_NEAR(at(2, 4, 1), 30, 6);
    EXPECT_NEAR(at(12, 4, 2), 40, 6);
    EXPECT_EQ(at(12, 4, 3), 255);
  }
}

TEST_F(ImageLayer, GifOpensOnlyItsFirstFrame) {
  // The strip is 4 x 6, and the page height makes the GIF writer store it as two 4 x 3 frames.
  // Opening must give the height of one.
  VImage frames =
      pattern(4, 3, 4).join(flat(4, 3, {9, 9, 9, 255}), VIPS_DIRECTION_VERTICAL).copy_memory();
  frames.set("page-height", 3);
  img::Image image = img::open_image(save(frames, "two.gif"));
  EXPECT_EQ(image.width(), 4);
  EXPECT_EQ(image.height(), 3);
}

// A BMP in one of its many layouts, written byte by byte.
struct Bmp {
  const char* name;
  int header;  // 12, 40, 108 or 124
  int bits;    // bits a pixel
  // 0 is BI_RGB, with fixed channel positions, and 3 is BI_BITFIELDS, where the masks say which
  // bits hold each channel.
  std::uint32_t compression;
  // In the order red, green, blue and, if there is a fourth, alpha. A fourth mask of 0 means no
  // alpha.
  std::vector<std::uint32_t> masks;  // after a 40-byte header or inside a larger one
  // Stored in the file as a negative height.
  bool top_down;
};

// Pixels 3 x 2: a row of red, green, blue over a row of white, grey, black (top first).
const std::uint8_t kRgb[2][3][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                                    {{255, 255, 255}, {128, 128, 128}, {0, 0, 0}}};

// Builds palette, pixel rows and info header first, because the file header in front of them needs
// their sizes. alpha_of_last is the alpha of the lower right pixel and shows only when the fourth
// mask is not zero; the other pixels get 255.
std::string bmp_bytes(const Bmp& b, std::uint32_t alpha_of_last = 255) {
  const int width = 3, height = 2;
  std::string palette;
  if (b.bits <= 8) {
    // Palette: the six colours, padded to the palette size of the depth.
    int count = 1 << b.bits;
    for (int i = 0; i < count; ++i) {
      // The six colours repeat, so entry 4 is grey and entry 6 is red again. Entries are stored
      // blue, green, red, with a fourth byte except under the 12-byte header.
      const std::uint8_t* c = kRgb[(i / 3) % 2][i % 3];
      palette += char(c[2]);
      palette += char(c[1]);
      palette += char(c[0]);
      if (b.header != 12) palette += '\0';
    }
  }
  std::string pixels;
  for (int row = 0; row < height; ++row) {
    // Rows go bottom first unless top_down is set, so the first row written is then y = 1.
    int y = b.top_down ? row : height - 1 - row;
    std::string line;
    std::uint32_t bits_acc = 0;
    int nbits = 0;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* c = kRgb[y][x];
      if (b.bits <= 8) {
        int index = (y * 3 + x) % (1 << b.bits);
        // Indices are packed from the high bits down. At 4 bits the lower row has indices 3, 4, 5:
        // the first two make the byte 34, and the 5 waits for the end of the row.
        bits_acc = (bits_acc << b.bits) | std::uint32_t(index);
        nbits += b.bits;
        while (nbits >= 8) {
          line += char(bits_acc >> (nbits - 8));
          nbits -= 8;
        }
      } else if (b.bits == 24) {
        line += {char(c[2]), char(c[1]), char(c[0])};
      } else {
        // Pack with the masks (defaults for BI_RGB).
        std::vector<std::uint32_t> m = b.masks;
        if (b.compression == 0) {
          m = b.bits == 16 ? std::vector<std::uint32_t>{0x7C00, 0x03E0, 0x001F}
                           : std::vector<std::uint32_t>{0xFF0000, 0xFF00, 0xFF};
        }
        std::uint32_t value = 0;
        std::uint32_t channel[4] = {c[0], c[1], c[2], x == 2 && y == 1 ? alpha_of_last : 255};
        for (std::size_t k = 0; k < m.size() && k < 4; ++k) {
          // An empty mask has no lowest set bit, and __builtin_ctz is undefined for 0.
          if (!m[k]) continue;
          int shift = __builtin_ctz(m[k]);
          std::uint32_t max = m[k] >> shift;
          // Scales 0..255 to the width of the mask, rounding to nearest. In 5 bits 128 becomes
          // (128 * 31 + 127) / 255 = 16, which decodes to about 132, within the tolerance of 4
          // used below. In 8 bits the value is unchanged.
          value |= ((channel[k] * max + 127) / 255) << shift;
        }
        line += le(value, b.bits / 8);
      }
    }
    // Moves the bits left over to the top of a last byte, so the waiting 5 becomes 50. The row is
    // then filled to a multiple of four bytes, as BMP requires.
    if (nbits > 0) line += char(bits_acc << (8 - nbits));
    while (line.size() % 4) line += '\0';
    pixels += line;
  }
  std::string dib;
  if (b.header == 12) {
    dib = le(12, 4) + le(width, 2) + le(height, 2) + le(1, 2) + le(b.bits, 2);
  } else {
    // The size field holds 40, 108 or 124 and does not count masks that follow a 40-byte header.
    // The value 2835 is pixels per metre, about 72 dpi.
    dib = le(b.header, 4) + le(width, 4) + le(b.top_down ? -height : height, 4) + le(1, 2) +
          le(b.bits, 2) + le(b.compression, 4) + le(std::uint32_t(pixels.size()), 4) + le(2835, 4) +
          le(2835, 4) + le(0, 4) + le(0, 4);
    for (std::uint32_t m : b.masks) dib += le(m, 4);
    // The larger headers hold the masks at the same place, right after the first 40 bytes, and are
    // filled with zeros to their full size. A 40-byte header is left longer by its masks.
    if (b.header > 40) dib.resize(std::size_t(b.header), '\0');
  }
  // The pixels start after the 14-byte file header, the info header and the palette. With the
  // 12-byte header and 4 bits that is 14 + 12 + 16 * 3 = 74.
  std::uint32_t offset = std::uint32_t(14 + dib.size() + palette.size());
  return "BM" + le(offset + std::uint32_t(pixels.size()), 4) + le(0, 4) + le(offset, 4) + dib +
         palette + pixels;
}

TEST_F(ImageLayer, BmpLayoutsDecodeToTheirPixels) {
  const Bmp cases[] = {
      {"core 24", 12, 24, 0, {}, false},
      {"info 24 bottom-up", 40, 24, 0, {}, false},
      {"info 24 top-down", 40, 24, 0, {}, true},
      {"info 8 palette", 40, 8, 0, {}, false},
      {"info 4 palette", 40, 4, 0, {}, true},
      {"core 4 palette", 12, 4, 0, {}, false},
      {"info 16 555", 40, 16, 0, {}, false},
      {"info 16 565 bitfields", 40, 16, 3, {0xF800, 0x07E0, 0x001F}, false},
      {"info 32 bgrx", 40, 32, 0, {}, false},
      {"v4 32 bitfields", 108, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0}, false},
      {"v5 32 rgba", 124, 32, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, true},
  };
  for (const Bmp& b : cases) {
    SCOPED_TRACE(b.name);
    std::string path = dir_ / "x.bmp";
    // The 77 tells a real alpha channel from one filled with 255. Layouts without an alpha mask
    // ignore it.
    write_all(path, bmp_bytes(b, 77));
    img::Image image = img::open_image(path);
    ASSERT_EQ(image.width(), 3);
    ASSERT_EQ(image.height(), 2);
    // An alpha mask that is present but zero must give three bands, not four.
    const bool alpha = b.masks.size() == 4 && b.masks[3] != 0;
    ASSERT_EQ(image.bands(), alpha ? 4 : 3);
    std::vector<std::uint8_t> got = bytes_of(image.vips());
    // 5- and 6-bit channels keep 128 only approximately.
    const int tolerance = b.bits == 16 ? 4 : 0;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) {
        const std::uint8_t* px = &got[std::size_t((y * 3 + x) * image.bands())];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(px[k], kRgb[y][x][k], tolerance) << x << "," << y;
        if (alpha) {
          EXPECT_EQ(px[3], x == 2 && y == 1 ? 77 : 255);
        }
      }
    }
  }
  // 1 bit a pixel: indices 0 and 1 only, alternating with the pixel position.
  std::string path = dir_ / "mono.bmp";
  // One bit leaves only red and green, so this layout cannot be compared with kRgb in the loop
  // above.
  write_all(path, bmp_bytes({"info 1", 40, 1, 0, {}, false}));
  std::vector<std::uint8_t> mono = bytes_of(img::open_image(path).vips());
  EXPECT_EQ(mono[0 * 3], 255);      // (0,0) index 0: red
  EXPECT_EQ(mono[1 * 3 + 1], 255);  // (1,0) index 1: green
  EXPECT_EQ(mono[3 * 3 + 1], 255);  // (0,1) index 1: green
}

TEST_F(ImageLayer, BmpWithAnAllZeroAlphaMaskIsOpaque) {
  std::string path = dir_ / "zero.bmp";
  write_all(path, bmp_bytes({"v5", 124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false}, 0));
  // Rewrite every alpha byte to zero, as writers that ignore alpha do.
  std::string bytes = read_all(path);
  // The pixel offset is stored from byte 10 on. Its low two bytes are enough, since the value here
  // is 14 + 124 = 138. The casts stop a byte above 127 from being read as negative.
  std::uint32_t offset = std::uint8_t(bytes[10]) | (std::uint8_t(bytes[11]) << 8);
  // The alpha mask covers the top byte, which comes fourth in little-endian order. Rows of three
  // 4-byte pixels need no padding, so steps of four stay on the alpha bytes.
  for (std::size_t i = offset + 3; i < bytes.size(); i += 4) bytes[i] = 0;
  write_all(path, bytes);
  img::Rgba8 rgba = img::to_rgba8(img::open_image(path));
  for (std::size_t i = 3; i < rgba.pixels.size(); i += 4) EXPECT_EQ(rgba.pixels[i], 255);
}

TEST_F(ImageLayer, PixelKindsConvertToRgba8) {
  std::string path_cmyk = dir_ / "cmyk.jpg";
  // In CMYK no ink is white and full black ink is black, so the left two columns are white and the
  // right two black.
  flat(4, 4, {0, 0, 0, 0}, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_CMYK)
      .insert(flat(2, 4, {0, 0, 0, 255}), 2, 0)
      .jpegsave(path_cmyk.c_str(), VImage::option()->set("Q", 100));
  VImage palette_source = pattern(8, 2, 3);
  std::string path_palette = dir_ / "palette.png";
  // Sixteen pixels hold at most 16 colours, so the palette can keep each one exactly.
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
    // Index 4 is where pixel (1, 0) starts, because pixel (0, 0) takes the first four bytes.
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(rgba.pixels[4 + k], c.first[k], c.tolerance) << k;
  }
  // The black half of the CMYK image, and full white at 16 bits.
  img::Rgba8 cmyk = img::to_rgba8(img::open_image(path_cmyk));
  // Red of pixel (3, 0). The limit is loose because converting full black ink need not give
  // exactly 0.
  EXPECT_LT(cmyk.pixels[3 * 4], 60);
  VImage white16 = flat(1, 1, {65535, 65535, 65535}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16);
  EXPECT_EQ(img::to_rgba8(img::Image(white16)).pixels,
            (std::vector<std::uint8_t>{255, 255, 255, 255}));
}

// The sizes include single rows and columns, strong shrinking in one direction with enlarging in
// the other, and ratios that do not divide evenly, such as 901 to 333. Band count and format must
// survive as well.
TEST_F(ImageLayer, ResizeGivesExactlyTheAskedSize) {
  struct Case {
    int w, h, to_w, to_h, bands;
  } cases[] = {
      {5000, 3, 7, 1, 3}, {1, 4000, 1, 3, 3}, {901, 677, 333, 250, 3}, {100000, 2, 1, 2, 1},
      {3, 2, 1000, 7, 4}, {1, 1, 5, 5, 2},    {640, 480, 639, 481, 4}, {7, 9, 7, 9, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " -> " << c.to_w << "x" << c.to_h);
    // One and two bands are grey and grey with alpha, so they need the grey interpretation.
    img::Image source(pattern(c.w, c.h, c.bands, VIPS_FORMAT_UCHAR,
                              c.bands <= 2 ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB));
    img::Image out = img::resize_exact(source, c.to_w, c.to_h);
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
  // The border at x = 50 falls in the middle of column 6 of 13, since 50 / 100 * 13 = 6.5, so that
  // column mixes both halves. Green tells them apart: 0 in the red, 255 in the white. It stays
  // near 255 only if colours are weighted by their alpha.
  img::Rgba8 rgba = img::to_rgba8(img::resize_exact(img::Image(halves), 13, 7));
  for (std::size_t i = 0; i < rgba.pixels.size(); i += 4) {
    // At very low alpha the colour is recovered from a few steps only and is too coarse to judge.
    if (rgba.pixels[i + 3] < 8) continue;
    EXPECT_GE(rgba.pixels[i + 1], 250) << "pixel " << i / 4;
  }
  VImage flat16 = flat(30, 30, {40000, 30000}, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_GREY16);
  img::Image small = img::resize_exact(img::Image(flat16), 7, 11);
  EXPECT_EQ(small.vips().format(), VIPS_FORMAT_USHORT);
  // Alpha is only partly opaque here, so weighting the grey by it and undoing that must bring
  // 40000 back, with 2 allowed for rounding.
  EXPECT_NEAR(small.vips().extract_band(0).min(), 40000, 2);
  EXPECT_NEAR(small.vips().extract_band(0).max(), 40000, 2);
  EXPECT_NEAR(small.vips().extract_band(1).min(), 30000, 2);
}

TEST_F(ImageLayer, BadInputsAreRefusedWithOneLine) {
  // Opening a FIFO for reading waits for a writer, so the loader has to look at the file type
  // first or this test would hang.
  const std::string fifo = dir_ / "x.png";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir_ / "a.png";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);

  const std::string png = read_all(save(pattern(64, 48, 3), "good.png"));
  const std::string jpeg = read_all(save(pattern(64, 48, 3), "good.jpg"));
  std::string damaged_png = png;
  // Flip bytes inside the image data: its checksums no longer match.
  for (std::size_t i = damaged_png.size() / 2; i < damaged_png.size() / 2 + 8; ++i) {
    damaged_png[i] = char(~damaged_png[i]);
  }
  // The 13 bytes of an image header: width, height, then depth 8, colour type 2 (RGB) and three
  // zeros. The explicit length of 5 keeps those zeros in the string.
  std::string ihdr = be32(100000) + be32(100000) + std::string("\x08\x02\x00\x00\x00", 5);
  std::string png_bomb = "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("IEND", "");
  // 35 bytes: a 1 x 1 screen with one 65535 x 65535 frame.
  std::string gif_bomb = std::string("GIF89a") + le(1, 2) + le(1, 2) + std::string(3, '\0') + "," +
                         le(0, 2) + le(0, 2) + le(65535, 2) + le(65535, 2) + '\0' + "\x02\x08" +
                         std::string(8, '\x44') + '\0' + ";";
  // Confirms that the zero bytes were not lost while the string was put together.
  ASSERT_EQ(gif_bomb.size(), 35u);
  // Run-length codes for two runs of the first row, then nothing: no end-of-line, no end.
  std::string rle_bmp = bmp_bytes({"rle", 40, 8, 0, {}, false});
  // Byte 30 is the compression field, 14 + 16 bytes into the file, and 1 means 8-bit run-length
  // coding. Without the last 4 bytes the pixel data is 03 04 05 00, read as three pixels of index
  // 4 and five of index 0.
  rle_bmp[30] = 1;
  rle_bmp.resize(rle_bmp.size() - 4);
  std::string bmp_bomb = bmp_bytes({"bomb", 40, 24, 0, {}, false});
  // Bytes 18 to 25 hold width and height. The pixel data stays tiny, so the size has to be refused
  // from the header.
  bmp_bomb.replace(18, 8, le(100000, 4) + le(100000, 4));
  const std::string huge = dir_ / "huge.png";
  // The PNG signature gets the file past the format check, so its size of one byte over 2 GiB is
  // the reason for refusal.
  write_all(huge, "\x89PNG\r\n\x1a\n");
  // Sparse: takes no disk space.
  ASSERT_EQ(truncate(huge.c_str(), (2ll << 30) + 1), 0);
  std::string cut_bmp = bmp_bytes({"cut", 40, 24, 0, {}, false});
  cut_bmp.resize(cut_bmp.size() - 5);

  struct Case {
    const char* name;
    std::string content;  // written to `name` unless the file exists already
    const char* expected;
  } cases[] = {
      {"x.png", "", "not a regular file"},
      {"a.png", "", "Is a directory"},
      {"missing.png", "", "No such file or directory"},
      {"empty.png", "", "empty file"},
      {"svg.png", "<svg xmlns='http://www.w3.org/2000/svg' width='4' height='4'/>",
       "unsupported image format"},
      {"ppm.png", "P6\n2 2\n255\n" + std::string(12, 'x'), "unsupported image format"},
      {"tiff.png", read_all(save(pattern(4, 4, 3), "t.tif")), "unsupported image format"},
      {"matrix.png", "2 2\n1 2\n3 4\n", "unsupported image format"},
      {"bomb.png", png_bomb, "100000 x 100000"},
      {"bomb.gif", gif_bomb, "65535 x 65535"},
      {"bomb.bmp", bmp_bomb, "100000 x 100000"},
      {"huge.png", "", "file too large"},
      {"cut.png", png.substr(0, png.size() / 2), ""},
      {"cut.jpg", jpeg.substr(0, jpeg.size() / 2), ""},
      {"damaged.png", damaged_png, ""},
      {"rle.bmp", rle_bmp, "truncated"},
      {"cut.bmp", cut_bmp, "truncated"},
      {"text.bmp", "BM is not enough", "BMP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ / c.name;
    // Cases without content rely on what was set up above. Writing them would wait on the FIFO,
    // create the missing file or cut the huge one to nothing.
    if (std::string(c.name) == "empty.png" || !c.content.empty()) write_all(path, c.content);
    EXPECT_TRUE(refused(path, c.expected));
  }
}

TEST_F(ImageLayer, LoweredPixelLimitRefusesANormalImage) {
  std::string path = save(pattern(100, 100, 3), "p.png");
  // The picture has exactly 100 * 100 = 10000 pixels, so the two limits show that the limit itself
  // is still allowed.
  img::set_max_pixels(9999);
  EXPECT_TRUE(refused(path, "100 x 100"));
  img::set_max_pixels(10000);
  EXPECT_EQ(img::open_image(path).width(), 100);
}

TEST_F(ImageLayer, DefaultVipsImageIsNeverWrapped) {
  EXPECT_THROW(img::Image{VImage()}, img::Error);
}

// Each edge is rounded on its own and the size is the difference. The first case goes to 100, 12,
// 200 and 20, which makes 100 x 8. Neighbouring tiles that share an edge therefore neither overlap
// nor leave a gap.
TEST_F(ImageLayer, CropRoundsEdgesHalfToEven) {
  img::Image source(pattern(300, 250, 3));
  struct Case {
    double l, t, r, b;
    int left, top, width, height;
  } cases[] = {
      {100.5, 11.5, 199.5, 20.49, 100, 12, 100, 8},
      {-0.5, -0.4, 300.4, 250.5, 0, 0, 300, 250},
      {0.5, 1.5, 2.5, 3.5, 0, 2, 2, 2},
      {299.4, 249.6, 300, 250, 299, 0, 1, 0},  // height 0: refused below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.l << "," << c.t << "," << c.r << "," << c.b);
    // Both 249.6 and 250 round to 250, which leaves no rows.
    if (c.height == 0) {
      EXPECT_THROW(img::crop_rounded(source, c.l, c.t, c.r, c.b), img::Error);
      continue;
    }
    img::Image tile = img::crop_rounded(source, c.l, c.t, c.r, c.b);
    ASSERT_EQ(tile.width(), c.width);
    ASSERT_EQ(tile.height(), c.height);
    EXPECT_EQ(bytes_of(tile.vips()),
              bytes_of(source.vips().extract_area(c.left, c.top, c.width, c.height)));
  }
  const double nan = std::nan("");
  // The first two boxes are empty or reversed once rounded, and -0.6 and 300.6 round to -1 and
  // 301, outside the picture. NaN and values such as 1e20 fit no integer, so they must be caught
  // before a conversion.
  const double bad[][4] = {{10, 10, 10.4, 20}, {10, 10, 9, 20},   {-0.6, 0, 10, 10},
                           {0, 0, 300.6, 10},  {0, 0, 10, 1e300}, {nan, 0, 10, 10},
                           {0, 0, 1e20, 1e20}, {-1e20, 0, 10, 10}};
  for (const auto& box : bad) {
    SCOPED_TRACE(testing::Message() << box[0] << "," << box[1] << "," << box[2] << "," << box[3]);
    EXPECT_THROW(img::crop_rounded(source, box[0], box[1], box[2], box[3]), img::Error);
  }
}

TEST_F(ImageLayer, SavedPngReloadsWithTheSamePixelsAndFormat) {
  struct Case {
    const char* name;
    VImage source;
  } cases[] = {
      {"rgb", pattern(5, 4, 3)},
      {"rgba", pattern(4, 5, 4)},
      {"grey", pattern(6, 3, 1, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W)},
      {"grey+alpha", pattern(3, 6, 2, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W)},
      {"rgb16", pattern(4, 4, 3, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_RGB16)},
      {"grey16", pattern(4, 4, 1, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_GREY16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ / (std::string(c.name) + ".png");
    img::save_png(img::Image(c.source), path);
    // Read back by libvips directly, so a mistake in open_image cannot hide one in save_png.
    VImage back = VImage::new_from_file(path.c_str());
    EXPECT_EQ(back.bands(), c.source.bands());
    EXPECT_EQ(back.format(), c.source.format());
    EXPECT_EQ(bytes_of(back), bytes_of(c.source));
  }
}

TEST_F(ImageLayer, SavedPngDropsMetadataAndCmyk) {
  std::string rotated = dir_ / "rotated.jpg";
  VImage tall = pattern(6, 10, 3);
  // Orientation 6 asks viewers for a quarter turn. The picture must still open as 6 x 10, its
  // stored size, so coordinates refer to the stored pixels.
  tall.set("orientation", 6);
  tall.jpegsave(rotated.c_str());
  img::Image image = img::open_image(rotated);
  EXPECT_EQ(image.width(), 6);
  EXPECT_EQ(image.height(), 10);
  std::string tile = dir_ / "tile.png";
  img::save_png(img::crop_rounded(image, 1, 1, 5, 9), tile);
  VImage back = VImage::new_from_file(tile.c_str());
  EXPECT_EQ(back.width(), 4);
  EXPECT_EQ(back.get_typeof("orientation"), GType(0));
  EXPECT_EQ(back.get_typeof("exif-data"), GType(0));

  std::string cmyk_path = dir_ / "cmyk.jpg";
  pattern(5, 5, 4, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_CMYK).jpegsave(cmyk_path.c_str());
  img::Image cmyk = img::open_image(cmyk_path);
  // Opening keeps CMYK as it is, so the change to three RGB bands happens in save_png. PNG has no
  // CMYK form.
  ASSERT_EQ(cmyk.vips().interpretation(), VIPS_INTERPRETATION_CMYK);
  std::string cmyk_tile = dir_ / "cmyk.png";
  img::save_png(cmyk, cmyk_tile);
  VImage rgb = VImage::new_from_file(cmyk_tile.c_str());
  EXPECT_EQ(rgb.bands(), 3);
  EXPECT_EQ(rgb.format(), VIPS_FORMAT_UCHAR);
}

// Checks that saving to `path` fails with one line containing `expected`.
testing::AssertionResult save_refused(const img::Image& image, const std::string& path,
                                      const std::string& expected) {
  try {
    img::save_png(image, path);
    return testing::AssertionFailure() << "saved";
  } catch (const img::Error& e) {
    std::string what = e.what();
    // The whole message must equal the expected text; a prefix or extra detail counts as a
    // failure.
    if (what != expected) return testing::AssertionFailure() << "message [" << what << "]";
    return testing::AssertionSuccess();
  }
}

TEST_F(ImageLayer, SaveFailuresGiveTheSystemReason) {
  img::Image image(pattern(8, 8, 3));
  EXPECT_TRUE(save_refused(image, dir_ / "no/such/folder/t.png", "No such file or directory"));
  EXPECT_TRUE(save_refused(image, dir_.str(), "Is a directory"));
  // Root may write to a folder without write permission, so the check would fail for that user.
  if (geteuid() != 0) {
    std::string locked = dir_ / "locked";
    ASSERT_EQ(mkdir(locked.c_str(), 0500), 0);
    EXPECT_TRUE(save_refused(image, locked + "/t.png", "Permission denied"));
  }
}

TEST_F(ImageLayer, SaveOverTheFileSizeLimitFailsCleanly) {
  // Noise does not compress, so the PNG is far over the limit.
  img::Image noise(VImage::gaussnoise(300, 300).cast(VIPS_FORMAT_UCHAR).copy_memory());
  std::string path = dir_ / "big.png";
  struct sigaction ignore {
  }, old{};
  // Going over the limit raises SIGXFSZ, which ends the process by default. When it is ignored the
  // write fails with an error instead, and that error is what save_png has to report.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered. An ordinary process could not raise a lowered hard limit
  // again.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  bool refused_cleanly = save_refused(noise, path, "File too large");
  // Limit and handler belong to the whole process, so both are put back before the checks, which
  // may themselves write output.
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_TRUE(refused_cleanly);
  EXPECT_FALSE(std::ifstream(path).good()) << "the partial file stays behind";
}

TEST_F(ImageLayer, ConcurrentCropsAndSavesAreIndependent) {
  img::Image source(pattern(120, 90, 4));
  std::vector<std::thread> workers;
  // Sized before the threads start, so each worker writes only its own element and needs no lock.
  std::vector<std::string> failures(12);
  for (int i = 0; i < 12; ++i) {
    workers.emplace_back([&, i] {
      try {
        // Twelve strips of 10 columns cover the 120 columns exactly. The source is shared by the
        // workers and only read.
        img::Image tile = img::crop_rounded(source, i * 10, 0, i * 10 + 10, 90);
        img::save_png(tile, dir_ / ("t" + std::to_string(i) + ".png"));
        // Every other worker also fails, so that errors cross while others succeed.
        try {
          img::save_png(tile, dir_ / "missing/t.png");
          failures[i] = "saved into a missing folder";
        } catch (const img::Error& e) {
          if (std::string(e.what()) != "No such file or directory") failures[i] = e.what();
        }
      } catch (const std::exception& e) {
        // An exception leaving a thread's function would end the whole program, so it is kept as
        // text and checked after the join.
        failures[i] = e.what();
      }
    });
  }
  for (auto& w : workers) w.join();
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(failures[i], "");
    VImage back = VImage::new_from_file((dir_ / ("t" + std::to_string(i) + ".png")).c_str());
    EXPECT_EQ(bytes_of(back), bytes_of(source.vips().extract_area(i * 10, 0, 10, 90)));
  }
}

// The first line is expected without its leading domain, but a line with the system's reason wins
// over the general one before it. A colon inside an ordinary sentence is not taken for a domain,
// and blank input gives an empty text.
TEST(VipsErrorText, KeepsTheMostUsefulLine) {
  struct Case {
    const char* buffer;
    const char* line;
  } cases[] = {
      {"pngload_buffer: libspng read error\n", "libspng read error"},
      {"VipsJpeg: Premature end of JPEG file\nVipsJpeg: out of order read at line 16\n",
       "Premature end of JPEG file"},
      {"vips_target_write: write error\nunix error: No space left on device\n",
       "No space left on device"},
      {"  \n\n", ""},
      {"", ""},
      {"just a sentence: with a colon\n", "just a sentence: with a colon"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer);
    EXPECT_EQ(img::detail::clean_vips_message(c.buffer), c.line);
  }
}

}  // namespace
