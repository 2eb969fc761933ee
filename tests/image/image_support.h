/*
 * Image builders return pixels held in memory, and bytes_of flattens an image to a byte vector so
 * two can be compared exactly. The string helpers compose: png_chunk frames its data with be32 and
 * crc32. Tests on the fixture can save an image to a temporary directory and hand its path to
 * refused, which turns a failed open into a gtest result.
 */
#pragma once

// Small images made in memory, hand-built file bytes and the fixture the image layer's tests
// share.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image/image.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace image_test {

using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;
using vips::VImage;

/// A memory image of a fixed pattern, so that every pixel differs from its neighbours.
inline VImage pattern(int width, int height, int bands, VipsBandFormat format = VIPS_FORMAT_UCHAR,
                      VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB) {
  // The format must be USHORT or have one byte a sample, as the buffer below is sized for those
  // two widths alone.
  const bool wide = format == VIPS_FORMAT_USHORT;
  std::vector<std::uint16_t> values;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      for (int b = 0; b < bands; ++b) {
        int v = (x * 37 + y * 11 + b * 53 + 7) % 256;
        // Multiplying by 257 repeats v in both bytes; x % 7 then varies the low one. At x = 1, y =
        // 0, b = 0, v is 44 and the wide sample 11309, or 0x2C2D.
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
  // Copies the samples, since the local buffer is gone once the function returns.
  VipsImage* copy =
      vips_image_new_from_memory_copy(bytes.data(), bytes.size(), width, height, bands, format);
  if (!copy) throw vips::VError();
  return VImage(copy).copy(VImage::option()->set("interpretation", interpretation)).copy_memory();
}

/// A memory image of one colour.
inline VImage flat(int width, int height, std::vector<double> values,
                   VipsBandFormat format = VIPS_FORMAT_UCHAR,
                   VipsInterpretation interpretation = VIPS_INTERPRETATION_sRGB) {
  const int bands = int(values.size());
  // Adding constants yields a float image, hence the cast back; each value fills one band.
  return (VImage::black(width, height, VImage::option()->set("bands", bands)) + values)
      .cast(format)
      .copy(VImage::option()->set("interpretation", interpretation))
      .copy_memory();
}

inline std::vector<std::uint8_t> bytes_of(const VImage& image) {
  std::size_t size = 0;
  void* data = image.write_to_memory(&size);
  std::vector<std::uint8_t> out(static_cast<std::uint8_t*>(data),
                                static_cast<std::uint8_t*>(data) + size);
  // The caller owns the buffer vips returns, and it came from GLib's allocator.
  g_free(data);
  return out;
}

inline std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFF;
  for (unsigned char c : bytes) {
    crc ^= c;
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied only when that bit is set.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

inline std::string be32(std::uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

inline std::string png_chunk(const std::string& type, const std::string& data) {
  // The length counts the data alone, while the checksum covers the type too.
  return be32(std::uint32_t(data.size())) + type + data + be32(crc32(type + data));
}

// Lowest byte first: le(0x1234, 2) gives 34 12. Keep n at 4 or less, as a shift by 32 is
// undefined.
inline std::string le(std::uint32_t v, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += char(v >> (8 * i));
  return out;
}

class ImageLayer : public testing::Test {
 protected:
  void SetUp() override { img::init(); }
  // The limit outlives a single test, so it is put back for the next.
  void TearDown() override { img::set_max_pixels(saved_limit_); }

  std::string save(const VImage& image, const std::string& name) {
    std::string path = dir_ / name;
    image.write_to_file(path.c_str());
    return path;
  }

  TempDir dir_;
  // Read at construction, before SetUp and the test body can change the limit.
  std::uint64_t saved_limit_ = img::max_pixels();
};

/// Checks that opening `path` fails with a one-line message containing `expected`.
inline testing::AssertionResult refused(const std::string& path, const std::string& expected) {
  try {
    img::Image image = img::open_image(path);
    return testing::AssertionFailure() << "opened as " << image.width() << " x " << image.height();
  } catch (const img::Error& e) {
    std::string what = e.what();
    // Testing for empty first keeps back() valid.
    if (what.empty() || what.find('\n') != std::string::npos || what.back() == ' ') {
      return testing::AssertionFailure() << "message not one clean line: [" << what << "]";
    }
    if (what.find(expected) == std::string::npos) {
      return testing::AssertionFailure() << "message [" << what << "] lacks [" << expected << "]";
    }
    return testing::AssertionSuccess();
  }
}

}  // namespace image_test
