// Progressive JPEGs read a scan on each thread and decoded in baseline bands: the rows are
// libjpeg's own for the whole file at every scale, and every file the bands cannot carry over
// exactly is left to the whole decode.

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "image/bit_select.h"
#include "image/jpeg_progressive.h"
#include "jpeg_fixtures.h"

namespace image_test {
namespace {

std::optional<std::vector<std::uint8_t>> progressive(const std::string& bytes, int scale, int width,
                                                     int height, int components, int bands,
                                                     const std::atomic<bool>* stop = nullptr) {
  std::vector<std::uint8_t> pixels;
  const int w = (width + scale - 1) / scale, h = (height + scale - 1) / scale;
  const bool decoded = img::detail::decode_progressive_jpeg(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), scale, w, h, components,
      [&] {
        pixels.assign(std::size_t(w) * std::size_t(h) * std::size_t(components), 0);
        return pixels.data();
      },
      bands, stop);
  if (!decoded) return std::nullopt;
  return pixels;
}

// DC of two components together and of the third alone, DC refined twice, AC refined in bands.
const std::vector<Scan> kTwoDcTogether = {
    {{0, 1}, 0, 0, 0, 2}, {{2}, 0, 0, 0, 1},  {{0}, 1, 5, 0, 1},    {{0}, 6, 63, 0, 1},
    {{1}, 1, 63, 0, 0},   {{2}, 1, 63, 0, 0}, {{0, 1}, 0, 0, 2, 1}, {{0}, 1, 63, 1, 0},
    {{0, 1}, 0, 0, 1, 0}, {{2}, 0, 0, 1, 0}};

// A grey file in deep refinements: every AC coefficient four bits short at first.
const std::vector<Scan> kGreyDeep = {{{0}, 0, 0, 0, 0},  {{0}, 1, 63, 0, 4}, {{0}, 1, 63, 4, 3},
                                     {{0}, 1, 63, 3, 2}, {{0}, 1, 63, 2, 1}, {{0}, 1, 63, 1, 0}};

TEST(JpegProgressive, RowsAreLibjpegsOwnForTheWholeFileAtEveryScale) {
  struct Case {
    const char* name;
    JpegRecipe recipe;
  };
  const Case cases[] = {
      {"libjpeg's progression, 4:4:4", {.width = 301, .height = 203}},
      {"4:2:0, noise, tables made for it",
       {.width = 333, .height = 250, .luma_h = 2, .luma_v = 2, .optimize = true, .noise = true}},
      {"4:2:2", {.width = 250, .height = 170, .luma_h = 2, .optimize = true}},
      {"luma halved across, chroma down", {.width = 190, .height = 260, .luma_v = 2}},
      {"chroma sampled above luma", {.width = 150, .height = 150, .chroma_h = 2, .chroma_v = 2}},
      {"grey", {.width = 517, .height = 133, .grey = true, .optimize = true}},
      {"grey, deep refinements", {.width = 200, .height = 90, .script = kGreyDeep, .grey = true}},
      {"stored as RGB", {.width = 123, .height = 181, .stored = JCS_RGB}},
      {"separate DC scans, spectral bands", {.width = 130, .height = 67, .script = kSeparateDc}},
      {"two DC together, DC refined",
       {.width = 145, .height = 90, .luma_h = 2, .luma_v = 2, .script = kTwoDcTogether}},
      {"one block", {.width = 8, .height = 8}},
      {"one MCU wide", {.width = 7, .height = 300, .luma_h = 2, .luma_v = 2}},
      {"one MCU row", {.width = 900, .height = 16, .luma_h = 2, .luma_v = 2}},
      {"noise at top quality", {.width = 160, .height = 96, .noise = true, .quality = 100}},
      {"low quality", {.width = 640, .height = 64, .optimize = true, .quality = 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = encode(c.recipe);
    const int components = c.recipe.grey ? 1 : 3;
    for (const int bands : {1, 3, 16}) {
      for (const int scale : {1, 2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << bands << " bands, 1/" << scale);
        const auto rows =
            progressive(bytes, scale, c.recipe.width, c.recipe.height, components, bands);
        ASSERT_TRUE(rows);
        EXPECT_TRUE(*rows == whole_decode(bytes, scale));
      }
    }
  }
}

TEST(JpegProgressive, FilesTheBandsCannotCarryOverAreLeftToTheWholeDecode) {
  const std::vector<Scan> last_bit_missing = {
      {{0, 1, 2}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 1}, {{1}, 1, 63, 0, 0}, {{2}, 1, 63, 0, 0}};
  const JpegRecipe kinds[] = {
      {.width = 200, .height = 120, .progressive = false},
      {.width = 200, .height = 120, .restart_rows = 2},
      {.width = 200, .height = 120, .script = last_bit_missing},
  };
  for (const JpegRecipe& recipe : kinds) {
    EXPECT_FALSE(progressive(encode(recipe), 1, recipe.width, recipe.height, 3, 4));
  }
  const JpegRecipe recipe{.width = 240, .height = 160, .noise = true};
  const std::string good = encode(recipe);
  ASSERT_TRUE(progressive(good, 1, 240, 160, 3, 4));
  // A decode stopped ends without its rows.
  const std::atomic<bool> stopped{true};
  EXPECT_FALSE(progressive(good, 1, 240, 160, 3, 4, &stopped));
  // The size libjpeg gives must be the one asked for.
  EXPECT_FALSE(progressive(good, 1, 241, 160, 3, 4));
  EXPECT_FALSE(progressive(good, 1, 240, 160, 1, 4));
  // Cut short, with an end marker after the cut; data after a scan's last block.
  for (const std::size_t keep : {good.size() / 2, good.size() - 40, std::size_t(900)}) {
    SCOPED_TRACE(keep);
    EXPECT_FALSE(progressive(good.substr(0, keep) + "\xFF\xD9", 1, 240, 160, 3, 4));
  }
  EXPECT_FALSE(
      progressive(good.substr(0, good.size() - 2) + "\x12\x34\xFF\xD9", 1, 240, 160, 3, 4));
  // Damage inside the scans: where libjpeg's whole decode complains, the decode is refused;
  // where the damage still reads as whole scans, it gives the same rows as that decode.
  unsigned state = 7;
  int refused = 0;
  for (int round = 0; round < 60; ++round) {
    const std::string damaged = damaged_copy(good, round, state, 900);
    SCOPED_TRACE(round);
    const auto rows = progressive(damaged, 1, 240, 160, 3, 4);
    if (whole_decode_complains(damaged)) {
      EXPECT_FALSE(rows);
    } else if (rows) {
      EXPECT_TRUE(*rows == whole_decode(damaged));
    }
    refused += rows ? 0 : 1;
  }
  EXPECT_GT(refused, 30);
}

TEST(JpegProgressive, TheZeroACodeIsForIsFoundAlikeEitherWay) {
  std::mt19937_64 random(5);
  std::vector<std::uint64_t> words = {0, ~std::uint64_t(0), 1, std::uint64_t(1) << 63};
  for (int i = 0; i < 2000; ++i) words.push_back(random() & random());
  for (const std::uint64_t bits : words) {
    for (int n = 0; n < 64; ++n) {
      const std::uint64_t expected = img::detail::nth_bit_portable(bits, n);
      EXPECT_EQ(img::detail::nth_bit(bits, n), expected);
      if (img::detail::quick_deposit()) {
        EXPECT_EQ(img::detail::nth_bit_deposited(bits, n), expected);
      }
    }
  }
  // The portable way, spelled out: the third set bit of 0b1011'0110 is bit 4.
  EXPECT_EQ(img::detail::nth_bit_portable(0b1011'0110, 2), 0b1'0000u);
  EXPECT_EQ(img::detail::nth_bit_portable(0b110, 2), 0u);
}

}  // namespace
}  // namespace image_test
