// Opening images: formats, BMP layouts, refused inputs and limits.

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

// Opens files through the image layer and checks either the decoded pixels or the reason for
// refusal. Ordinary formats are written by libvips from generated images, while BMPs are put
// together byte by byte from a description of their layout, so that each header, depth and row
// order can be tried. The refusal test starts from such good files and cuts, flips or patches
// them, next to special files and headers that claim enormous sizes. The last tests cover the
// pixel limit and an image object that holds nothing.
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
    // Rows are 16 pixels of 4 bytes: the red of (12, 4) is at (4 * 16 + 12) * 4 = 304.
    auto at = [&](int x, int y, int b) { return int(rgba.pixels[(y * 16 + x) * 4 + b]); };
    // The samples at x 2 and x 12 keep clear of the colour edge at x 8, where JPEG's reduced
    // chroma can mix the two sides.
    EXPECT_NEAR(at(2, 4, 0), 200, 6);
    EXPECT_NEAR(at(2, 4, 1), 30, 6);
    EXPECT_NEAR(at(12, 4, 2), 40, 6);
    EXPECT_EQ(at(12, 4, 3), 255);
  }
}

TEST_F(ImageLayer, GifOpensOnlyItsFirstFrame) {
  VImage frames =
      pattern(4, 3, 4).join(flat(4, 3, {9, 9, 9, 255}), VIPS_DIRECTION_VERTICAL).copy_memory();
  // Tells the GIF writer that the 4 x 6 image is two frames of height 3 stacked on each other;
  // without it one tall frame would be saved.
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
  // 0 for plain pixels, 3 for pixels packed by the masks below.
  std::uint32_t compression;
  // In the order red, green, blue, alpha; an alpha mask of 0 means no alpha.
  std::vector<std::uint32_t> masks;  // after a 40-byte header or inside a larger one
  // Written as a negative height, which the 12-byte header has no room for here, so it stays false
  // there.
  bool top_down;
};

// Pixels 3 x 2: a row of red, green, blue over a row of white, grey, black (top first).
const std::uint8_t kRgb[2][3][3] = {{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}},
                                    {{255, 255, 255}, {128, 128, 128}, {0, 0, 0}}};

