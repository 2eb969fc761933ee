/*
 * Encodes synthetic images to PNG in memory and has independent readers judge the result:
 * pngcheck, zlib, libvips and PIL. The samples start as 16-bit words, become a libvips image in
 * from_samples, and go through encode, whose sink appends to a byte vector that is then parsed
 * directly or written to a temporary directory for the outside tools. Further tests hold the bytes
 * equal whichever runner executes the tasks, watch when output reaches the sink, and compare the
 * file size with PIL's. Both fixtures call img::init before a test builds its images, and the
 * tests need pngcheck and a /usr/bin/python3 with PIL on the machine.
 */
#include "image/png_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "support/temp_dir.h"

namespace {

using testing_support::TempDir;
using vips::VImage;
using Bytes = std::vector<std::uint8_t>;

// The depth is in bits per sample, 8 or 16, and depth / 8 serves as the byte count. Channels run
// from 1 to 4: grey, grey+alpha, RGB, RGBA.
struct Kind {
  int channels;
  int depth;
};

// Samples as libvips holds them: native 16-bit words for depth 16.
VImage from_samples(int width, int height, Kind kind, const std::vector<std::uint16_t>& v) {
  // The samples are interleaved by pixel, so v must hold width * height * channels of them.
  Bytes bytes(v.size() * std::size_t(kind.depth / 8));
  if (kind.depth == 16) {
    std::memcpy(bytes.data(), v.data(), bytes.size());
  } else {
    for (std::size_t i = 0; i < v.size(); ++i) bytes[i] = std::uint8_t(v[i]);
  }
  const VipsBandFormat format = kind.depth == 16 ? VIPS_FORMAT_USHORT : VIPS_FORMAT_UCHAR;
  // The pixels are copied because the local byte vector is gone once this function returns.
  VipsImage* copy = vips_image_new_from_memory_copy(bytes.data(), bytes.size(), width, height,
                                                    kind.channels, format);
  if (copy == nullptr) throw vips::VError();
  const bool grey = kind.channels <= 2;
  const VipsInterpretation interpretation =
      kind.depth == 16 ? (grey ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16)
                       : (grey ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB);
  // The first copy() only retags the image, so that 1 or 2 channels count as grey and 3 or 4 as
  // RGB. copy_memory() then gives a plain memory image.
  return VImage(copy).copy(VImage::option()->set("interpretation", interpretation)).copy_memory();
}

// Rows of different character, so that every filter type wins somewhere: smooth ramps, noise,
// flat runs, repeated rows and stripes, with alpha that varies.
VImage mixed_image(int width, int height, Kind kind, unsigned seed = 1) {
  // A fixed seed makes the same picture on every run, so a failure can be repeated.
  std::mt19937 random(seed);
  const int max = kind.depth == 16 ? 65535 : 255;
  std::vector<std::uint16_t> v;
  v.reserve(std::size_t(width) * height * kind.channels);
  for (int y = 0; y < height; ++y) {
    // The pattern changes every 7 rows and starts again after 35: rows 0 to 6 are the ramp, 7 to
    // 13 noise, and row 35 is a ramp again. An image needs at least 29 rows to contain all five.
    const int part = (y / 7) % 5;
    for (int x = 0; x < width; ++x) {
      for (int b = 0; b < kind.channels; ++b) {
        long value = 0;
        switch (part) {
          case 0:  // horizontal ramp
            // The max() keeps a one-pixel-wide image from dividing by zero. The band offset can
            // pass the top: at 8 bits the last column gives 255 + 13 = 268 for band 1, which the
            // clamp below brings back to 255.
            value = long(x) * max / std::max(1, width - 1) + b * 13;
            break;
          case 1:  // noise
            value = long(random() % (max + 1));
            break;
          case 2:  // vertical ramp with a little noise
            value = long(y) * max / std::max(1, height - 1) + long(random() % 3);
            break;
          case 3:  // stripes
            value = ((x / 3 + y) % 2) ? max : max / 4 + b;
            break;
          default:  // a soft diagonal
            value = long((x + 2 * y) * 97 + b * 1000) % (max + 1);
            break;
        }
        // Without the clamp a value above max would wrap around when it is narrowed, here or in
        // from_samples.
        v.push_back(std::uint16_t(std::clamp<long>(value, 0, max)));
      }
    }
  }
  return from_samples(width, height, kind, v);
}

// The defaults run the tasks in order with one part at a time, which gives the reference that
// other runners are compared with. The sink only appends, so the order of its calls is the order
// of the bytes.
Bytes encode(const img::Image& image, const img::TaskRunner& run = img::run_tasks_in_order,
             std::size_t parts_at_once = 1) {
  Bytes out;
  img::encode_png(
      image,
      [&](const std::uint8_t* data, std::size_t size) { out.insert(out.end(), data, data + size); },
      run, parts_at_once);
  return out;
}

// Five threads draw indexes from one atomic counter, so each task runs exactly once but in no
// fixed order. An exception leaving a task would end the process, since it would escape a
// std::thread; a task therefore has to keep its error for the caller. All threads are joined
// before the return, as they use the counter and the task list by reference.
void run_on_threads(std::vector<std::function<void()>>& tasks) {
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 5; ++t) {
    threads.emplace_back([&] {
      for (std::size_t i; (i = next++) < tasks.size();) tasks[i]();
      img::end_worker_thread();
    });
  }
  for (auto& thread : threads) thread.join();
}

