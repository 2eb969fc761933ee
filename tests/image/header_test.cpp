// Image sizes from the header bytes alone, for every format the program opens.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "image/header.h"
#include "image/image.h"
#include "image_support.h"

namespace image_test {
namespace {

// Binary mode keeps the bytes as they are; a file that cannot be opened gives an empty string.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The full decode is the reference, so no size is written out here: a header reader that disagrees
// with the decoder fails, whatever the file holds.
TEST_F(ImageLayer, HeaderSizesMatchTheDecodedImages) {
  // A 7 x 6 strip with a page height of 3 is saved as two 7 x 3 frames. The size wanted is that of
  // one frame, not of the strip.
  VImage frames =
      pattern(7, 3, 4).join(flat(7, 3, {9, 9, 9, 255}), VIPS_DIRECTION_VERTICAL).copy_memory();
  frames.set("page-height", 3);
  struct Case {
    const char* name;
    VImage source;
    const char* options;
  } cases[] = {
      {"rgb.png", pattern(13, 5, 3), ""},
      {"grey16.png", pattern(4, 9, 1, VIPS_FORMAT_USHORT, VIPS_INTERPRETATION_GREY16), ""},
      {"photo.jpg", pattern(33, 17, 3), ""},
      {"grey.jpg", pattern(8, 21, 1, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W), ""},
      {"lossy.webp", pattern(19, 11, 3), ""},
      {"lossless.webp", pattern(23, 6, 3), "[lossless]"},
      {"alpha.webp", pattern(5, 14, 4), ""},
      {"two.gif", frames, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ / c.name;
    // libvips reads save options from a bracketed suffix of the file name. They are added only for
    // this call, so path still names the real file.
    c.source.write_to_file((path + c.options).c_str());
    const img::Image decoded = img::open_image(path);
    EXPECT_EQ(img::read_header(path), (img::HeaderSize{decoded.width(), decoded.height()}));
  }
}

TEST_F(ImageLayer, HeaderSizesOfOddLayoutsAreTheDecodersSizes) {
  // GIFs whose logical screen differs from their only frame (at 0,0).
  const std::string frame = read_bytes(save(pattern(400, 300, 3), "frame.gif"));
  // Bytes 6 to 9 of a GIF hold the logical screen's width and height, low byte first. Only these
  // are replaced; the 400 x 300 frame stays as it was.
  auto with_screen = [&](int width, int height) {
    return frame.substr(0, 6) + le(std::uint32_t(width), 2) + le(std::uint32_t(height), 2) +
           frame.substr(10);
  };
  // A CMYK JPEG with 20 MB of application segments before its frame header.
  std::string cmyk =
      read_bytes(save(pattern(48, 32, 4, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_CMYK), "cmyk.jpg"));
  std::string segments;
  // The length FF FF counts its own two bytes, which leaves 65533 of data. The fill changes with i
  // and is FF at i = 255, the byte that starts a marker, so a reader has to skip segments by
  // length instead of searching them.
  for (int i = 0; i < 320; ++i) segments += "\xFF\xE9\xFF\xFF" + std::string(65533, char(i));
  // Segments may come only after the two-byte start marker, so the file is split there.
  cmyk = cmyk.substr(0, 2) + segments + cmyk.substr(2);
  const std::string png = read_bytes(save(pattern(13, 5, 3), "rgb.png"));
  const std::string webp = read_bytes(save(pattern(19, 11, 3), "lossy.webp"));
  // The height of -2 marks rows stored top first, and the size reported must still be 3 x 2. Each
  // row of 9 bytes is padded to 12, which gives the 24 pixel bytes.
  const std::string bmp = "BM" + le(0, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(3, 4) +
                          le(std::uint32_t(-2), 4) + le(1, 2) + le(24, 2) + std::string(24, '\0') +
                          std::string(24, '\x7F');
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"screen_800x600.gif", with_screen(800, 600)},
      {"screen_500x400.gif", with_screen(500, 400)},
      {"screen_100x50.gif", with_screen(100, 50)},
      {"metadata_cmyk.jpg", cmyk},
      {"plain.png", png},
      {"lossy.webp", webp},
      {"top_down.bmp", bmp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir_ / c.name;
    write_bytes(path, c.bytes);
    const img::Image decoded = img::open_image(path);
    EXPECT_EQ(img::read_header(path), (img::HeaderSize{decoded.width(), decoded.height()}));
  }
}

TEST_F(ImageLayer, BmpHeadersOfEveryLayoutGiveTheirSize) {
  // 3 x 2 pixels, 24 bits, BI_RGB: the 40-byte header bottom-up and top-down, and the 12-byte
  // OS/2 header.
  auto bmp = [](int info_size, int height) {
    const int row = 12;  // 3 pixels x 3 bytes, padded to 4
    const int offset = 14 + info_size;
    std::string out = "BM";
    // Unlike the helper of the same name used above, this one appends to out.
    auto le = [&](std::uint32_t v, int bytes) {
      for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
    };
    le(std::uint32_t(offset + row * 2), 4);
    le(0, 4);
    le(std::uint32_t(offset), 4);
    le(std::uint32_t(info_size), 4);
    // The 12-byte header holds width and height in two bytes each and ends after the bit depth.
    if (info_size == 12) {
      le(3, 2);
      le(std::uint32_t(height), 2);
      le(1, 2);
      le(24, 2);
    } else {
      le(3, 4);
      // The conversion turns -2 into FFFFFFFE, the two's complement form the format uses for
      // top-down rows.
      le(std::uint32_t(height), 4);
      le(1, 2);
      le(24, 2);
      // Six zero fields of four bytes bring the 16 written so far to 40.
      for (int i = 0; i < 6; ++i) le(0, 4);
    }
    out += std::string(std::size_t(row * 2), '\x40');
    return out;
  };
  for (auto [name, info, height] : {std::tuple{"up.bmp", 40, 2}, std::tuple{"down.bmp", 40, -2},
                                    std::tuple{"os2.bmp", 12, 2}}) {
    SCOPED_TRACE(name);
    std::string path = dir_ / name;
    write_bytes(path, bmp(info, height));
    const img::Image decoded = img::open_image(path);
    EXPECT_EQ(img::read_header(path), (img::HeaderSize{decoded.width(), decoded.height()}));
  }
}

TEST_F(ImageLayer, JpegFrameAfterLargeMetadataIsStillFound) {
  std::string small = dir_ / "small.jpg";
  pattern(40, 30, 3).jpegsave(small.c_str());
  std::string bytes = read_all(small);
  // Three application segments of 65533 bytes each come before the frame header.
  std::string padding;
  for (int i = 0; i < 3; ++i) {
    padding += "\xFF\xEF";
    // The length is 65535, two more than the data, because it includes itself.
    padding += char(0xFF);
    padding += char(0xFF);
    padding += std::string(65533, '\0');
  }
  std::string path = dir_ / "metadata.jpg";
  write_bytes(path, bytes.substr(0, 2) + padding + bytes.substr(2));
  EXPECT_EQ(img::read_header(path), (img::HeaderSize{40, 30}));
}

TEST_F(ImageLayer, HeadersThatCannotGiveASizeAreRefused) {
  std::string png = dir_ / "whole.png";
  pattern(10, 10, 3).pngsave(png.c_str());
  // Twenty bytes of a PNG end just after the width: 8 of signature, 4 of chunk length, 4 of type
  // and 4 of width. The GIF below gets an explicit length of 10 because its bytes contain zeros,
  // and states a width of 0.
  const std::string whole = read_all(png);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"text.png", "just some text, no image", "unsupported image format"},
      {"cut.png", whole.substr(0, 20), "truncated image header"},
      {"zero.gif", std::string("GIF89a\0\0\x05\0", 10), "damaged image header: "},
      {"cut.jpg", "\xFF\xD8\xFF\xE0\x00\x10JFIF", "truncated image header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ / c.name;
    write_bytes(path, c.bytes);
    try {
      img::read_header(path);
      ADD_FAILURE() << "no error";
    } catch (const img::Error& e) {
      // Position 0 means the message must begin with the expected text; more detail may follow it.
      EXPECT_EQ(std::string(e.what()).find(c.message), 0u) << e.what();
    }
  }
  EXPECT_THROW(img::read_header(dir_ / "missing.png"), img::Error);
  EXPECT_THROW(img::read_header(dir_.path().string()), img::Error);
  write_bytes(dir_ / "empty.png", "");
  EXPECT_THROW(img::read_header(dir_ / "empty.png"), img::Error);
}

}  // namespace
}  // namespace image_test
