// Damaged and hostile files through the image layer: what is refused, with which reason, and
// how far the file is read.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "image/image.h"
#include "image_support.h"

namespace image_test {
namespace {

// Noise, the same on every run, so that a JPEG's scan data is long and every part matters.
VImage noise(int width, int height) {
  auto band = [&](int seed) {
    return VImage::gaussnoise(width, height, VImage::option()->set("seed", seed))
        .cast(VIPS_FORMAT_UCHAR);
  };
  return band(1).bandjoin({band(2), band(3)}).copy_memory();
}

// 64 random bytes written over the middle of a file.
std::string with_random_middle(std::string bytes) {
  std::mt19937 random(1);
  for (std::size_t i = 0; i < 64; ++i) bytes[bytes.size() / 2 + i] = char(random());
  return bytes;
}

class DamagedInput : public testing::Test {
 protected:
  void SetUp() override { img::init(); }

  // The error of opening `bytes` written as `name`; fails the test when the file opens.
  img::Error open_error(const std::string& name, const std::string& bytes) {
    std::string path = dir_ / name;
    write_bytes(path, bytes);
    try {
      img::Image image = img::open_image(path);
      ADD_FAILURE() << name << " opened as " << image.width() << " x " << image.height();
    } catch (const img::Error& e) {
      return e;
    }
    return img::Error("opened");
  }

  std::string jpeg(const VImage& image, bool progressive_444 = false) {
    std::string path = dir_ / "source.jpg";
    auto options = VImage::option();
    if (progressive_444) {
      options->set("interlace", true)->set("subsample_mode", VIPS_FOREIGN_SUBSAMPLE_OFF);
    }
    image.jpegsave(path.c_str(), options);
    return read_bytes(path);
  }