// The last task runs first, all on the calling thread. A task that waited for an earlier one would
// hang here.
void run_backwards(std::vector<std::function<void()>>& tasks) {
  for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) (*it)();
}

// The temporary stream is closed at the end of the statement, so the file is complete before
// another program opens it.
void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// libvips allocates the buffer and leaves it to the caller, hence the g_free after copying.
// Samples of 16 bits come out in native byte order, not PNG's.
Bytes bytes_of(const VImage& image) {
  std::size_t size = 0;
  void* data = image.write_to_memory(&size);
  Bytes out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  g_free(data);
  return out;
}

// Output and exit status of a shell command.
std::pair<std::string, int> run_command(const std::string& command) {
  // Standard error is merged into the output so that a failed check can show the tool's own
  // message. The deleter closes the pipe if reading throws.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen((command + " 2>&1").c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("popen failed");
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
  // The pipe is released first because its exit status is needed here, and the deleter must not
  // close it a second time. A command ended by a signal is reported as -1.
  const int status = pclose(pipe.release());
  return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// PNG stores its integers with the high byte first. The casts come before the shifts because a
// byte of 128 or more, promoted to int, would not fit when shifted by 24.
std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         p[3];
}

// A run of equal chunk types is kept as one entry, so a file with many IDAT chunks still lists
// IDAT once; their number is counted separately.
struct Parsed {
  std::vector<std::string> chunk_types;
  std::size_t idat_chunks = 0;
  Bytes filtered;  // the inflated IDAT data
  // True only if zlib reached the end of the stream and no input was left behind it.
  bool stream_ok = false;
};

// Splits the file into chunks and inflates the IDAT data with zlib, which checks the Adler-32.
Parsed parse(const Bytes& png) {
  Parsed p;
  Bytes zdata;
  std::size_t at = 8;
  // The 8 signature bytes are skipped. Each chunk then takes 12 bytes besides its data: length,
  // type and CRC of 4 each. IHDR, with 13 bytes of data, moves the position from 8 to 33.
  while (at + 12 <= png.size()) {
    const std::uint32_t length = be32(&png[at]);
    std::string type(reinterpret_cast<const char*>(&png[at + 4]), 4);
    if (p.chunk_types.empty() || p.chunk_types.back() != type) p.chunk_types.push_back(type);
    if (type == "IDAT") {
      ++p.idat_chunks;
      // The data of all IDAT chunks form a single zlib stream, so they are joined before
      // inflating.
      zdata.insert(zdata.end(), png.begin() + long(at + 8), png.begin() + long(at + 8 + length));
    }
    at += 12 + length;
  }
  z_stream s{};
  inflateInit(&s);
  s.next_in = zdata.data();
  s.avail_in = uInt(zdata.size());
  int status = Z_OK;
  std::uint8_t buffer[1 << 16];
  // Truncated input ends the loop too: inflate then makes no progress and returns an error instead
  // of Z_OK. The output is appended before the status is tested, so the last piece is kept.
  while (status == Z_OK) {
    s.next_out = buffer;
    s.avail_out = sizeof buffer;
    status = inflate(&s, Z_NO_FLUSH);
    p.filtered.insert(p.filtered.end(), buffer, buffer + (sizeof buffer - s.avail_out));
  }
  p.stream_ok = status == Z_STREAM_END && s.avail_in == 0;
  inflateEnd(&s);
  return p;
}

