// Times variants of the image layer's work, to show where the program's time goes.
//
//   isp_probe decode FILE [RUNS]   full decode of one file, loader settings varied
//   isp_probe save FILE [RUNS]     PNG encoding of a 1500x1000 tile of it, encoder settings varied
//   isp_probe resize FILE [RUNS]   Lanczos3 fit of it to 770x513, resampler settings varied
//   isp_probe export FILE DIR copy|view N   16 threads write its 4x4 tiles; N libvips threads
//   isp_probe memory FILE          resident memory around decodes of one file
//   isp_probe init                 what starting libvips costs in a fresh process

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include <vips/vips8>

#include "image/image.h"

namespace {

using Clock = std::chrono::steady_clock;
using vips::VImage;

// Uses the steady clock, so a change of the system time during a run can't distort a result.
double ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the body the given number of times, one after the other, and returns the middle time, so a
// single slow run, such as a first one with cold caches, doesn't skew the figure.
double median_ms(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    body();
    times.push_back(ms(start));
  }
  std::sort(times.begin(), times.end());
  // With 5 runs this is index 2, the exact middle. With 4 runs it is also index 2, the higher of
  // the two middle times.
  return times[times.size() / 2];
}

// Returns an empty string when the file can't be opened, so callers can't tell that from an empty
// file. A read error ends the loop like end of file and keeps what was read so far.
std::string read_all(const std::string& path) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  char chunk[1 << 16];
  for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) bytes.append(chunk, got);
  ::close(fd);
  return bytes;
}

void row(const std::string& name, double value, const char* unit = "ms") {
  std::printf("%-62s %10.1f %s\n", name.c_str(), value, unit);
  // Flushing each row shows it as soon as its variant finishes, even when output goes to a pipe.
  std::fflush(stdout);
}

/// Loads from a copy of the bytes with the given loader options, then decodes into memory.
VImage load(const std::string& bytes, bool jpeg, VipsAccess access, bool fail_on_error) {
  // The blob owns its own copy of the bytes, so each timed load includes that copy.
  VipsBlob* blob = vips_blob_copy(bytes.data(), bytes.size());
  auto options = VImage::option()->set("access", access);
  if (fail_on_error) options->set("fail_on", VIPS_FAIL_ON_ERROR);
  VImage lazy = jpeg ? VImage::jpegload_buffer(blob, options->set("autorotate", false))
                     : VImage::pngload_buffer(blob, options);
  // Drops only this function's reference. The lazy image still needs the compressed bytes and
  // holds the blob through its own reference until the pixels are decoded.
  vips_area_unref(VIPS_AREA(blob));
  // The loader sets up a lazy pipeline, so without this call a timing would miss most of the
  // decoding. It reads from top to bottom, which is also what sequential access requires.
  return lazy.copy_memory();
}

int decode(const std::string& path, int runs) {
  const std::string bytes = read_all(path);
  // A JPEG starts with byte 0xFF; anything else is handed to the PNG loader. The cast matters
  // because a signed char would hold -1 and never equal 0xFF.
  const bool jpeg = bytes.size() > 2 && static_cast<unsigned char>(bytes[0]) == 0xFF;
  const int threads = vips_concurrency_get();
  row("img::open_image (as the program does it)", median_ms(runs, [&] { img::open_image(path); }));
  row("read the file into memory only", median_ms(runs, [&] { read_all(path); }));
  for (int n : {1, threads}) {
    vips_concurrency_set(n);
    for (VipsAccess access : {VIPS_ACCESS_RANDOM, VIPS_ACCESS_SEQUENTIAL}) {
      for (bool fail_on : {true, false}) {
        std::string name = "buffer, " + std::to_string(n) + " thread(s), access " +
                           (access == VIPS_ACCESS_RANDOM ? "random" : "sequential") +
                           (fail_on ? ", fail_on error" : "");
        row(name, median_ms(runs, [&] { load(bytes, jpeg, access, fail_on); }));
      }
    }
  }
  // The thread count is global to libvips, so the loop's last setting must not outlast the
  // comparison.
  vips_concurrency_set(threads);
  return 0;
}