  TempDir dir_;
};

TEST_F(DamagedInput, BmpMasksReadOnlyFromInsideTheHeader) {
  // A V2 header (52 bytes, three masks) that asks for alpha bit fields, and no pixel data: the
  // fourth mask would lie past the end of the file.
  const std::string bytes = "BM" + le(66, 4) + le(0, 4) + le(66, 4) + le(52, 4) + le(2, 4) +
                            le(2, 4) + le(1, 2) + le(32, 2) + le(6, 4) + std::string(20, '\0') +
                            le(0xFF0000, 4) + le(0xFF00, 4) + le(0xFF, 4);
  ASSERT_EQ(bytes.size(), 66u);
  img::Error e = open_error("v2.bmp", bytes);
  EXPECT_EQ(e.kind(), img::ErrorKind::corrupt);
  EXPECT_NE(std::string(e.what()).find("truncated"), std::string::npos) << e.what();

  // With its pixels the same header decodes, opaque: the V2 header has no alpha mask.
  std::string whole = bytes + std::string(16, '\x40');
  whole.replace(2, 4, le(82, 4));
  std::string path = dir_ / "v2_whole.bmp";
  write_bytes(path, whole);
  img::Image image = img::open_image(path);
  EXPECT_EQ(image.bands(), 3);
  EXPECT_EQ(img::to_rgba8(image).pixels[0], 0x40);
}

TEST_F(DamagedInput, JpegWithDamagedScanDataIsRefusedAsCorrupt) {
  // Baseline, and progressive with full-size chroma (decoded a component on each thread).
  for (const bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive 4:4:4" : "baseline");
    const std::string good = jpeg(noise(256, 256), progressive);
    const std::string random_middle = with_random_middle(good);
    const std::string half_with_end = good.substr(0, good.size() / 2) + "\xFF\xD9";
    const std::string half = good.substr(0, good.size() / 2);
    for (const auto& [name, bytes] :
         {std::pair{"random_middle.jpg", random_middle},
          std::pair{"half_with_end.jpg", half_with_end}, std::pair{"half.jpg", half}}) {
      SCOPED_TRACE(name);
      img::Error e = open_error(name, bytes);
      EXPECT_EQ(e.kind(), img::ErrorKind::corrupt) << e.what();
    }
  }
}

TEST_F(DamagedInput, JpegWithHarmlessWarningsOpens) {
  const std::string good = jpeg(noise(64, 48));
  // Stray bytes in front of the scan, as some cameras write them.
  const std::size_t scan = good.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  const std::string path = dir_ / "stray.jpg";
  write_bytes(path, good.substr(0, scan) + "abc" + good.substr(scan));
  img::Image image = img::open_image(path);
  EXPECT_EQ(image.width(), 64);
  EXPECT_EQ(image.height(), 48);
}

TEST_F(DamagedInput, EachFailureGivesItsOwnReasonAndPrintsNothing) {
  std::string png_path = dir_ / "p.png";
  noise(64, 48).pngsave(png_path.c_str());
  std::string damaged_png = read_bytes(png_path);
  for (std::size_t i = damaged_png.size() / 2; i < damaged_png.size() / 2 + 8; ++i) {
    damaged_png[i] = char(~damaged_png[i]);
  }
  const std::string good = jpeg(noise(256, 256));
  const std::string damaged_jpeg = with_random_middle(good);
  const std::size_t scan = good.find("\xFF\xDA");
  const std::string stray_jpeg = good.substr(0, scan) + "abc" + good.substr(scan);
  const std::string stray_path = dir_ / "stray.jpg";
  write_bytes(stray_path, stray_jpeg);

  testing::internal::CaptureStderr();
  open_error("corrupt_mid.jpg", damaged_jpeg);
  img::open_image(stray_path);
  // Text another part of the program left in the image library's error buffer.
  vips_error("elsewhere", "%s", "a stale reason");
  const std::string reason = open_error("corrupt_mid.png", damaged_png).what();
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(reason.find("JPEG"), std::string::npos) << reason;
  EXPECT_EQ(reason.find("stale"), std::string::npos) << reason;
  EXPECT_EQ(reason.find("extraneous"), std::string::npos) << reason;
  EXPECT_FALSE(reason.empty());
  EXPECT_EQ(printed, "");
}

TEST_F(DamagedInput, FilesAreReadOnlyAsFarAsTheirFormatNeeds) {
  // Sparse files: they take no disk space, and reading one whole would take gigabytes of memory.
  auto sparse = [&](const std::string& name, const std::string& head, long long size) {
    std::string path = dir_ / name;
    write_bytes(path, head);
    EXPECT_EQ(truncate(path.c_str(), size), 0);
    return path;
  };
  // No format's first bytes: refused from them alone.
  try {
    img::open_image(sparse("zeros.png", std::string(16, '\0'), 1900ll << 20));
    ADD_FAILURE() << "zeros.png opened";
  } catch (const img::Error& error) {
    EXPECT_EQ(error.kind(), img::ErrorKind::unsupported_format) << error.what();
  }
  // A PNG signature without the header that must follow it: refused from the first bytes too.
  try {
    img::open_image(sparse("signature.png", "\x89PNG\r\n\x1a\n", 1900ll << 20));
    ADD_FAILURE() << "signature.png opened";
  } catch (const img::Error& error) {
    EXPECT_EQ(error.kind(), img::ErrorKind::corrupt) << error.what();
  }
  // Small images followed by 3 GB of zeros open: their headers say how far their data goes.
  std::string png_path = dir_ / "small.png";
  noise(5, 4).pngsave(png_path.c_str());
  std::string bmp_path = dir_ / "small.bmp";
  const std::string bmp = "BM" + le(0, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(2, 4) + le(2, 4) +
                          le(1, 2) + le(24, 2) + std::string(24, '\0') + std::string(16, '\x7F');
  for (const auto& [name, head] :
       {std::pair{"tail.png", read_bytes(png_path)}, std::pair{"tail.bmp", bmp}}) {
    SCOPED_TRACE(name);
    img::Image image = img::open_image(sparse(name, head, 3ll << 30));
    EXPECT_LE(image.width(), 5);
  }
}

// A palette BMP with run-length encoded pixels: 16 colours, `codes` as the pixel data.
std::string rle_bmp(int width, int height, int bits, const std::string& codes,
                    bool top_down = false) {
  std::string palette;
  for (int i = 0; i < 16; ++i) {
    palette += {char((i * 53) % 256), char(255 - i * 16), char(i * 16), '\0'};
  }
  const std::uint32_t offset = 14 + 40 + 64;
  return "BM" + le(offset + std::uint32_t(codes.size()), 4) + le(0, 4) + le(offset, 4) + le(40, 4) +
         le(std::uint32_t(width), 4) + le(std::uint32_t(top_down ? -height : height), 4) +
         le(1, 2) + le(std::uint32_t(bits), 2) + le(bits == 8 ? 1 : 2, 4) +
         le(std::uint32_t(codes.size()), 4) + le(2835, 4) + le(2835, 4) + le(16, 4) + le(0, 4) +
         palette + codes;
}

std::string codes(std::initializer_list<int> bytes) {
  std::string out;
  for (int b : bytes) out += char(b);
  return out;
}

// PIL's decode of a file as RGB bytes, top row first.
std::string pil_rgb(const std::string& path) {
  const std::string command =
      "/usr/bin/python3 -c 'import sys; from PIL import Image; "
      "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert(\"RGB\").tobytes())' '" +
      path + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.append(buffer, got);
  }
  return pclose(pipe) == 0 ? out : std::string();
}

std::string rgb_of(const img::Image& image) {
  img::Rgba8 rgba = img::to_rgba8(image);
  std::string out;
  for (std::size_t i = 0; i < rgba.pixels.size(); i += 4) {
    out.append(reinterpret_cast<const char*>(&rgba.pixels[i]), 3);
  }
  return out;
}

TEST_F(DamagedInput, RunLengthBmpsDecodeAsPilDecodesThem) {
  struct Case {
    const char* name;
    int width, height, bits;
    std::string codes;
  } cases[] = {
      // Run, absolute run of three (padded), run, end of line; a short row; a run of nine cut
      // at the right edge; a run at the top, end of bitmap.
      {"rle8", 7, 4, 8,
       codes({3, 1, 0, 3, 2, 3, 4, 0, 1, 5, 0, 0, 2, 6, 0, 0, 9, 7, 0, 0, 7, 3, 0, 1})},
      // Alternating pairs, a short absolute run of four, a full row of another pair.
      {"rle4", 6, 3, 4, codes({5, 0x12, 1, 0x30, 0, 0, 0, 4, 0x34, 0x56, 0, 0, 6, 0xF1, 0, 1})},
      // Rows ended by end-of-line codes only, the last one too, and no end-of-bitmap code.
      {"rle8 no end", 3, 2, 8, codes({3, 9, 0, 0, 2, 10, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir_ / "rle.bmp";
    write_bytes(path, rle_bmp(c.width, c.height, c.bits, c.codes));
    const std::string expected = pil_rgb(path);
    ASSERT_EQ(expected.size(), std::size_t(c.width * c.height * 3))
        << "PIL (python3-pil) could not decode the file";
    img::Image image = img::open_image(path);
    ASSERT_EQ(image.width(), c.width);
    ASSERT_EQ(image.height(), c.height);
    EXPECT_EQ(rgb_of(image), expected);
  }
}

TEST_F(DamagedInput, RunLengthEdgeCases) {
  // Where this PIL reads past the row, drops a pixel or reads a delta code as four bytes too
  // many, the file's layout decides: an absolute run is cut at the right edge, an odd absolute
  // run at 4 bits keeps its last pixel, and a delta moves right and up by its two bytes.
  auto indices = [&](const std::string& bmp) {
    std::string path = dir_ / "edge.bmp";
    write_bytes(path, bmp);
    img::Rgba8 rgba = img::to_rgba8(img::open_image(path));
    std::vector<int> out;
    for (std::size_t i = 0; i < rgba.pixels.size(); i += 4) out.push_back(rgba.pixels[i] / 16);
    return out;
  };
  EXPECT_EQ(indices(rle_bmp(2, 1, 8, codes({0, 3, 5, 6, 7, 0, 0, 1}))), (std::vector<int>{5, 6}));
  EXPECT_EQ(indices(rle_bmp(3, 1, 4, codes({0, 3, 0x12, 0x30, 0, 1}))),
            (std::vector<int>{1, 2, 3}));
  // Rows top first: the first delta goes from (1, 0) to (2, 1), the second past the right edge.
  EXPECT_EQ(indices(rle_bmp(4, 3, 8, codes({1, 9, 0, 2, 1, 1, 1, 8, 0, 2, 5, 1, 1, 7, 0, 1}))),
            (std::vector<int>{0, 0, 0, 0, 0, 0, 8, 0, 9, 0, 0, 0}));

  struct Bad {
    const char* name;
    std::string bytes;
  } bad[] = {
      {"no end", rle_bmp(4, 2, 8, codes({4, 1, 0, 0}))},
      {"cut absolute run", rle_bmp(4, 2, 8, codes({0, 4, 1, 2}))},
      {"cut delta", rle_bmp(4, 2, 8, codes({0, 2, 1}))},
      {"top-down", rle_bmp(4, 2, 8, codes({0, 1}), true)},
      {"index past the palette", rle_bmp(4, 2, 8, codes({4, 200, 0, 1}))},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    EXPECT_EQ(open_error("bad.bmp", b.bytes).kind(), img::ErrorKind::corrupt);
  }
}

}  // namespace
}  // namespace image_test
