// Crops of decoded images and their encoding as PNG tiles.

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

// Cuts tiles out of generated images, encodes them as PNG and reads them back to compare pixels.
// The encoder hands its bytes to a callback: one helper passes them to an atomic file and commits
// it, another gathers them in a string, and a third expects the save to fail with a given message.
// The failure tests use these to follow an error from the file system or the callback out to the
// caller, also with many threads at once. The last test checks how the text of a libvips error is
// reduced to one line.
TEST_F(ImageLayer, CropRoundsEdgesHalfToEven) {
  img::Image source(pattern(300, 250, 3));
  struct Case {
    // The edges are rounded first and the size is their difference. In the first case 100.5 goes
    // to 100 and 199.5 to 200, so the width is 100; 11.5 goes to 12 and 20.49 to 20, so the height
    // is 8.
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
    if (c.height == 0) {
      // The box has some height before rounding, but 249.6 becomes 250 and meets the bottom edge.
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
  // Width 0 after rounding (10 to 10.4), reversed edges, and edges that round to -1 or 301, just
  // outside the image. The huge values do not fit an int, and NaN makes every ordered comparison
  // false, so both must be caught while the edges are still doubles.
  const double bad[][4] = {{10, 10, 10.4, 20}, {10, 10, 9, 20},   {-0.6, 0, 10, 10},
                           {0, 0, 300.6, 10},  {0, 0, 10, 1e300}, {nan, 0, 10, 10},
                           {0, 0, 1e20, 1e20}, {-1e20, 0, 10, 10}};
  for (const auto& box : bad) {
    SCOPED_TRACE(testing::Message() << box[0] << "," << box[1] << "," << box[2] << "," << box[3]);
    EXPECT_THROW(img::crop_rounded(source, box[0], box[1], box[2], box[3]), img::Error);
  }
}

// Encodes into a file the way the export writes a tile: through the atomic file.
void save_png(const img::Image& image, const std::string& path) {
  const std::filesystem::path target(path);
  platform::AtomicFile file(target.parent_path().string(), target.filename().string());
  img::encode_png(image,
                  [&file](const std::uint8_t* data, std::size_t size) { file.write(data, size); });
  // Reached only when the whole image was encoded; an exception from the encoder or from a write
  // leaves the file uncommitted.
  file.commit();
}

std::string png_bytes(const img::Image& image) {
  std::string bytes;
  img::encode_png(image, [&bytes](const std::uint8_t* data, std::size_t size) {
    bytes.append(reinterpret_cast<const char*>(data), size);
  });
  return bytes;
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
    save_png(img::Image(c.source), path);
    // Read back by libvips itself rather than by img::open_image, so a mistake shared by the
    // project's own reader and writer cannot hide.
    VImage back = VImage::new_from_file(path.c_str());
    EXPECT_EQ(back.bands(), c.source.bands());
    EXPECT_EQ(back.format(), c.source.format());
    EXPECT_EQ(bytes_of(back), bytes_of(c.source));
  }
}

TEST_F(ImageLayer, SavedPngDropsMetadataAndCmyk) {
  std::string rotated = dir_ / "rotated.jpg";
  VImage tall = pattern(6, 10, 3);
  tall.set("orientation", 6);
  tall.jpegsave(rotated.c_str());
  img::Image image = img::open_image(rotated);
  // Orientation 6 asks viewers for a quarter turn. Opening leaves the pixels as stored; applying
  // it would give 10 x 6.
  EXPECT_EQ(image.width(), 6);
  EXPECT_EQ(image.height(), 10);
  std::string tile = dir_ / "tile.png";
  save_png(img::crop_rounded(image, 1, 1, 5, 9), tile);
  VImage back = VImage::new_from_file(tile.c_str());
  EXPECT_EQ(back.width(), 4);
  // A type of 0 means that the field is absent.
  EXPECT_EQ(back.get_typeof("orientation"), GType(0));
  EXPECT_EQ(back.get_typeof("exif-data"), GType(0));

  std::string cmyk_path = dir_ / "cmyk.jpg";
  pattern(5, 5, 4, VIPS_FORMAT_UCHAR, VIPS_INTERPRETATION_CMYK).jpegsave(cmyk_path.c_str());
  img::Image cmyk = img::open_image(cmyk_path);
  // Without this the save below might be given RGB already and would test no conversion.
  ASSERT_EQ(cmyk.vips().interpretation(), VIPS_INTERPRETATION_CMYK);
  std::string cmyk_tile = dir_ / "cmyk.png";
  save_png(cmyk, cmyk_tile);
  VImage rgb = VImage::new_from_file(cmyk_tile.c_str());
  // PNG has no CMYK colour type; four bands stored as they are would be read as RGBA.
  EXPECT_EQ(rgb.bands(), 3);
  EXPECT_EQ(rgb.format(), VIPS_FORMAT_UCHAR);
}

// Checks that saving to `path` fails with one line containing `expected`.
testing::AssertionResult save_refused(const img::Image& image, const std::string& path,
                                      const std::string& expected) {
  try {
    save_png(image, path);
    return testing::AssertionFailure() << "saved";
  } catch (const std::exception& e) {
    std::string what = e.what();
    // The whole message must be equal, so an added path, prefix or second line fails too.
    if (what != expected) return testing::AssertionFailure() << "message [" << what << "]";
    return testing::AssertionSuccess();
  }
}

TEST_F(ImageLayer, SaveFailuresGiveTheSystemReason) {
  img::Image image(pattern(8, 8, 3));
  EXPECT_TRUE(save_refused(image, dir_ / "no/such/folder/t.png", "No such file or directory"));
  EXPECT_TRUE(save_refused(image, dir_.str(), "Is a directory"));
  // Root may write whatever the permission bits say, so the save would succeed.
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
  // The default action of SIGXFSZ ends the process; once it is ignored, the write fails with EFBIG
  // instead.
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit goes down: an unprivileged process could not raise a lowered hard limit
  // again.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // Kept in a variable and checked after the limit is restored, because the limit holds for the
  // whole process, including test output sent to a file.
  bool refused_cleanly = save_refused(noise, path, "File too large");
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_TRUE(refused_cleanly);
  EXPECT_FALSE(std::ifstream(path).good()) << "the partial file stays behind";
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path())) << "the temporary file stays behind";
}