// Builds palette and pixels before the header, because the header holds their sizes.
// `alpha_of_last` goes to pixel (2, 1) alone, and only shows in a layout with an alpha mask.
std::string bmp_bytes(const Bmp& b, std::uint32_t alpha_of_last = 255) {
  const int width = 3, height = 2;
  std::string palette;
  if (b.bits <= 8) {
    // Palette: the six colours, padded to the palette size of the depth.
    int count = 1 << b.bits;
    for (int i = 0; i < count; ++i) {
      // Entries 0 to 5 are the six pixels in reading order, then they repeat: entry 4 is row 1,
      // column 1, the grey. With 1 bit only red and green remain.
      const std::uint8_t* c = kRgb[(i / 3) % 2][i % 3];
      // BMP stores blue first, in the palette as in the pixels.
      palette += char(c[2]);
      palette += char(c[1]);
      palette += char(c[0]);
      // Palette entries take three bytes after the 12-byte header and four after the larger ones.
      if (b.header != 12) palette += '\0';
    }
  }
  std::string pixels;
  for (int row = 0; row < height; ++row) {
    // Bottom-up files start with the lowest row, so the first row written is y = 1.
    int y = b.top_down ? row : height - 1 - row;
    std::string line;
    std::uint32_t bits_acc = 0;
    int nbits = 0;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* c = kRgb[y][x];
      if (b.bits <= 8) {
        int index = (y * 3 + x) % (1 << b.bits);
        // The leftmost pixel takes the highest bits. At 4 bits, indices 0, 1, 2 give the byte 0x01
        // and leave a 2 waiting.
        bits_acc = (bits_acc << b.bits) | std::uint32_t(index);
        nbits += b.bits;
        while (nbits >= 8) {
          // The cast keeps the low eight bits, which drops bits written earlier that are still in
          // the accumulator.
          line += char(bits_acc >> (nbits - 8));
          nbits -= 8;
        }
      } else if (b.bits == 24) {
        line += {char(c[2]), char(c[1]), char(c[0])};
      } else {
        // Pack with the masks (defaults for BI_RGB).
        std::vector<std::uint32_t> m = b.masks;
        if (b.compression == 0) {
          // The layouts that uncompressed pixels have by definition: five bits a channel at 16
          // bits, one byte a channel at 32.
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
          // Scales 0..255 to the mask's range, rounding to nearest. For mask 0xF800 the shift is
          // 11 and the maximum 31, so 128 becomes (128 * 31 + 127) / 255 = 16.
          value |= ((channel[k] * max + 127) / 255) << shift;
        }
        line += le(value, b.bits / 8);
      }
    }
    // Fills the last byte with zero bits on the right: the waiting 2 from above becomes 0x20.
    if (nbits > 0) line += char(bits_acc << (8 - nbits));
    while (line.size() % 4) line += '\0';
    pixels += line;
  }
  std::string dib;
  if (b.header == 12) {
    dib = le(12, 4) + le(width, 2) + le(height, 2) + le(1, 2) + le(b.bits, 2);
  } else {
    dib = le(b.header, 4) + le(width, 4) + le(b.top_down ? -height : height, 4) + le(1, 2) +
          le(b.bits, 2) + le(b.compression, 4) + le(std::uint32_t(pixels.size()), 4) + le(2835, 4) +
          le(2835, 4) + le(0, 4) + le(0, 4);
    for (std::uint32_t m : b.masks) dib += le(m, 4);
    // A larger header counts the masks as part of itself and is filled up to its size with zeros.
    // After a 40-byte header they are extra bytes, which the pixel offset below includes through
    // dib.size().
    if (b.header > 40) dib.resize(std::size_t(b.header), '\0');
  }
  // The file header takes 14 bytes, so plain 24-bit pixels start at 14 + 40 = 54, and at 66 when
  // three masks follow the header.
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
    write_bytes(path, bmp_bytes(b, 77));
    img::Image image = img::open_image(path);
    ASSERT_EQ(image.width(), 3);
    ASSERT_EQ(image.height(), 2);
    // The v4 case has a fourth mask of 0 and must open with three bands, not with an empty alpha.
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
  write_bytes(path, bmp_bytes({"info 1", 40, 1, 0, {}, false}));
  std::vector<std::uint8_t> mono = bytes_of(img::open_image(path).vips());
  EXPECT_EQ(mono[0 * 3], 255);      // (0,0) index 0: red
  EXPECT_EQ(mono[1 * 3 + 1], 255);  // (1,0) index 1: green
  EXPECT_EQ(mono[3 * 3 + 1], 255);  // (0,1) index 1: green
}

TEST_F(ImageLayer, BmpWithAnAllZeroAlphaMaskIsOpaque) {
  std::string path = dir_ / "zero.bmp";
  write_bytes(path, bmp_bytes({"v5", 124, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false}, 0));
  // Rewrite every alpha byte to zero, as writers that ignore alpha do.
  std::string bytes = read_bytes(path);
  // The pixel offset is in bytes 10 to 13, low byte first, and two are enough for 14 + 124 = 138.
  // Without the casts 138 would turn negative where char is signed.
  std::uint32_t offset = std::uint8_t(bytes[10]) | (std::uint8_t(bytes[11]) << 8);
  // With mask 0xFF000000 alpha is the fourth byte of each little-endian pixel. Rows of 32-bit
  // pixels have no padding, so steps of four stay aligned to the end.
  for (std::size_t i = offset + 3; i < bytes.size(); i += 4) bytes[i] = 0;
  write_bytes(path, bytes);
  img::Rgba8 rgba = img::to_rgba8(img::open_image(path));
  // Alpha that is zero throughout counts as unused; taken at its word, the image would be
  // invisible.
  for (std::size_t i = 3; i < rgba.pixels.size(); i += 4) EXPECT_EQ(rgba.pixels[i], 255);
}