// The name becomes part of the test's name, so it must be unique and use only letters, digits and
// underscores.
struct Case {
  const char* name;
  Kind kind;
  int width;
  int height;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would print the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PngWriterValid : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override { img::init(); }
  TempDir dir_;
};

// The pixels PIL decodes, as bytes in PNG's sample order; PIL keeps 16 bits only for grey.
Bytes pil_pixels(const TempDir& dir, const std::string& png) {
  // PIL opens 16-bit grey in a mode whose name starts with I, and the script asks for those
  // samples with the high byte first, as PNG orders them. Other modes are dumped as their 8-bit
  // samples.
  const std::string script = dir / "decode.py", raw = dir / "pil.raw";
  std::ofstream(script) << "import sys\n"
                           "from PIL import Image\n"
                           "im = Image.open(sys.argv[1])\n"
                           "im.load()\n"
                           "wide = im.mode.startswith('I')\n"
                           "data = im.tobytes('raw', 'I;16B') if wide else im.tobytes()\n"
                           "open(sys.argv[2], 'wb').write(data)\n";
  auto [out, status] = run_command("/usr/bin/python3 '" + script + "' '" + png + "' '" + raw + "'");
  if (status != 0) throw std::runtime_error("PIL could not decode: " + out);
  return read_file(raw);
}