TEST_F(ImageLayer, WhatTheSinkThrowsComesOutUnchanged) {
  // A type of the test's own, so that catching it proves the exception was not replaced by another
  // on its way through the encoder.
  struct Full : std::runtime_error {
    using std::runtime_error::runtime_error;
  };
  const img::Image image(pattern(40, 40, 3));
  const std::string whole = png_bytes(image);
  ASSERT_GT(whole.size(), 8u);
  EXPECT_EQ(whole.substr(1, 3), "PNG");
  // Failing at the first call and at a later one: the encoder stops and the sink's error
  // reaches the caller, never one of the encoder's own.
  for (int fail_at : {0, 1}) {
    SCOPED_TRACE(fail_at);
    int calls = 0;
    try {
      img::encode_png(image, [&](const std::uint8_t*, std::size_t) {
        // The count goes up even on the throwing call: with fail_at 1 the second call throws and
        // leaves calls at 2. A further call after the error would make it 3.
        if (calls++ == fail_at) throw Full("No space left on device");
      });
      // An encoder that delivers everything in one call never reaches the second failure, which is
      // no error.
      if (calls > fail_at) ADD_FAILURE() << "no error";
    } catch (const Full& e) {
      EXPECT_STREQ(e.what(), "No space left on device");
      EXPECT_EQ(calls, fail_at + 1);
    }
  }
}

TEST_F(ImageLayer, ConcurrentCropsAndSavesAreIndependent) {
  img::Image source(pattern(120, 90, 4));
  std::vector<std::thread> workers;
  // Sized before the threads start, and each writes only its own element, so no lock is needed.
  std::vector<std::string> failures(12);
  for (int i = 0; i < 12; ++i) {
    // The index is copied since the loop changes it; everything else is shared by reference and
    // outlives the threads, which are joined below.
    workers.emplace_back([&, i] {
      try {
        img::Image tile = img::crop_rounded(source, i * 10, 0, i * 10 + 10, 90);
        save_png(tile, dir_ / ("t" + std::to_string(i) + ".png"));
        // Every other worker also fails, so that errors cross while others succeed.
        try {
          save_png(tile, dir_ / "missing/t.png");
          failures[i] = "saved into a missing folder";
        } catch (const std::exception& e) {
          if (std::string(e.what()) != "No such file or directory") failures[i] = e.what();
        }
        try {
          img::encode_png(tile, [](const std::uint8_t*, std::size_t) {
            throw std::runtime_error("sink failed");
          });
          failures[i] = "the sink's error was lost";
        } catch (const std::runtime_error& e) {
          if (std::string(e.what()) != "sink failed") failures[i] = e.what();
        }
      } catch (const std::exception& e) {
        // An exception that left the thread's function would end the whole program.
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

TEST(VipsErrorText, KeepsTheMostUsefulLine) {
  // A leading domain such as "pngload_buffer" goes, but a colon within a plain sentence stays. Of
  // two lines the first is expected, except that the system's reason after "unix error" wins over
  // the general write error before it.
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
}  // namespace image_test