int save(const std::string& path, int runs) {
  const img::Image image = img::open_image(path);
  const img::Image tile = img::crop_rounded(image, 0, 0, 1500, 1000);
  struct Variant {
    const char* name;
    int compression;
    VipsForeignPngFilter filter;
  };
  for (Variant v :
       {Variant{"compression 6, filter none (libvips default)", 6, VIPS_FOREIGN_PNG_FILTER_NONE},
        Variant{"compression 6, filter sub", 6, VIPS_FOREIGN_PNG_FILTER_SUB},
        Variant{"compression 6, filter up", 6, VIPS_FOREIGN_PNG_FILTER_UP},
        Variant{"compression 6, filter paeth", 6, VIPS_FOREIGN_PNG_FILTER_PAETH},
        Variant{"compression 6, filter all (libpng adaptive)", 6, VIPS_FOREIGN_PNG_FILTER_ALL},
        Variant{"compression 3, filter all", 3, VIPS_FOREIGN_PNG_FILTER_ALL},
        Variant{"compression 1, filter all", 1, VIPS_FOREIGN_PNG_FILTER_ALL}}) {
    // Written by each run through the reference capture, so after the median it holds the size
    // from the last run.
    std::size_t size = 0;
    double t = median_ms(runs, [&] {
      void* buffer = nullptr;
      tile.vips().write_to_buffer(".png", &buffer, &size,
                                  VImage::option()
                                      ->set("strip", true)
                                      ->set("compression", v.compression)
                                      ->set("filter", v.filter));
      // The encoder hands over a buffer allocated with GLib, which the caller must free; otherwise
      // each run would add to memory use.
      g_free(buffer);
    });
    row(std::string(v.name) + ": bytes", double(size), "B");
    row(std::string(v.name) + ": time", t);
  }
  return 0;
}

// Finds the line that starts with the field name and a colon, then parses the number after it. For
// "VmRSS:  2048 kB", atol skips the blanks and stops at the unit, giving 2048. A missing field
// gives 0.
long status_kb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

// Writing 5 makes Linux reset the peak (VmHWM) to the current resident size. The temporary stream
// is flushed and closed at the end of the statement, so the reset is done on return.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

int memory(const std::string& path) {
  auto rss = [](const std::string& when) { row("RSS " + when, status_kb("VmRSS") / 1024.0, "MB"); };
  auto peak = [](const std::string& what) {
    row("peak " + what, status_kb("VmHWM") / 1024.0, "MB");
  };
  const std::string bytes = read_all(path);
  const bool jpeg = static_cast<unsigned char>(bytes[0]) == 0xFF;
  rss("after start (file bytes held)");
  for (int round = 0; round < 3; ++round) {
    reset_peak();
    {
      // The inner scope destroys the image before the "after release" row is taken. Three rounds
      // show whether the remaining memory keeps growing or levels off.
      img::Image image = img::open_image(path);
      rss("holding open_image #" + std::to_string(round));
      peak("during open_image");
    }
    rss("after release");
  }
  // Returns free heap pages to the kernel, so the drop from the previous row is memory that the
  // allocator had kept, not memory still in use.
  malloc_trim(0);
  rss("after malloc_trim");
  vips_concurrency_set(1);
  for (int round = 0; round < 3; ++round) {
    reset_peak();
    {
      VImage image = load(bytes, jpeg, VIPS_ACCESS_SEQUENTIAL, true);
      rss("holding sequential load #" + std::to_string(round));
      peak("during sequential load");
    }
    rss("after release");
  }
  return 0;
}