// One encoded file goes through four checks: pngcheck for the format, parse for the chunks and the
// zlib stream, then libvips and PIL for the pixels.
TEST_P(PngWriterValid, DecodesToTheSamePixelsAndPassesPngcheck) {
  const Case c = GetParam();
  const VImage source = mixed_image(c.width, c.height, c.kind);
  const Bytes png = encode(img::Image(source));
  const std::string path = dir_ / "out.png";
  write_file(path, png);

  auto [check, status] = run_command("pngcheck -v '" + path + "'");
  EXPECT_EQ(status, 0) << check;

  Parsed parsed = parse(png);
  EXPECT_EQ(parsed.chunk_types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_TRUE(parsed.stream_ok);
  // Each row carries one filter byte before its samples. For rgb8_odd a row is 45 * 3 = 135 bytes,
  // so 136 * 31 = 4216 bytes must be inflated.
  const std::size_t row = std::size_t(c.width) * c.kind.channels * (c.kind.depth / 8);
  ASSERT_EQ(parsed.filtered.size(), (row + 1) * std::size_t(c.height));

  // libvips reads every depth exactly.
  img::Image back = img::open_image(path);
  EXPECT_EQ(back.bands(), c.kind.channels);
  EXPECT_EQ(back.vips().format(), source.format());
  EXPECT_EQ(bytes_of(back.vips()), bytes_of(source));

  // PIL: exact for 8 bits and 16-bit grey; other 16-bit kinds it reduces to their high bytes,
  // grey+alpha to RGBA.
  Bytes pil = pil_pixels(dir_, path);
  Bytes expected;
  if (c.kind.depth == 8) {
    expected = bytes_of(source);
  } else {
    Bytes native = bytes_of(source);
    for (std::size_t i = 0; i < native.size(); i += 2) {
      std::uint16_t v;
      std::memcpy(&v, &native[i], 2);
      // In grey+alpha the even samples are grey. PIL's RGBA repeats them for red, green and blue,
      // so the pair 0x1234, 0xABCD is expected as 12 12 12 AB. Plain grey keeps both bytes, and
      // 0x1234 becomes 12 34.
      const bool grey_of_pair = c.kind.channels == 2 && (i / 2) % 2 == 0;
      for (int k = 0; k < (grey_of_pair ? 3 : 1); ++k) expected.push_back(std::uint8_t(v >> 8));
      if (c.kind.channels == 1) expected.push_back(std::uint8_t(v));
    }
  }
  EXPECT_TRUE(pil == expected) << "PIL decoded other pixels";
}

// Every channel count appears at both depths. In the images one pixel wide no sample has a left
// neighbour to be predicted from.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PngWriterValid,
    testing::Values(Case{"grey8_1x1", {1, 8}, 1, 1}, Case{"grey8_odd", {1, 8}, 37, 29},
                    Case{"grey_alpha8_width1", {2, 8}, 1, 301}, Case{"rgb8_odd", {3, 8}, 45, 31},
                    Case{"rgba8_odd", {4, 8}, 33, 17}, Case{"grey16_odd", {1, 16}, 41, 23},
                    Case{"grey_alpha16_width1", {2, 16}, 1, 77}, Case{"rgb16_odd", {3, 16}, 29, 35},
                    Case{"rgba16_odd", {4, 16}, 19, 43},
                    // In parts joined into one stream, and parts of a single row.
                    Case{"rgb8_many_parts", {3, 8}, 1001, 700},
                    Case{"rgba16_many_parts", {4, 16}, 513, 300},
                    Case{"grey8_row_per_part", {1, 8}, 300001, 3},
                    Case{"grey8_width1_tall", {1, 8}, 1, 400000}),
    [](const testing::TestParamInfo<PngWriterValid::ParamType>& info) {
      return std::string(info.param.name);
    });

class PngWriter : public testing::Test {
 protected:
  void SetUp() override { img::init(); }
  TempDir dir_;
};

TEST_F(PngWriter, SameBytesWhateverRunsTheTasks) {
  for (Kind kind : {Kind{3, 8}, Kind{4, 16}, Kind{1, 8}}) {
    const img::Image image(mixed_image(1203, 901, kind, 7));
    const Bytes one = encode(image);
    // Several IDAT chunks show that the image is large enough to be split, without which the
    // comparisons below would prove little.
    EXPECT_GE(parse(one).idat_chunks, 4u);
    // The part limits vary around the five threads: as many, then more, then three with the tasks
    // reversed.
    EXPECT_TRUE(encode(image, run_on_threads, 5) == one);
    EXPECT_TRUE(encode(image, run_on_threads, 7) == one);
    EXPECT_TRUE(encode(image, run_backwards, 3) == one);
  }
}

// Each part reaches the file once it and those before it are compressed, not once they all are:
// a tile holds only the parts still to be written.
TEST_F(PngWriter, PartsReachTheSinkAsTheyAreDone) {
  const img::Image image(mixed_image(1203, 901, {3, 8}, 7));
  std::size_t written = 0;
  std::vector<std::size_t> after_each;
  // Runs the tasks in order and notes the running total after each one. If output were held back
  // to the end, neighbouring totals would be equal and the strict comparison below would fail.
  const img::TaskRunner record = [&](std::vector<std::function<void()>>& tasks) {
    for (auto& task : tasks) {
      task();
      after_each.push_back(written);
    }
  };
  Bytes out;
  img::encode_png(
      image,
      [&](const std::uint8_t* data, std::size_t size) {
        written += size;
        out.insert(out.end(), data, data + size);
      },
      record);
  ASSERT_GT(after_each.size(), 2u);
  for (std::size_t i = 1; i < after_each.size(); ++i) EXPECT_GT(after_each[i], after_each[i - 1]);
  EXPECT_TRUE(out == encode(image));
}