TEST_F(ImageLayer, BadInputsAreRefusedWithOneLine) {
  const std::string fifo = dir_ / "x.png";
  // Opening a FIFO for reading normally blocks until a writer comes, so a loader that did not look
  // at the file type first could hang here.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = dir_ / "a.png";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);

  const std::string png = read_bytes(save(pattern(64, 48, 3), "good.png"));
  const std::string jpeg = read_bytes(save(pattern(64, 48, 3), "good.jpg"));
  std::string damaged_png = png;
  // Flip bytes inside the image data: its checksums no longer match.
  for (std::size_t i = damaged_png.size() / 2; i < damaged_png.size() / 2 + 8; ++i) {
    damaged_png[i] = char(~damaged_png[i]);
  }
  // Eight bits a channel, colour type RGB. The length is given because the literal contains zero
  // bytes, at which the string would otherwise end.
  std::string ihdr = be32(100000) + be32(100000) + std::string("\x08\x02\x00\x00\x00", 5);
  std::string png_bomb = "\x89PNG\r\n\x1a\n" + png_chunk("IHDR", ihdr) + png_chunk("IEND", "");
  // 35 bytes: a 1 x 1 screen with one 65535 x 65535 frame.
  std::string gif_bomb = std::string("GIF89a") + le(1, 2) + le(1, 2) + std::string(3, '\0') + "," +
                         le(0, 2) + le(0, 2) + le(65535, 2) + le(65535, 2) + '\0' + "\x02\x08" +
                         std::string(8, '\x44') + '\0' + ";";
  ASSERT_EQ(gif_bomb.size(), 35u);
  // Run-length codes for two runs of the first row, then nothing: no end-of-line, no end.
  std::string rle_bmp = bmp_bytes({"rle", 40, 8, 0, {}, false});
  // Byte 30 is the compression field, 16 bytes into the header after the 14 of the file header; 1
  // means 8-bit run-length codes. The bytes 3, 4, 5, 0 that remain then read as three pixels of
  // colour 4 and five of colour 0.
  rle_bmp[30] = 1;
  rle_bmp.resize(rle_bmp.size() - 4);
  std::string bmp_bomb = bmp_bytes({"bomb", 40, 24, 0, {}, false});
  // Width and height are the four-byte fields at 18 and 22.
  bmp_bomb.replace(18, 8, le(100000, 4) + le(100000, 4));
  const std::string huge = dir_ / "huge.png";
  write_bytes(huge, "\x89PNG\r\n\x1a\n");
  // Sparse: takes no disk space.
  ASSERT_EQ(truncate(huge.c_str(), (2ll << 30) + 1), 0);
  std::string cut_bmp = bmp_bytes({"cut", 40, 24, 0, {}, false});
  // A row is nine bytes of pixels and three of padding, so losing five bytes cuts into real
  // pixels.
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
      {"tiff.png", read_bytes(save(pattern(4, 4, 3), "t.tif")), "unsupported image format"},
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
    // Empty content otherwise means that the path was prepared above, or, for missing.png, that it
    // must not exist.
    if (std::string(c.name) == "empty.png" || !c.content.empty()) write_bytes(path, c.content);
    EXPECT_TRUE(refused(path, c.expected));
  }
}

TEST_F(ImageLayer, LoweredPixelLimitRefusesANormalImage) {
  std::string path = save(pattern(100, 100, 3), "p.png");
  // One less than the 100 * 100 = 10000 pixels of the image; the limit itself is still allowed, as
  // the second half shows.
  img::set_max_pixels(9999);
  EXPECT_TRUE(refused(path, "100 x 100"));
  img::set_max_pixels(10000);
  EXPECT_EQ(img::open_image(path).width(), 100);
}

TEST_F(ImageLayer, DefaultVipsImageIsNeverWrapped) {
  // A default VImage holds no image at all, so the constructor has to refuse it before any
  // property is asked for.
  EXPECT_THROW(img::Image{VImage()}, img::Error);
}

}  // namespace
}  // namespace image_test