int resize(const std::string& path, int runs) {
  const img::Image image = img::open_image(path);
  // Keeps the aspect ratio and cuts off the fraction: a 1500x1000 image gives 1000 * 770 / 1500 =
  // 513.3, so 513.
  const int w = 770, h = int(double(image.height()) * w / image.width());
  row("img::resize_exact (as the program does it)",
      median_ms(runs, [&] { img::resize_exact(image, w, h); }));
  // A gap of 0 does the whole reduction with the Lanczos kernel; higher values allow a cheaper
  // block shrink first where the reduction is large enough.
  for (double gap : {0.0, 2.0, 4.0}) {
    std::string name = "VImage::resize lanczos3, gap " + std::to_string(gap).substr(0, 3);
    row(name, median_ms(runs, [&] {
          image.vips()
              .resize(double(w) / image.width(), VImage::option()
                                                     ->set("vscale", double(h) / image.height())
                                                     ->set("kernel", VIPS_KERNEL_LANCZOS3)
                                                     ->set("gap", gap))
              .copy_memory();
        }));
  }
  // The reduce calls take input over output, the inverse of the scale given to resize: 1500 to 770
  // is about 1.95 here. The copy between the passes stores the horizontal result, so the vertical
  // pass reads finished pixels.
  row("reduceh then reducev, lanczos3", median_ms(runs, [&] {
        image.vips()
            .reduceh(double(image.width()) / w,
                     VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3)->set("gap", 0.0))
            .copy_memory()
            .reducev(double(image.height()) / h,
                     VImage::option()->set("kernel", VIPS_KERNEL_LANCZOS3)->set("gap", 0.0))
            .copy_memory();
      }));
  return 0;
}

// One variant per process: memory that an earlier variant kept would hide a later one's peak.
int tiles(const std::string& path, const std::string& dir, bool copy, int n) {
  const img::Image image = img::open_image(path);
  // Integer division leaves out up to three pixel columns at the right and three rows at the
  // bottom.
  const int tw = image.width() / 4, th = image.height() / 4;
  {
    {
      vips_concurrency_set(n);
      reset_peak();
      // Read after the reset, so that the peak reported below is the growth over this baseline.
      const long before = status_kb("VmRSS");
      auto start = Clock::now();
      std::vector<std::thread> workers;
      for (int k = 0; k < 16; ++k) {
        // The tile number is captured by value because the loop changes it; the other captures are
        // references, which stay valid since all threads are joined below.
        workers.emplace_back([&, k] {
          // Tiles run row by row: number 6 is column 2, row 1, so it starts at (2 * tw, th).
          VImage tile = image.vips().extract_area(k % 4 * tw, k / 4 * th, tw, th);
          if (copy) tile = tile.copy_memory();
          std::string out = dir + "/probe_tile_" + std::to_string(k) + ".png";
          tile.pngsave(out.c_str(), VImage::option()->set("strip", true));
          // Frees the libvips state of this thread, which libvips doesn't do by itself for threads
          // it did not create.
          vips_thread_shutdown();
        });
      }
      for (auto& worker : workers) worker.join();
      const double t = ms(start);
      std::string name = std::string(copy ? "tile copied to memory" : "tile as a view") +
                         ", vips concurrency " + std::to_string(n);
      row(name + ": time", t);
      row(name + ": peak - RSS before", (status_kb("VmHWM") - before) / 1024.0, "MB");
    }
  }
  return 0;
}

int init_cost(const char* argv0) {
  auto start = Clock::now();
  img::init(argv0);
  row("img::init (VIPS_INIT, plugin modules)", ms(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(
        stderr,
        "usage: %s decode|save|resize|memory FILE [RUNS] | export FILE DIR copy|view N | init\n",
        argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  // Must run before the shared init below, or the measurement would time a library that is already
  // started.
  if (mode == "init") return init_cost(argv[0]);
  if (argc < 3) return 2;
  // For export the third argument is the directory, so this number means nothing there and that
  // mode doesn't use it.
  const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
  img::init(argv[0]);
  if (mode == "decode") return decode(argv[2], runs);
  if (mode == "save") return save(argv[2], runs);
  if (mode == "memory") return memory(argv[2]);
  if (mode == "resize") return resize(argv[2], runs);
  if (mode == "export" && argc > 5) {
    // Any word other than "copy" selects the view variant.
    return tiles(argv[2], argv[3], std::string(argv[4]) == "copy", std::atoi(argv[5]));
  }
  return 2;
}