TEST_F(PngWriter, CropViewIsWrittenAsItsOwnPixels) {
  const VImage whole = mixed_image(900, 700, {4, 8});
  // The half pixel at the right edge is dropped: 808.5 - 101 = 707.5, and a width of 707 is
  // expected.
  const img::Image view = img::crop_rounded(img::Image(whole), 101, 33, 808.5, 640);
  const std::string path = dir_ / "crop.png";
  write_file(path, encode(view, run_on_threads, 4));
  const img::Image back = img::open_image(path);
  EXPECT_EQ(back.width(), 707);
  EXPECT_EQ(back.height(), 607);
  EXPECT_EQ(bytes_of(back.vips()), bytes_of(whole.extract_area(101, 33, 707, 607)));
}

// Large enough for several parts, whose rows are computed as they are read, not held in memory.
TEST_F(PngWriter, CmykIsWrittenAsEightBitRgb) {
  // Only the tag changes here: the same four bands are now read as CMYK, so the former alpha is
  // the black ink.
  const VImage cmyk = mixed_image(400, 300, {4, 8})
                          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_CMYK));
  const std::string path = dir_ / "cmyk.png";
  write_file(path, encode(img::Image(cmyk)));
  const img::Image back = img::open_image(path);
  EXPECT_EQ(back.bands(), 3);
  EXPECT_EQ(bytes_of(back.vips()),
            bytes_of(cmyk.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR)));
}

TEST_F(PngWriter, SinkFailureEndsTheEncoding) {
  const img::Image image(mixed_image(800, 800, {3, 8}));
  std::size_t calls = 0;
  // The counter is a plain integer although the tasks run on several threads, so the sink must not
  // be called by two of them at once. A final count of 3 shows that it is not called again after
  // it has thrown.
  auto failing = [&](const std::uint8_t*, std::size_t) {
    if (++calls == 3) throw std::runtime_error("disk full");
  };
  try {
    img::encode_png(image, failing, run_on_threads, 4);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
  EXPECT_EQ(calls, 3u);
}

// A photo-like picture: smooth shapes, fine texture and sensor noise.
TEST_F(PngWriter, NearPilsOutputForAPhotoLikeImage) {
  const int w = 1200, h = 800;
  std::mt19937 random(3);
  std::normal_distribution<double> noise(0, 2.0);
  std::vector<std::uint16_t> v;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      for (int b = 0; b < 3; ++b) {
        // Before the noise the values lie between 48 and 208, so the clamp seldom acts. It still
        // matters, because converting a negative double to an unsigned type is undefined. Adding b
        // shifts the waves, so the three channels differ.
        double s = 128 + 60 * std::sin(x / 90.0 + b) * std::cos(y / 70.0) +
                   20 * std::sin((x + y) / 9.0 + b) + noise(random);
        v.push_back(std::uint16_t(std::clamp(s, 0.0, 255.0)));
      }
    }
  }
  const std::string path = dir_ / "ours.png";
  const img::Image image(from_samples(w, h, {3, 8}, v));
  const Bytes ours = encode(image);
  write_file(path, ours);
  // PIL decodes our file and saves the same pixels with its default settings, then prints the size
  // of its own file.
  auto [out, status] = run_command(
      "/usr/bin/python3 -c \"import sys; from PIL import Image; "
      "Image.open(sys.argv[1]).save(sys.argv[2]); import os; print(os.path.getsize(sys.argv[2]))\" "
      "'" +
      path + "' '" + (dir_ / "pil.png") + "'");
  // Stops here on failure, since the output would then be an error message and not a number to
  // compare with.
  ASSERT_EQ(status, 0) << out;
  const double pil = std::atof(out.c_str());
  // libdeflate gives up a little on this fine synthetic noise (1.037x here) for about twice
  // zlib's speed; on the tiles of real photos, smooth ones too, it stays within 1.02x.
  EXPECT_LE(double(ours.size()), pil * 1.04) << "PIL: " << pil << " bytes";
}

}  // namespace
