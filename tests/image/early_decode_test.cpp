// A decode started before the image library: the first decode of the very same bytes takes its
// pixels, and every other file, a file changed since, or one the decoders refuse, decodes and
// fails as it would without it.

#include "image/early_decode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "image/limits.h"
#include "image/row_bands.h"
#include "image/row_gate.h"
#include "image_support.h"
#include "jpeg_fixtures.h"

namespace image_test {
namespace {

std::unique_ptr<img::EarlyDecode> start(const std::string& path,
                                        std::uint64_t max_bytes = img::kMaxFileBytes,
                                        std::uint64_t max_pixels = img::kDefaultMaxPixels) {
  return img::EarlyDecode::start(path, max_bytes, max_pixels);
}

std::vector<std::uint8_t> decoded(const std::string& path) {
  return bytes_of(img::open_image(path).vips());
}

// Whether the early decode's pixels are still there to take (freed if so).
bool still_there(img::EarlyDecode& early) { return early.take_pixels() != nullptr; }

class EarlyDecode : public ImageLayer {
 protected:
  void TearDown() override {
    img::offer_early_decode(nullptr);
    ImageLayer::TearDown();
  }

  std::string jpeg(const std::string& name, const JpegRecipe& recipe) {
    const std::string path = dir_ / name;
    write_bytes(path, encode(recipe));
    return path;
  }
};

TEST_F(EarlyDecode, TheSameBytesTakeItsPixels) {
  JpegRecipe photo;
  photo.width = 1200;
  photo.height = 900;
  photo.noise = true;
  struct File {
    std::string path;
    bool always_taken;  // the JPEG decoders in parts need a few cores
  };
  const std::vector<File> files = {
      {save(pattern(301, 203, 3), "rgb.png"), true},
      {save(pattern(97, 61, 4, VIPS_FORMAT_USHORT), "rgba16.png"), true},
      {save(pattern(64, 40, 1, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_B_W), "grey.png"), true},
      {jpeg("progressive.jpg", photo), false},
      {jpeg("baseline.jpg",
            [&] {
              JpegRecipe baseline = photo;
              baseline.progressive = false;
              return baseline;
            }()),
       false},
  };
  for (const File& file : files) {
    SCOPED_TRACE(file.path);
    const std::vector<std::uint8_t> expected = decoded(file.path);
    const std::unique_ptr<img::EarlyDecode> early = start(file.path);
    ASSERT_TRUE(early);
    img::offer_early_decode(early.get());
    EXPECT_EQ(decoded(file.path), expected);
    img::offer_early_decode(nullptr);
    if (file.always_taken) {
      EXPECT_FALSE(still_there(*early));
    }
  }
}

TEST_F(EarlyDecode, ItsImageMayComeWhileItDecodesAndItsRowsFollow) {
  JpegRecipe photo;
  photo.width = 1200;
  photo.height = 900;
  photo.noise = true;
  const std::vector<std::string> files = {jpeg("progressive.jpg", photo),
                                          save(pattern(301, 203, 3), "rgb.png")};
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    const std::vector<std::uint8_t> expected = decoded(path);
    EXPECT_EQ(img::rows_pending(img::open_image(path, nullptr, true)), nullptr);
    const std::unique_ptr<img::EarlyDecode> early = start(path);
    ASSERT_TRUE(early);
    img::offer_early_decode(early.get());
    const img::Image image = img::open_image(path, nullptr, true);
    img::offer_early_decode(nullptr);
    const std::shared_ptr<const img::RowGate> rows = img::rows_pending(image);
    ASSERT_NE(rows, nullptr);
    EXPECT_TRUE(rows->wait_whole());
    EXPECT_TRUE(rows->wait_rows(image.height()));
    EXPECT_EQ(bytes_of(image.vips()), expected);
    EXPECT_FALSE(still_there(*early));
  }
}

TEST_F(EarlyDecode, OtherBytesDecodeAsAlways) {
  const std::string a = save(pattern(120, 80, 3), "a.png");
  const std::string b = save(pattern(120, 80, 3).invert(), "b.png");
  const std::vector<std::uint8_t> a_pixels = decoded(a), b_pixels = decoded(b);
  {
    // Another file of the same size first: decoded itself; the early decode waits for its own.
    const std::unique_ptr<img::EarlyDecode> early = start(a);
    ASSERT_TRUE(early);
    img::offer_early_decode(early.get());
    EXPECT_EQ(decoded(b), b_pixels);
    EXPECT_EQ(decoded(a), a_pixels);
    img::offer_early_decode(nullptr);
    EXPECT_FALSE(still_there(*early));
  }
  {
    // The file changed after the early decode read it.
    const std::string changed = dir_ / "changed.png";
    write_bytes(changed, read_bytes(a));
    const std::unique_ptr<img::EarlyDecode> early = start(changed);
    ASSERT_TRUE(early);
    write_bytes(changed, read_bytes(b));
    img::offer_early_decode(early.get());
    EXPECT_EQ(decoded(changed), b_pixels);
  }
  {
    // Let go once a few other files have been decoded.
    const std::unique_ptr<img::EarlyDecode> early = start(a);
    ASSERT_TRUE(early);
    img::offer_early_decode(early.get());
    for (int i = 0; i < 8; ++i) decoded(b);
    EXPECT_EQ(decoded(a), a_pixels);
    img::offer_early_decode(nullptr);
    EXPECT_TRUE(still_there(*early));
  }
}

TEST_F(EarlyDecode, ADamagedFileFailsAsWithoutIt) {
  // The header is whole; the image data's checksum is not.
  std::string bytes = read_bytes(save(pattern(900, 700, 3), "whole.png"));
  const std::size_t idat = bytes.find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  bytes[idat + 400] = char(bytes[idat + 400] ^ 0x55);
  const std::string path = dir_ / "damaged.png";
  write_bytes(path, bytes);
  std::string without;
  try {
    img::open_image(path);
  } catch (const img::Error& e) {
    without = e.what();
  }
  ASSERT_FALSE(without.empty());
  for (const bool rows_may_follow : {false, true}) {
    SCOPED_TRACE(rows_may_follow);
    const std::unique_ptr<img::EarlyDecode> early = start(path);
    ASSERT_TRUE(early);
    img::offer_early_decode(early.get());
    if (rows_may_follow) {
      // Taken while it decodes, its gate ends broken; taken once refused, it fails at once.
      try {
        const img::Image image = img::open_image(path, nullptr, true);
        const std::shared_ptr<const img::RowGate> rows = img::rows_pending(image);
        ASSERT_NE(rows, nullptr);
        EXPECT_FALSE(rows->wait_whole());
        EXPECT_FALSE(rows->wait_rows(1));
      } catch (const img::Error& e) {
        EXPECT_EQ(std::string(e.what()), without);
      }
    }
    // Decoded afresh, it fails as it does without the early decode.
    EXPECT_TRUE(refused(path, without));
    img::offer_early_decode(nullptr);
    EXPECT_FALSE(still_there(*early));
  }
}

TEST_F(EarlyDecode, StartsOnlyForFilesTheDecodersInPartsTake) {
  const VImage rgb = pattern(60, 40, 3);
  const std::string png = save(rgb, "plain.png");
  struct Case {
    const char* name;
    std::string path;
    std::uint64_t max_bytes = img::kMaxFileBytes;
    std::uint64_t max_pixels = img::kDefaultMaxPixels;
  };
  const std::string palette = dir_ / "palette.png";
  rgb.pngsave(palette.c_str(), VImage::option()->set("palette", true));
  const std::string interlaced = dir_ / "interlaced.png";
  rgb.pngsave(interlaced.c_str(), VImage::option()->set("interlace", true));
  const std::string text = dir_ / "notes.png";
  write_bytes(text, "not an image at all, whatever its name says");
  JpegRecipe cut_short;
  std::string jpeg_bytes = encode(cut_short);
  const std::string no_frame = dir_ / "no_frame.jpg";
  write_bytes(no_frame, jpeg_bytes.substr(0, 20));
  const std::vector<Case> cases = {
      {"gif", save(rgb, "pic.gif")},
      {"palette", palette},
      {"interlaced", interlaced},
      {"text", text},
      {"jpeg without its frame", no_frame},
      {"folder", dir_.path().string()},
      {"missing", dir_ / "none.png"},
      {"more bytes than allowed", png, 100},
      {"more pixels than allowed", png, img::kMaxFileBytes, 60 * 40 - 1},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(start(c.path, c.max_bytes, c.max_pixels)) << c.name;
  }
  EXPECT_TRUE(start(png, img::kMaxFileBytes, 60 * 40));
}

// Rows from the top as bands join them, in any order; the end releases every wait.
TEST(RowGate, GivesRowsFromTheTopAsTheBandsJoinAndEndsWholeOrBroken) {
  img::RowGate gate(100);
  EXPECT_FALSE(gate.any_done());
  gate.rows_done(40, 60);
  EXPECT_TRUE(gate.any_done());
  std::atomic<bool> got{false};
  std::thread reader([&] {
    EXPECT_TRUE(gate.wait_rows(60));
    got = true;
  });
  gate.rows_done(0, 20);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(got.load());
  gate.rows_done(20, 40);
  reader.join();
  EXPECT_TRUE(got.load());
  std::thread waiting([&] { EXPECT_FALSE(gate.wait_rows(100)); });
  gate.finish(false);
  waiting.join();
  gate.finish(true);  // too late: broken stays broken
  EXPECT_FALSE(gate.wait_whole());
  EXPECT_FALSE(gate.wait_rows(1));

  img::RowGate whole(10);
  whole.rows_done(5, 10);
  whole.finish(true);
  EXPECT_TRUE(whole.wait_rows(10));
  EXPECT_TRUE(whole.wait_whole());
}

// A decode beside a library's loading waits to start its threads first: told once they are.
TEST(RowBands, TellsOnceItsThreadsAreStarted) {
  int told = 0;
  std::atomic<int> told_in_band0{-1};
  img::detail::when_row_bands_started([&] { ++told; });
  img::detail::run_row_bands(img::detail::RowBands{4, 1}, 4, [&](int index, int, int) {
    if (index == 0) told_in_band0 = told;
  });
  EXPECT_EQ(told_in_band0.load(), 1);
  img::detail::run_row_bands(img::detail::RowBands{3, 1}, 3, [](int, int, int) {});
  EXPECT_EQ(told, 1);
}

}  // namespace
}  // namespace image_test
