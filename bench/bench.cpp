// Measures the program's own code on real images; prints "key value" lines that
// bench/report.py sets beside the reference figures.
//
//   isp_bench core WORK RUNS [decode|first_view|collect|gutters|recovery]…   decode, the first
//                                     view's reduced decode, folder import, gutter search (no
//                                     toolkit)
//   isp_bench export WORK KEY GRID RUNS [--format=F --quality=Q --skip-blank --trim --jobs=N] FILE…
//                                     export of the files cut GRID x GRID with those settings
//   isp_bench batch KEY RUNS CMD…      the batch mode as a process: median time, peak memory
//   isp_bench png WORK RUNS            PNG encoding of one tile: our writer vs libvips pngsave
//   isp_bench huge KEY FILE            peak memory opening a huge image and making its preview
//   isp_bench gui WORK RUNS            preview rendering in a real window (needs DISPLAY)
//   isp_bench zoom WORK RUNS           zoom and pan steps on WORK/big.jpg and a 20000x20000
//                                     image, the line list with 500 lines (needs DISPLAY)
//   isp_bench startup RUNS KEY TITLE [--until-icon] CMD…  time from exec to the first mapped
//                                     window titled TITLE (and until it has its icon, which the
//                                     program sets once its widgets are made)
//   isp_bench many WORK RUNS           a thousand images in a real window: header reads on the
//                                     header threads, paste
//                                     to all, gutter finding on a 6000x4000 page (needs DISPLAY)
//   isp_bench checks WORK RUNS         the export plan window over 1,000 images with lines and
//                                     a 200-image save into a file path (needs DISPLAY)
//   isp_bench memory WORK page|stall|walk|thumbnails MANY [COUNT]  in a real window: paging
//                                     to an image decoded ahead, held down and a jump, the event
//                                     loop during an export, memory while paging through and
//                                     exporting COUNT (default 200) photos of folder MANY, the
//                                     thumbnails of 1,000 photos in MANY

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/batch_options.h"
#include "app/image_splitter.h"
#include "document/even_grid.h"
#include "document/grid.h"
#include "document/gutter_split.h"
#include "document/gutters.h"
#include "document/project.h"
#include "export/engine.h"
#include "image/image.h"
#include "image/png_writer.h"
#include "image/region.h"
#include "images/collect.h"
#include "platform/machine.h"
#include "preview/mapping.h"
#include "store/decoded_image.h"
#include "tk/photo.h"
#include "ui/texts.h"
// The generated sheets and pages of the gutter tests, with their true cells.
#include "../tests/support/gutter_pages.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// The median of the values (the mean of the middle two for an even count); 0 when empty.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// Runs body `runs` times and returns the median wall time in ms.
double time_median(int runs, const std::function<void()>& body) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    body();
    times.push_back(ms_since(start));
  }
  return median(times);
}

void put(const std::string& key, double value) {
  std::printf("%s %.3f\n", key.c_str(), value);
  std::fflush(stdout);
}

/// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); 0 when missing.
long status_kb(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
  }
  return 0;
}

/// Resets the peak resident size to the current one; false when the kernel refuses.
bool reset_peak() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return bool(out);
}

std::uintmax_t folder_bytes(const fs::path& folder) {
  std::uintmax_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

/// The split lines of a grid of rows x columns equal cells over a w x h image.
std::vector<doc::SplitLine> grid_lines(int rows, int columns, int w, int h) {
  std::vector<doc::SplitLine> lines;
  for (int k = 1; k < std::max(rows, columns); ++k) {
    double y = double(k) * h / rows;
    double x = double(k) * w / columns;
    if (k < rows) lines.push_back({0, y, double(w), y, "#FF0000", 2});
    if (k < columns) lines.push_back({x, 0, x, double(h), "#FF0000", 2});
  }
  return lines;
}

/// The split lines of an n x n grid.
std::vector<doc::SplitLine> grid_lines(int n, int w, int h) { return grid_lines(n, n, w, h); }

std::string arg(const std::vector<std::string>& args, std::size_t i) {
  if (i >= args.size()) {
    std::cerr << "missing argument " << i << "\n";
    std::exit(2);
  }
  return args[i];
}

// ---- core: decode, folder import, export -------------------------------------------------

// The benchmark sets the window's state directly, so that each figure measures one operation
// on a known image without opening it through the window first.
app::ImageSplitterState& bench_state(app::ImageSplitter& app) {
  return const_cast<app::ImageSplitterState&>(app.test_state());
}

void bench_decode(const fs::path& work, int runs) {
  struct Case {
    const char* key;
    const char* file;
  };
  for (Case c : {Case{"decode_jpeg_6000", "big.jpg"}, Case{"decode_png_6000", "big.png"},
                 Case{"decode_jpeg_4096", "photo.jpg"}, Case{"decode_png_4096", "photo.png"}}) {
    std::string path = (work / c.file).string();
    put(std::string(c.key) + "_ms",
        time_median(runs, [&] { img::Image image = img::open_image(path); }));
    reset_peak();
    long before = status_kb("VmRSS");
    { img::Image image = img::open_image(path); }
    put(std::string(c.key) + "_peak_extra_mb", (status_kb("VmHWM") - before) / 1024.0);
  }
}

// The preview of a 24 MP JPEG in a 1000 x 667 canvas, pixels ready for the photo: from the
// first view's reduced decode and from the full decode.
void bench_first_view(const fs::path& work, int runs) {
  const std::string path = (work / "big.jpg").string();
  const int w = 1000, h = 667;
  put("first_view_jpeg_6000_ms", time_median(runs, [&] {
        const std::optional<img::FirstView> first = img::open_first_view(path, w, h);
        if (!first) throw std::runtime_error("no first view of " + path);
        const preview::Fit fit = preview::fit_image(w, h, first->width, first->height);
        img::to_rgba8(img::resize_exact(first->view, fit.display_w, fit.display_h));
      }));
  put("full_view_jpeg_6000_ms", time_median(runs, [&] {
        const img::Image full = img::open_image(path);
        const preview::Fit fit = preview::fit_image(w, h, full.width(), full.height());
        img::to_rgba8(img::resize_exact(full, fit.display_w, fit.display_h));
      }));
}

void bench_collect(const fs::path& work, int runs) {
  std::string folder = (work / "many").string();
  std::size_t found = 0;
  put("collect_10000_ms", time_median(runs, [&] {
        found = images::collect_images_from_paths({folder}, base::native_path_style()).size();
      }));
  put("collect_10000_found", double(found));
}

struct ExportCase {
  std::string key;
  std::vector<std::string> files;
  int grid;  // rows
  int runs;
  int columns = 0;  // 0: as many as rows
  exporting::ExportSettings settings = {};
  unsigned jobs = 0;  // --jobs: workers, 0 for every core
};

void bench_export(const fs::path& work, const ExportCase& c) {
  std::vector<exporting::PlanSource> sources;
  std::vector<exporting::ImagePixels> pixels;
  double decoded_bytes = 0;
  double tile_bytes = 0;
  std::size_t tiles = 0;
  for (const std::string& file : c.files) {
    std::string path = (work / file).string();
    auto image = std::make_shared<const img::Image>(img::open_image(path));
    decoded_bytes += double(image->width()) * image->height() * image->bands();
    const int columns = c.columns > 0 ? c.columns : c.grid;
    tile_bytes =
        std::max(tile_bytes, std::ceil(double(image->width()) / columns) *
                                 std::ceil(double(image->height()) / c.grid) * image->bands());
    tiles += std::size_t(c.grid) * columns;
    sources.push_back({path, grid_lines(c.grid, columns, image->width(), image->height()),
                       exporting::ImageSize{image->width(), image->height()}});
    pixels.push_back({image});
  }
  put(c.key + "_rss_loaded_mb", status_kb("VmRSS") / 1024.0);
  const unsigned workers = c.jobs != 0 ? c.jobs : std::max(1u, std::thread::hardware_concurrency());
  fs::path out = work / ("out-ours-" + c.key);

  std::vector<double> times, peaks, rss;
  std::uintmax_t bytes = 0;
  int written = 0;
  std::size_t errors = 0;
  for (int i = 0; i < c.runs; ++i) {
    fs::remove_all(out);
    fs::create_directories(out);
    reset_peak();
    rss.push_back(status_kb("VmRSS") / 1024.0);
    auto start = Clock::now();
    // Planning is part of every export the program runs.
    const exporting::ExportPlan plan =
        exporting::plan_export(sources, {out.string(), base::native_path_style(), c.settings});
    exporting::ExportOptions options;
    options.workers = c.jobs;
    exporting::ExportResult result = exporting::export_tiles(plan, pixels, options);
    times.push_back(ms_since(start));
    peaks.push_back(status_kb("VmHWM") / 1024.0);
    written = result.tile_total;
    errors = result.failures.size();
    for (const auto& failure : result.failures) {
      std::cerr << failure.file_name << ": " << failure.reason << "\n";
    }
    bytes = folder_bytes(out);
  }
  fs::remove_all(out);
  put(c.key + "_ms", median(times));
  put(c.key + "_bytes", double(bytes));
  put(c.key + "_tiles", written);
  put(c.key + "_errors", double(errors));
  // The first run is the one a user meets; later runs start from what earlier ones kept.
  put(c.key + "_peak_mb", peaks.front());
  put(c.key + "_rss_before_mb", rss.front());
  put(c.key + "_peak_max_mb", *std::max_element(peaks.begin(), peaks.end()));
  put(c.key + "_workers", workers);
  // What the export may hold beyond what the process held before it: one PNG band buffer (its
  // filtered rows, dictionary and compressed bytes, about 1 MiB) per worker.
  (void)decoded_bytes;
  (void)tile_bytes;
  put(c.key + "_bound_mb", rss.front() + workers * 1.0);
}

// Uniform rows and columns of a 6000x4000 RGBA page: all white (every row scanned to its end,
// the slowest case) and comic-like (textured panels between white gutters).
void bench_gutters(int runs) {
  const int w = 6000;
  const int h = 4000;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * h * 4, 255);
  const doc::PixelView view{w, h, 4, static_cast<std::size_t>(w) * 4, pixels.data()};
  put("gutters_white_6000_ms", time_median(runs, [&] { doc::find_uniform(view); }));
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (y % 1000 < 40 || x % 1500 < 40) continue;
      std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * w + x) * 4];
      for (int c = 0; c < 3; ++c) p[c] = static_cast<std::uint8_t>((x * 37 + y * 91 + c) & 255);
    }
  }
  put("gutters_comic_6000_ms", time_median(runs, [&] { doc::find_uniform(view); }));
}

// Gutters found as background between content, with gaps: how many generated sheets and pages
// come out as exactly their true cells, the time on a 6000x4000 page, and a webtoon strip of
// 800x20000 with 12 gutters cut into pages near them.
void bench_gap_gutters(int runs) {
  using testing_support::Layout;
  using testing_support::Page;
  auto exact = [](const Page& page, const doc::GutterSettings& settings) {
    const doc::FoundGutters found = doc::find_gutters(page.view(), settings);
    const auto lines =
        doc::gutter_lines(found, page.width, page.height, doc::GutterPlacement::gap, "#FF0000", 1);
    const auto cells = doc::grid_cells(lines, page.width, page.height);
    if (cells.size() != page.cells.size()) return false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      const testing_support::Rect r{int(cells[i].x), int(cells[i].y), int(cells[i].width),
                                    int(cells[i].height)};
      if (!(r == page.cells[i])) return false;
    }
    return true;
  };
  doc::GutterSettings settings;
  settings.placement = doc::GutterPlacement::gap;
  int sheets = 0, sheets_exact = 0;
  for (int cell : {16, 24, 48, 72, 128, 256}) {
    for (int gutter : {1, 2, 4, 8, 16}) {
      for (bool transparent : {true, false}) {
        Layout layout;
        layout.column_widths.assign(std::max(2, 1024 / (cell + gutter)), cell);
        layout.row_heights.assign(std::max(2, 512 / (cell + gutter)), cell + cell / 4);
        layout.gutter = gutter;
        if (!transparent) {
          const std::uint8_t magenta[4] = {255, 0, 255, 255};
          std::copy(magenta, magenta + 4, layout.background);
        }
        settings.min_width = gutter;
        ++sheets;
        sheets_exact += exact(testing_support::make_page(layout, sheets), settings) ? 1 : 0;
      }
    }
  }
  put("gap_sheets", sheets);
  put("gap_sheets_exact", sheets_exact);
  // The same sheets with their background picked rather than taken from the edges, which on a
  // sheet without a margin show little of it.
  int picked_exact = 0, seed = 0;
  for (int cell : {16, 24, 48, 72, 128, 256}) {
    for (int gutter : {1, 2, 4, 8, 16}) {
      for (bool transparent : {true, false}) {
        Layout layout;
        layout.column_widths.assign(std::max(2, 1024 / (cell + gutter)), cell);
        layout.row_heights.assign(std::max(2, 512 / (cell + gutter)), cell + cell / 4);
        layout.gutter = gutter;
        doc::GutterSettings picked = settings;
        picked.min_width = gutter;
        picked.background = doc::GutterBackground::transparent;
        if (!transparent) {
          const std::uint8_t magenta[4] = {255, 0, 255, 255};
          std::copy(magenta, magenta + 4, layout.background);
          picked.background = doc::GutterBackground::colour;
          picked.colour = "#FF00FF";
        }
        ++seed;
        picked_exact += exact(testing_support::make_page(layout, seed), picked) ? 1 : 0;
      }
    }
  }
  put("gap_sheets_exact_picked", picked_exact);
  int pages = 0, pages_exact = 0;
  for (int margin : {40, 120}) {
    for (int gutter : {6, 20, 40}) {
      for (double speckle : {0.0, 0.01}) {
        Layout layout;
        layout.column_widths = {410, 260, 330};
        layout.row_heights = {300, 220, 380, 260};
        layout.gutter = gutter;
        layout.margin = margin;
        layout.channels = 3;
        const std::uint8_t paper[4] = {242, 238, 228, 255};
        std::copy(paper, paper + 4, layout.background);
        layout.background_noise = speckle > 0 ? 4 : 0;
        layout.speckle = speckle;
        layout.flat_bands = true;
        doc::GutterSettings comic;
        comic.placement = doc::GutterPlacement::gap;
        comic.stray_percent = speckle > 0 ? 3 : 0;
        ++pages;
        pages_exact += exact(testing_support::make_page(layout, 100 + pages), comic) ? 1 : 0;
      }
    }
  }
  put("gap_comics", pages);
  put("gap_comics_exact", pages_exact);

  // A 6000x4000 scanned page: 4 x 3 panels with flat areas, speckle, off-white paper.
  Layout big;
  big.column_widths = {1400, 1400, 1400, 1400};
  big.row_heights = {1200, 1200, 1200};
  big.gutter = 40;
  big.margin = (6000 - 4 * 1400 - 3 * 40) / 2;
  big.row_heights.back() += 4000 - (2 * big.margin + 3 * 1200 + 2 * 40);
  big.channels = 4;
  const std::uint8_t paper[4] = {242, 238, 228, 255};
  std::copy(paper, paper + 4, big.background);
  big.background_noise = 4;
  big.speckle = 0.01;
  big.flat_bands = true;
  const Page page = testing_support::make_page(big, 5);
  doc::GutterSettings scan;
  scan.placement = doc::GutterPlacement::gap;
  scan.stray_percent = 3;
  put("gap_page_width", page.width);
  put("gap_page_height", page.height);
  put("gap_page_exact", exact(page, scan) ? 1 : 0);
  put("gap_gutters_6000_ms", time_median(runs, [&] { doc::find_gutters(page.view(), scan); }));

  // The webtoon: 13 full-width panels, 12 white gutters of 80 px, thin flat bands in the panels.
  Layout strip;
  strip.column_widths = {800};
  strip.gutter = 80;
  strip.channels = 3;
  const std::uint8_t white[4] = {255, 255, 255, 255};
  std::copy(white, white + 4, strip.background);
  strip.flat_bands = true;
  strip.band_height = 12;
  int rest = 20000 - 12 * 80;
  for (int i = 0; i < 13; ++i) {
    const int h = i == 12 ? rest : 1470 + (i * 37) % 61 - 30;
    strip.row_heights.push_back(h);
    rest -= h;
  }
  const Page long_page = testing_support::make_page(strip, 9);
  const doc::FoundGutters found = doc::find_gutters(long_page.view(), doc::GutterSettings{});
  put("webtoon_width", long_page.width);
  put("webtoon_height", long_page.height);
  put("webtoon_gutters_found", found.rows.size());
  const int page_height = 1500, reach = 200;
  const std::vector<int> cuts = doc::page_cuts(long_page.height, page_height, reach, found.rows);
  int in_gutters = 0;
  for (int cut : cuts) {
    int top = 0;
    for (std::size_t i = 0; i + 1 < strip.row_heights.size(); ++i) {
      top += strip.row_heights[i];
      if (cut >= top && cut < top + strip.gutter) ++in_gutters;
      top += strip.gutter;
    }
  }
  put("webtoon_page_height", page_height);
  put("webtoon_cuts", cuts.size());
  put("webtoon_cuts_in_gutters", in_gutters);
  put("webtoon_find_ms",
      time_median(runs, [&] { doc::find_gutters(long_page.view(), doc::GutterSettings{}); }));
}

// The recovery file of 1,000 images with 20 lines each, as the event loop writes it: the
// document's snapshot, its text and the atomic write.
void bench_recovery(const fs::path& work, int runs) {
  doc::Document document;
  for (int i = 0; i < 1000; ++i) {
    const std::string path = (work / ("image-" + std::to_string(i) + ".png")).string();
    document.image_paths.push_back(path);
    doc::ImageRecord& record = document.records[path];
    record.width = 4000;
    record.height = 3000;
    record.identity.size = 1234567;
    record.identity.modified_ns = 1'700'000'000'123'456'789;
    for (int k = 0; k < 20; ++k) {
      const double at = 100.0 * k + 0.1 * i + 1.0 / 3.0;
      record.lines->push_back(k % 2 ? doc::SplitLine{at, 0, at, 3000, "#FF0000", 2}
                                    : doc::SplitLine{0, at, 4000, at, "#FF0000", 2});
    }
  }
  const std::string file = (work / "recovery.isproj").string();
  put("recovery_1000x20_ms", time_median(runs, [&] {
        doc::Project snapshot = doc::project_of(
            document, [](const std::string&) { return std::optional<std::pair<int, int>>(); });
        doc::write_file_atomically(file, doc::project_text(snapshot, "", base::PathStyle::posix),
                                   base::PathStyle::posix);
      }));
  fs::remove(file);
}

int run_core(const std::vector<std::string>& args) {
  fs::path work = arg(args, 0);
  int runs = std::atoi(arg(args, 1).c_str());
  std::vector<std::string> sections(args.begin() + 2, args.end());
  if (sections.empty()) sections = {"decode", "collect"};
  img::init("isp_bench");
  put("cores", std::thread::hardware_concurrency());
  for (const std::string& section : sections) {
    if (section == "decode") {
      bench_decode(work, runs);
    } else if (section == "first_view") {
      bench_first_view(work, runs);
    } else if (section == "collect") {
      bench_collect(work, runs);
    } else if (section == "gutters") {
      bench_gutters(runs);
    } else if (section == "gap_gutters") {
      bench_gap_gutters(runs);
    } else if (section == "recovery") {
      bench_recovery(work, runs);
    } else {
      std::cerr << "unknown section " << section << "\n";
      return 2;
    }
  }
  return 0;
}

// The left tile of a photo cut in two, encoded whole in memory: the project's writer on every
// core and on one, and libvips pngsave (what the export used before) into a file.
int run_png(const std::vector<std::string>& args) {
  fs::path work = arg(args, 0);
  int runs = std::max(1, std::atoi(arg(args, 1).c_str()));
  img::init("isp_bench");
  const img::Image photo = img::open_image((work / "big.jpg").string());
  const img::Image tile = img::crop_rounded(photo, 0, 0, photo.width() / 2, photo.height());
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  put("cores", cores);
  img::TaskRunner on_threads = [cores](std::vector<std::function<void()>>& tasks) {
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::min<std::size_t>(cores, tasks.size()); ++t) {
      threads.emplace_back([&] {
        for (std::size_t i; (i = next++) < tasks.size();) tasks[i]();
      });
    }
    for (auto& thread : threads) thread.join();
  };
  std::size_t size = 0;
  auto encode = [&](const img::TaskRunner& run) {
    size = 0;
    img::encode_png(
        tile, [&](const std::uint8_t*, std::size_t n) { size += n; }, run,
        2 * std::size_t(std::max(1u, std::thread::hardware_concurrency())));
  };
  put("png_tile_ours_ms", time_median(runs, [&] { encode(on_threads); }));
  put("png_tile_ours_bytes", double(size));
  // One thread's encode varies little between runs: once.
  put("png_tile_ours_one_thread_ms", time_median(1, [&] { encode(img::run_tasks_in_order); }));
  const std::string path = (work / "png-tile-vips.png").string();
  put("png_tile_vips_ms", time_median(1, [&] {
        tile.vips().pngsave(
            path.c_str(),
            vips::VImage::option()->set("strip", true)->set("filter", VIPS_FOREIGN_PNG_FILTER_ALL));
      }));
  put("png_tile_vips_bytes", double(fs::file_size(path)));
  fs::remove(path);
  return 0;
}

// Opening a huge image and making its preview (the fit of a 770x620 canvas), in a process of
// its own so that the peak is this work's alone.
int run_huge(const std::vector<std::string>& args) {
  const std::string key = arg(args, 0);
  img::init("isp_bench");
  img::Image image = img::open_image(arg(args, 1));
  const double decoded = double(image.width()) * image.height() * image.bands() *
                         double(vips_format_sizeof(image.vips().format()));
  put(key + "_decoded_mb", decoded / (1024.0 * 1024.0));
  put(key + "_open_peak_mb", status_kb("VmHWM") / 1024.0);
  preview::Fit fit = preview::fit_image(770, 620, image.width(), image.height());
  auto start = Clock::now();
  img::Rgba8 pixels = img::to_rgba8(img::resize_exact(image, fit.display_w, fit.display_h));
  put(key + "_preview_ms", ms_since(start));
  put(key + "_peak_mb", status_kb("VmHWM") / 1024.0);
  return pixels.pixels.empty() ? 1 : 0;
}

// One export case per process: memory kept by an earlier case would count in a later one.
int run_export(const std::vector<std::string>& args) {
  fs::path work = arg(args, 0);
  // The grid is "N" (N x N) or "RxC".
  const std::string grid = arg(args, 2);
  const std::size_t x = grid.find('x');
  ExportCase c{arg(args, 1),
               {},
               std::atoi(grid.c_str()),
               std::atoi(arg(args, 3).c_str()),
               x == std::string::npos ? 0 : std::atoi(grid.c_str() + x + 1)};
  // Settings are written as the batch mode's options, and read by its parser.
  std::vector<std::string> options = {"--grid", "1x1"};
  for (auto it = args.begin() + 4; it != args.end(); ++it) {
    (it->rfind("--", 0) == 0 ? options : c.files).push_back(*it);
  }
  options.push_back("file");
  const app::BatchParse parse = app::parse_batch_options(options);
  if (!parse.error.empty()) {
    std::cerr << parse.error << "\n";
    return 2;
  }
  c.settings = app::batch_settings(parse.options);
  c.jobs = parse.options.jobs;
  if (c.files.empty() || c.grid < 1 || c.runs < 1) return 2;
  img::init("isp_bench");
  bench_export(work, c);
  return 0;
}

// The batch mode as a user runs it: a process of its own, timed from fork to exit, its peak
// resident size from the kernel's account of the child.
int run_batch_command(const std::vector<std::string>& args) {
  const std::string key = arg(args, 0);
  const int runs = std::atoi(arg(args, 1).c_str());
  std::vector<std::string> command(args.begin() + 2, args.end());
  if (command.empty() || runs < 1) return 2;
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<double> times;
  double peak = 0;
  for (int i = 0; i < runs; ++i) {
    auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
      execvp(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::cerr << "isp_bench batch: " << command[0] << " failed\n";
      return 1;
    }
    times.push_back(ms_since(start));
    peak = std::max(peak, usage.ru_maxrss / 1024.0);
  }
  put(key + "_ms", median(times));
  put(key + "_peak_mb", peak);
  return 0;
}

// ---- gui: preview rendering --------------------------------------------------------------

int winfo(tk::Interp& tcl, const char* what, const std::string& widget) {
  return std::atoi(tcl.eval({"winfo", what, widget}).str().c_str());
}

/// The real window of the program, made as start-up makes it, for the sections that need one.
struct BenchWindow {
  app::MainWindow window;
  std::unique_ptr<app::ImageSplitter> app;

  BenchWindow() {
    tk::init_process("isp_bench");
    img::init("isp_bench");
    window = app::create_main_window();
    window.interp->route_background_errors();
    app = app::start_application(window);
    window.interp->update();
  }

  /// Lets the window shrink and sizes it until its canvas is w x h; false (said on standard
  /// error) when it never gets there.
  bool size_canvas_to(int w, int h);
};

/// Resizes the main window until the canvas reports w x h; false when it never does.
bool size_canvas(app::ImageSplitter& app, int w, int h) {
  tk::Interp& tcl = bench_state(app).root;
  for (int attempt = 0; attempt < 8; ++attempt) {
    int cw = winfo(tcl, "width", bench_state(app).canvas),
        ch = winfo(tcl, "height", bench_state(app).canvas);
    if (cw == w && ch == h) return true;
    int ww = winfo(tcl, "width", ".") + (w - cw), wh = winfo(tcl, "height", ".") + (h - ch);
    tcl.eval({"wm", "geometry", ".", std::to_string(ww) + "x" + std::to_string(wh)});
    tcl.update();
    tcl.update();
  }
  return false;
}

bool BenchWindow::size_canvas_to(int w, int h) {
  // Only to reach a canvas of exactly the benchmark's size.
  window.interp->eval({"wm", "minsize", ".", 1, 1});
  if (size_canvas(*app, w, h)) return true;
  std::cerr << "canvas did not reach " << w << "x" << h << "\n";
  return false;
}

/// Makes `image` the current image of a one-image list, as opening it would, without rendering.
void make_current(app::ImageSplitter& app, const std::string& path,
                  std::shared_ptr<const img::Image> image) {
  app::ImageRecord record;
  *record.lines = grid_lines(4, image->width(), image->height());
  bench_state(app).image_paths = {path};
  bench_state(app).current_index = 0;
  bench_state(app).images_data.clear();
  bench_state(app).images_data.emplace(path, record);
  bench_state(app).image_pixels.clear();
  bench_state(app).image_pixels[path].image = image;
  bench_state(app).original_image = image;
  bench_state(app).display_image = image;
  bench_state(app).lines = record.lines;
}

int run_gui(const std::vector<std::string>& args) {
  fs::path work = arg(args, 0);
  // Renders are short and share the cores with everything else: more runs steady the median.
  int runs = std::max(15, std::atoi(arg(args, 1).c_str()));
  BenchWindow bench_window;
  std::unique_ptr<app::ImageSplitter>& app = bench_window.app;
  tk::Interp& tcl = *bench_window.window.interp;
  if (!bench_window.size_canvas_to(770, 620)) return 1;

  const std::string path = (work / "big.jpg").string();
  auto image = std::make_shared<const img::Image>(img::open_image(path));
  make_current(*app, path, image);

  // First render: a fresh image object each time, so nothing from the last render is reused.
  std::vector<double> first, redraw;
  for (int i = 0; i < runs; ++i) {
    auto fresh = std::make_shared<const img::Image>(*image);
    bench_state(*app).original_image = fresh;
    bench_state(*app).display_image = fresh;
    auto start = Clock::now();
    app->update_canvas();
    first.push_back(ms_since(start));
    start = Clock::now();
    tcl.update_idletasks();
    redraw.push_back(ms_since(start));
  }
  put("render_first_ms", median(first));
  put("render_first_redraw_ms", median(redraw));
  put("render_display_w", app->preview_view().photo_width());
  put("render_display_h", app->preview_view().photo_height());

  put("render_again_ms", time_median(std::max(runs, 20), [&] { app->update_canvas(); }));

  // New size: the refresh binding is taken off so that the timed call is the one that
  // resamples, not a reuse of what the configure events already rendered.
  tcl.eval({"bind", ".", "<Configure>", ""});
  std::vector<double> resized;
  bool sized = true;
  for (int i = 0; i < std::max(runs, 6); ++i) {
    bool small = i % 2 == 0;
    sized = sized && size_canvas(*app, small ? 760 : 770, small ? 610 : 620);
    auto start = Clock::now();
    app->update_canvas();
    resized.push_back(ms_since(start));
  }
  put("render_new_size_ms", median(resized));
  put("render_new_size_exact", sized ? 1 : 0);
  tcl.eval({"bind", ".", "<Configure>", tk::Obj::list({"::isp::_refresh_canvas"})});

  // The whole window resize step as the user sees it: geometry, layout and every configure
  // event's refresh.
  int base_w = winfo(tcl, "width", "."), base_h = winfo(tcl, "height", ".");
  int step = 0;
  put("resize_step_ms", time_median(std::max(runs, 6), [&] {
        int d = (step++ % 2 == 0) ? -10 : 0;
        tcl.eval(
            {"wm", "geometry", ".", std::to_string(base_w + d) + "x" + std::to_string(base_h + d)});
        tcl.update();
      }));

  // The pieces of one render, called directly.
  preview::Fit fit = preview::fit_image(770, 620, image->width(), image->height());
  std::unique_ptr<img::Image> small;
  put("piece_resize_ms", time_median(runs, [&] {
        small =
            std::make_unique<img::Image>(img::resize_exact(*image, fit.display_w, fit.display_h));
      }));
  img::Rgba8 rgba;
  put("piece_rgba_ms", time_median(runs, [&] { rgba = img::to_rgba8(*small); }));
  put("piece_photo_ms", time_median(runs, [&] {
        tk::put_rgba_photo(tcl, "::bench_photo", rgba.width, rgba.height, rgba.pixels.data());
      }));

  app.reset();
  bench_window.window.interp.reset();
  return 0;
}

// ---- zoom: zoom and pan steps, the line list ---------------------------------------------

/// Zoom steps from the fit view to 1600% and back, and pan steps at several zooms, each step
/// timed with the canvas's redraw; prefix names the image in the keys.
void bench_zoom_image(app::ImageSplitter& app, tk::Interp& tcl, const std::string& prefix,
                      const std::string& path, std::shared_ptr<const img::Image> image) {
  make_current(app, path, image);
  const preview::ZoomView& view = app.preview_view().zoom();
  app.preview_view().reset_for_new_image();
  auto start = Clock::now();
  app.update_canvas();
  tcl.update_idletasks();
  put(prefix + "_fit_render_ms", ms_since(start));

  // The first step below half size makes the halved copies once.
  start = Clock::now();
  app.zoom_in();
  tcl.update_idletasks();
  put(prefix + "_first_zoom_ms", ms_since(start));

  std::vector<double> zoom_steps, pan_steps;
  auto timed = [&](std::vector<double>& into, const std::function<void()>& step) {
    auto begin = Clock::now();
    step();
    tcl.update_idletasks();
    into.push_back(ms_since(begin));
  };
  for (int round = 0; round < 2; ++round) {
    while (view.scale < preview::kMaxZoom) {
      timed(zoom_steps, [&] { app.zoom_in(); });
      // Pan steps at this zoom: a quarter window each way, as a middle-button drag does.
      app.preview_view().on_middle_press(300, 300);
      for (int i = 1; i <= 4; ++i) {
        const int x_before = view.scroll_x, y_before = view.scroll_y;
        std::vector<double> one;
        timed(one, [&] { app.preview_view().on_middle_motion(300 - 190 * i, 300 - 150 * i); });
        // Only steps that moved the view count; at the image's edge a drag moves nothing.
        if (view.scroll_x != x_before || view.scroll_y != y_before) {
          pan_steps.push_back(one.front());
        }
      }
    }
    while (!view.fitted) timed(zoom_steps, [&] { app.zoom_out(); });
    app.zoom_in();
  }
  auto p90 = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() * 9 / 10];
  };
  put(prefix + "_zoom_step_p90_ms", p90(zoom_steps));
  put(prefix + "_pan_step_p90_ms", p90(pan_steps));
  put(prefix + "_zoom_step_median_ms", median(zoom_steps));
  put(prefix + "_zoom_step_max_ms", *std::max_element(zoom_steps.begin(), zoom_steps.end()));
  put(prefix + "_pan_step_median_ms", median(pan_steps));
  put(prefix + "_pan_step_max_ms", *std::max_element(pan_steps.begin(), pan_steps.end()));
  put(prefix + "_zoom_steps", double(zoom_steps.size()));
  put(prefix + "_pan_steps", double(pan_steps.size()));
}

int run_zoom(const std::vector<std::string>& args) {
  fs::path work = arg(args, 0);
  int runs = std::max(5, std::atoi(arg(args, 1).c_str()));
  BenchWindow bench_window;
  std::unique_ptr<app::ImageSplitter>& app = bench_window.app;
  tk::Interp& tcl = *bench_window.window.interp;
  if (!bench_window.size_canvas_to(770, 620)) return 1;
  // Configure events would render between the steps; the steps alone are timed.
  tcl.eval({"bind", ".", "<Configure>", ""});

  const std::string photo = (work / "big.jpg").string();
  bench_zoom_image(*app, tcl, "zoom_6000", photo,
                   std::make_shared<const img::Image>(img::open_image(photo)));

  // A 20000 x 20000 RGB image made in memory: a pattern that no resampling can skip.
  {
    vips::VImage xy = vips::VImage::xyz(20000, 20000);
    vips::VImage r = xy.extract_band(0) % 256;
    vips::VImage g = xy.extract_band(1) % 256;
    vips::VImage b = (xy.extract_band(0) * 3 + xy.extract_band(1) * 7) % 256;
    vips::VImage huge = r.bandjoin(g).bandjoin(b).cast(VIPS_FORMAT_UCHAR).copy_memory();
    huge.remove(VIPS_META_SEQUENTIAL);
    bench_zoom_image(*app, tcl, "zoom_20000", (work / "huge.v").string(),
                     std::make_shared<const img::Image>(huge));
  }

  // The line list with 500 lines: one update as after any edit.
  {
    auto image = std::make_shared<const img::Image>(img::open_image(photo));
    // Snapping's first need on an image: its 8-bit pixels, then the uniform rows and columns.
    put("gutters_photo_6000_ms", time_median(runs, [&] {
          const img::Pixels8 pixels = img::eight_bit_pixels(*image);
          doc::find_uniform(
              {pixels.width, pixels.height, pixels.channels, pixels.stride, pixels.data});
        }));
    make_current(*app, photo, image);
    app::LineList many;
    for (int i = 0; i < 500; ++i) {
      double at = 5 + i * 7.9;
      many.push_back(i % 2 ? doc::SplitLine{at, 0, at, 4000, "#FF0000", 2}
                           : doc::SplitLine{0, at, 6000, at, "#FF0000", 2});
    }
    *bench_state(*app).lines = many;
    app->update_canvas();
    put("line_list_500_ms", time_median(std::max(runs, 20), [&] { app->refresh_line_list(); }));
    put("render_500_lines_ms", time_median(runs, [&] {
          app->update_canvas();
          tcl.update_idletasks();
        }));
  }
  app.reset();
  bench_window.window.interp.reset();
  return 0;
}

// ---- memory: decode ahead, the event loop during an export, the memory budget --------------

/// A real window with the application, and the helpers that drive it as a user would.
struct Session {
  app::MainWindow window;
  std::unique_ptr<app::ImageSplitter> app;

  Session() {
    // As the program's start does.
    platform::limit_allocator_arenas(2);
    tk::init_process("isp_bench");
    img::init("isp_bench");
    window = app::create_main_window();
    window.interp->route_background_errors();
    app = app::start_application(window);
    // No box may wait for a user.
    tcl().eval({"proc", "tk_messageBox", "args", "return ok"});
    tcl().update();
  }
  ~Session() {
    app.reset();
    window.interp.reset();
  }
  tk::Interp& tcl() { return *window.interp; }
  app::ImageSplitterState& st() { return bench_state(*app); }

  /// Runs the event loop until the work on other threads is done and taken in.
  void settle() {
    do {
      tcl().update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (app->background_work_pending());
    tcl().update();
  }
  void next() { tcl().eval({st().next_button, "invoke"}); }
};

std::vector<std::string> photos(const fs::path& folder, std::size_t count) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::directory_iterator(folder)) paths.push_back(entry.path().string());
  std::sort(paths.begin(), paths.end());
  if (paths.size() < count) throw std::runtime_error("too few photos in " + folder.string());
  paths.resize(count);
  return paths;
}

std::size_t files_under(const fs::path& folder) {
  std::size_t count = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    count += entry.is_regular_file();
  return count;
}

// Paging to the next image once its decode ahead is done: the button's command and the redraw.
void bench_page(Session& s, const std::vector<std::string>& paths) {
  // The canvas of the render figures, which PIL's decode + fit also uses.
  s.tcl().eval({"wm", "minsize", ".", 1, 1});
  if (!size_canvas(*s.app, 770, 620)) throw std::runtime_error("canvas did not reach 770x620");
  s.app->replace_image_list(paths, text::kSourceOpened);
  std::vector<double> times;
  for (std::size_t i = 0; i + 1 < paths.size(); ++i) {
    s.settle();
    auto start = Clock::now();
    s.next();
    s.tcl().update_idletasks();
    times.push_back(ms_since(start));
  }
  put("page_ahead_ms", median(times));
  put("page_ahead_max_ms", *std::max_element(times.begin(), times.end()));
  put("page_display_w", s.app->preview_view().photo_width());

  // Paging as fast as the keys go: no page waits for the decodes of the one before.
  s.app->replace_image_list(paths, text::kSourceOpened);
  s.settle();
  times.clear();
  for (std::size_t i = 0; i + 1 < paths.size() && i < 20; ++i) {
    auto start = Clock::now();
    s.next();
    s.tcl().update_idletasks();
    times.push_back(ms_since(start));
  }
  put("page_held_ms", median(times));
  put("page_held_max_ms", *std::max_element(times.begin(), times.end()));
  s.settle();

  // A jump with End to the last image of a list just opened, which nothing decoded ahead: a
  // list of its own each run, so that no run finds what an earlier one decoded.
  times.clear();
  const std::vector<std::string> all = photos(fs::path(paths.front()).parent_path(), 200);
  for (std::size_t run = 0; run < 5; ++run) {
    const std::vector<std::string> list(all.begin() + run * 30, all.begin() + run * 30 + 21);
    s.app->replace_image_list(list, text::kSourceOpened);
    s.settle();
    auto start = Clock::now();
    s.tcl().eval({"event", "generate", ".", "<KeyPress-End>"});
    s.tcl().update_idletasks();
    times.push_back(ms_since(start));
    if (s.st().current_index != 20) throw std::runtime_error("End did not reach the last image");
    s.settle();
  }
  put("page_jump_ms", median(times));
  put("page_jump_max_ms", *std::max_element(times.begin(), times.end()));
}

// The longest gap between two idle callbacks while ten photos cut 4x4 are exported.
void bench_stall(Session& s, const std::vector<std::string>& paths, const fs::path& out) {
  s.app->replace_image_list(paths, text::kSourceOpened);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) s.next();
    s.settle();
    *s.st().lines = grid_lines(4, s.st().original_image->width(), s.st().original_image->height());
  }
  fs::remove_all(out);
  fs::create_directories(out);
  s.app->set_output_dir(out.string());
  s.settle();

  Clock::time_point last = Clock::now();
  double longest = 0;
  long ticks = 0;
  s.tcl().create_command("::bench::tick", [&](const tk::Args&) -> tk::Reply {
    const Clock::time_point now = Clock::now();
    longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
    ++ticks;
    if (s.app->export_busy()) s.tcl().eval({"after", "idle", "::bench::tick"});
    return {};
  });
  auto start = Clock::now();
  s.tcl().eval({s.st().save_button, "invoke"});
  last = Clock::now();
  s.tcl().eval({"after", "idle", "::bench::tick"});
  while (s.app->export_busy()) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  put("stall_export10_ms", ms_since(start));
  put("stall_export10_max_gap_ms", longest);
  put("stall_export10_ticks", double(ticks));
  put("stall_export10_tiles", double(files_under(out)));
  fs::remove_all(out);
}

// Paging through every photo under a 2 GiB budget, a line on each, then exporting them all.
void bench_walk(Session& s, const std::vector<std::string>& paths, const fs::path& out) {
  constexpr std::uint64_t kBudgetMib = 2048;
  s.app->set_memory_budget(kBudgetMib << 20);
  put("walk_photos", double(paths.size()));
  put("walk_budget_mb", double(kBudgetMib));
  put("walk_rss_before_mb", status_kb("VmRSS") / 1024.0);
  reset_peak();
  auto start = Clock::now();
  s.app->replace_image_list(paths, text::kSourceOpened);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) s.next();
    s.settle();
    const double h = s.st().original_image->height();
    s.st().lines->push_back(
        {0, h / 2, double(s.st().original_image->width()), h / 2, "#FF0000", 2});
  }
  put("walk_ms", ms_since(start));
  put("walk_peak_mb", status_kb("VmHWM") / 1024.0);
  put("walk_decoded_held_mb", s.st().pixel_ledger().bytes() / (1024.0 * 1024.0));
  std::size_t kept = 0;
  for (const auto& [path, record] : s.st().images_data) kept += record.lines->size() == 1;
  put("walk_lines_kept", double(kept));

  fs::remove_all(out);
  fs::create_directories(out);
  s.app->set_output_dir(out.string());
  s.settle();
  reset_peak();
  start = Clock::now();
  s.tcl().eval({s.st().save_button, "invoke"});
  while (s.app->export_busy()) Tcl_DoOneEvent(TCL_ALL_EVENTS);
  put("walk_export_ms", ms_since(start));
  put("walk_export_peak_mb", status_kb("VmHWM") / 1024.0);
  put("walk_export_tiles", double(files_under(out)));
  const std::string done = text::format(text::kSavedAll, {{"location", out.string()}});
  put("walk_export_ok", s.app->status_text() == done ? 1 : 0);
  fs::remove_all(out);
}

// Thumbnails of a list of photos made in the background while the window stays responsive:
// the time until the last one shows and the longest turn of the event loop meanwhile; then paging
// as fast as the keys go while they come in.
void bench_thumbnails(Session& s, const std::vector<std::string>& paths) {
  s.tcl().update();
  auto start = Clock::now();
  s.app->replace_image_list(paths, text::kSourceOpened);
  put("thumbnails_open_ms", ms_since(start));
  double longest = 0;
  std::size_t turns = 0;
  while (s.app->image_list().thumbnails_pending() > 0) {
    const auto turn = Clock::now();
    if (Tcl_DoOneEvent(TCL_ALL_EVENTS | TCL_DONT_WAIT) == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    ++turns;
    longest = std::max(longest, ms_since(turn));
  }
  put("thumbnails_count", double(paths.size()));
  put("thumbnails_total_ms", ms_since(start));
  put("thumbnails_longest_turn_ms", longest);
  put("thumbnails_turns", double(turns));
  std::size_t shown = 0;
  for (const std::string& path : paths) shown += !s.app->image_list().thumbnail_of(path).empty();
  put("thumbnails_shown", double(shown));
  for (const std::string& path : paths) {
    if (s.app->image_list().thumbnail_of(path).empty())
      std::cerr << "no thumbnail: " << path << "\n";
  }
  s.settle();

  // Paging while the thumbnails of a new list are being made.
  s.app->replace_image_list(paths, text::kSourceOpened);
  std::vector<double> times;
  for (int i = 0; i < 20; ++i) {
    const auto page = Clock::now();
    s.next();
    s.tcl().update_idletasks();
    times.push_back(ms_since(page));
    s.tcl().update();
  }
  put("thumbnails_page_held_ms", median(times));
  put("thumbnails_page_held_max_ms", *std::max_element(times.begin(), times.end()));
  s.settle();
}

int run_memory(const std::vector<std::string>& args) {
  const fs::path work = arg(args, 0);
  const std::string section = arg(args, 1);
  const fs::path many = arg(args, 2);
  Session s;
  put("cores", std::thread::hardware_concurrency());
  if (section == "page") {
    bench_page(s, photos(many, 21));
  } else if (section == "stall") {
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i)
      ten.push_back((work / ("ten_" + std::to_string(i) + ".jpg")).string());
    bench_stall(s, ten, work / "out-ours-stall");
  } else if (section == "walk") {
    const int count = args.size() > 3 ? std::atoi(args[3].c_str()) : 200;
    bench_walk(s, photos(many, static_cast<std::size_t>(std::max(count, 2))),
               work / "out-ours-walk");
  } else if (section == "thumbnails") {
    bench_thumbnails(s, photos(many, 1000));
  } else {
    std::cerr << "unknown section " << section << "\n";
    return 2;
  }
  return 0;
}

// ---- startup: exec to first mapped window ------------------------------------------------

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }

bool title_matches(Display* display, Window w, const std::string& title) {
  Atom net_wm_name = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string name;
  if (XGetWindowProperty(display, w, net_wm_name, 0, 4096, False, utf8, &type, &format, &count,
                         &after, &data) == Success &&
      data != nullptr) {
    name.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  if (name.empty()) {
    char* plain = nullptr;
    if (XFetchName(display, w, &plain) && plain != nullptr) {
      name = plain;
      XFree(plain);
    }
  }
  return name.find(title) != std::string::npos;
}

/// Starts the command and returns the ms until a top-level window titled `title` is mapped,
/// or -1 after 30 s; the process is then ended. With `built`, also the ms until that window
/// carries an icon, which the program gives it once its widgets are made (-1 when never).
double time_to_map(Display* display, const std::string& title,
                   const std::vector<std::string>& command, double* built = nullptr) {
  Window root = DefaultRootWindow(display);
  XSelectInput(display, root, SubstructureNotifyMask);
  XSync(display, True);
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  auto start = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  double result = -1;
  if (built) *built = -1;
  Window shown = 0;
  const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
  const auto has_icon = [&](Window w) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, w, icon, 0, 1, False, AnyPropertyType, &type,
                                          &format, &count, &after, &data) == Success &&
                       count > 0;
    if (data) XFree(data);
    return found;
  };
  std::set<Window> mapped;
  while ((result < 0 || (built && *built < 0)) && ms_since(start) < 30000) {
    if (XPending(display) == 0) {
      pollfd pfd{ConnectionNumber(display), POLLIN, 0};
      poll(&pfd, 1, 50);
      int status;
      if (waitpid(pid, &status, WNOHANG) == pid) {
        std::cerr << command[0] << " ended before it mapped a window\n";
        pid = -1;
        break;
      }
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify && !event.xcreatewindow.override_redirect) {
      // The title may be set after the map; hear about it when it is.
      XSelectInput(display, event.xcreatewindow.window, PropertyChangeMask);
    } else if (event.type == MapNotify && event.xmap.event == root &&
               !event.xmap.override_redirect) {
      mapped.insert(event.xmap.window);
      if (result < 0 && title_matches(display, event.xmap.window, title)) {
        result = ms_since(start);
        shown = event.xmap.window;
      }
    } else if (event.type == PropertyNotify && result < 0 && mapped.count(event.xproperty.window) &&
               title_matches(display, event.xproperty.window, title)) {
      result = ms_since(start);
      shown = event.xproperty.window;
    } else if (event.type == PropertyNotify && built && *built < 0 && shown != 0 &&
               event.xproperty.window == shown && event.xproperty.atom == icon) {
      *built = ms_since(start);
    }
    // An icon given before the map counts from the map.
    if (built && *built < 0 && shown != 0 && has_icon(shown)) *built = ms_since(start);
  }
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  XSelectInput(display, root, NoEventMask);
  XSync(display, True);
  return result;
}

int run_startup(const std::vector<std::string>& args) {
  int runs = std::atoi(arg(args, 0).c_str());
  std::string key = arg(args, 1);
  std::string title = arg(args, 2);
  const bool until_built = args.size() > 3 && args[3] == "--until-icon";
  std::vector<std::string> command(args.begin() + (until_built ? 4 : 3), args.end());
  if (command.empty()) return 2;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::cerr << "no X display\n";
    return 1;
  }
  XSetErrorHandler(ignore_x_errors);
  // One run first so that every timed run finds the files in the page cache.
  time_to_map(display, title, command);
  std::vector<double> times, built_times;
  for (int i = 0; i < runs; ++i) {
    double built = -1;
    double t = time_to_map(display, title, command, until_built ? &built : nullptr);
    if (t < 0 || (until_built && built < 0)) return 1;
    times.push_back(t);
    built_times.push_back(built);
  }
  put(key + "_ms", median(times));
  if (until_built) put(key + "_built_ms", median(built_times));
  XCloseDisplay(display);
  return 0;
}

}  // namespace

namespace {

// A grey pattern of diagonal stripes, as three 8-bit bands.
vips::VImage stripes(int width, int height) {
  vips::VImage base = vips::VImage::xyz(width, height);
  base = (base.extract_band(0) * 3 + base.extract_band(1) * 5) % 256;
  return base.bandjoin(base).bandjoin(base).cast(VIPS_FORMAT_UCHAR);
}

}  // namespace

// A thousand images in one list: the sizes read from their headers in the event loop while the
// window keeps answering, the same lines pasted onto all of them, and gutters found on a
// 6000x4000 comic-like page.
int run_many(const std::vector<std::string>& args) {
  fs::path work = fs::path(arg(args, 0)) / "many";
  int runs = std::max(3, std::atoi(arg(args, 1).c_str()));
  tk::init_process("isp_bench");
  img::init("isp_bench");
  constexpr int kImages = 1000;
  fs::create_directories(work);
  std::vector<std::string> files;
  {
    // Photos of a few sizes, most as JPEG and every fifth as PNG, made once.
    const vips::VImage base = stripes(1024, 768);
    for (int i = 0; i < kImages; ++i) {
      const bool png = i % 5 == 0;
      char name[32];
      std::snprintf(name, sizeof name, "photo_%04d.%s", i, png ? "png" : "jpg");
      fs::path file = work / name;
      if (!fs::exists(file)) {
        vips::VImage one = base.crop(0, 0, 1024 - (i % 7) * 16, 768 - (i % 5) * 16);
        if (png) {
          one.pngsave(file.c_str(), vips::VImage::option()->set("compression", 1));
        } else {
          one.jpegsave(file.c_str());
        }
      }
      files.push_back(file.string());
    }
  }

  app::MainWindow window = app::create_main_window();
  window.interp->route_background_errors();
  std::unique_ptr<app::ImageSplitter> app = app::start_application(window);
  tk::Interp& tcl = *window.interp;
  // Questions are answered yes: every paste after the first replaces lines.
  tcl.eval({"proc", "tk_messageBox", "args", "return yes"});
  tcl.update();

  // The same first image as the only one of its list, for comparison.
  put("many_first_image_alone_ms", time_median(runs, [&] {
        app->replace_image_list({files.front()}, "bench");
        while (app->image_list().header_batches_pending() > 0) tcl.update();
      }));
  std::vector<double> first_shown, first_redraw, all_read, longest_turn;
  for (int run = 0; run < runs; ++run) {
    auto start = Clock::now();
    app->replace_image_list(files, "bench");
    first_shown.push_back(ms_since(start));
    // The first round draws the window with its new list and takes in the sizes read so far;
    // each later round takes in what the header threads have read since. The window waits for
    // the longest of them.
    auto redraw = Clock::now();
    tcl.update();
    first_redraw.push_back(ms_since(redraw));
    double longest = first_redraw.back();
    while (app->image_list().header_batches_pending() > 0) {
      auto turn = Clock::now();
      tcl.update();
      longest = std::max(longest, ms_since(turn));
    }
    all_read.push_back(ms_since(start));
    longest_turn.push_back(longest);
  }
  put("many_first_image_ms", median(first_shown));
  put("many_first_redraw_ms", median(first_redraw));
  put("many_headers_1000_ms", median(all_read));
  put("many_longest_turn_ms", median(longest_turn));

  *bench_state(*app).lines = grid_lines(4, bench_state(*app).original_image->width(),
                                        bench_state(*app).original_image->height());
  app->copy_lines();
  put("many_paste_all_1000_ms", time_median(runs, [&] { app->paste_lines_to_all(); }));
  put("many_paste_all_records", static_cast<double>(bench_state(*app).images_data.size()));

  // A 6000x4000 page: textured panels between white gutters 40 pixels wide.
  const int w = 6000, h = 4000;
  vips::VImage xy = vips::VImage::xyz(w, h);
  vips::VImage x = xy.extract_band(0), y = xy.extract_band(1);
  vips::VImage texture = (x * 37 + y * 91) % 256;
  vips::VImage gutter = ((y % 1000) < 40) | ((x % 1500) < 40);
  vips::VImage page = gutter.ifthenelse(255, texture).cast(VIPS_FORMAT_UCHAR);
  page = page.bandjoin(page).bandjoin(page).copy_memory();
  const std::string page_path = (work / "page.png").string();
  make_current(*app, page_path, std::make_shared<const img::Image>(page));
  bench_state(*app).images_data.at(page_path).width = w;
  bench_state(*app).images_data.at(page_path).height = h;
  put("many_gutters_6000_ms", time_median(runs, [&] {
        bench_state(*app).image_pixels.at(page_path).gutters.reset();
        app->find_gutters();
      }));
  put("many_gutters_lines", static_cast<double>(bench_state(*app).lines->size()));
  return 0;
}

// ---- checks: the export plan window, the output check ----------------------------------------

int run_checks(const std::vector<std::string>& args) {
  fs::path work = fs::path(arg(args, 0)) / "checks";
  int runs = std::max(3, std::atoi(arg(args, 1).c_str()));
  tk::init_process("isp_bench");
  img::init("isp_bench");
  constexpr int kImages = 1000;
  fs::create_directories(work);
  std::vector<std::string> files;
  {
    const vips::VImage base = stripes(320, 240);
    for (int i = 0; i < kImages; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "page_%04d.png", i);
      fs::path file = work / name;
      if (!fs::exists(file))
        base.pngsave(file.c_str(), vips::VImage::option()->set("compression", 1));
      files.push_back(file.string());
    }
  }
  app::MainWindow window = app::create_main_window();
  window.interp->route_background_errors();
  std::unique_ptr<app::ImageSplitter> app = app::start_application(window);
  tk::Interp& tcl = *window.interp;
  tcl.eval({"proc", "tk_messageBox", "args", "return ok"});
  tcl.update();

  auto open_with_lines = [&](const std::vector<std::string>& list) {
    app->replace_image_list(list, "bench");
    while (app->image_list().header_batches_pending() > 0) tcl.update();
    *bench_state(*app).lines = grid_lines(4, bench_state(*app).original_image->width(),
                                          bench_state(*app).original_image->height());
    app->copy_lines();
    app->paste_lines_to_all();
    tcl.update();
  };

  open_with_lines(files);
  std::uint64_t decodes = store::decodes_begun();
  put("checks_preview_1000_ms", time_median(runs, [&] {
        app->export_controller().open_export_preview();
        tcl.update_idletasks();
      }));
  put("checks_preview_decodes", static_cast<double>(store::decodes_begun() - decodes));
  put("checks_preview_rows",
      static_cast<double>(
          tk::split_list(tcl.eval({".export_preview.tree", "children", ""})).size()));
  tcl.eval({"destroy", ".export_preview"});

  open_with_lines(std::vector<std::string>(files.begin(), files.begin() + 200));
  const fs::path blocker = work / "not_a_folder";
  { std::ofstream(blocker) << "a file"; }
  app->set_output_dir(blocker.string());
  decodes = store::decodes_begun();
  put("checks_output_file_200_ms", time_median(runs, [&] { app->save_all_split_images(); }));
  put("checks_output_file_decodes", static_cast<double>(store::decodes_begun() - decodes));
  return 0;
}

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << "usage: isp_bench core|export|png|huge|gui|zoom|startup|memory ...\n";
    return 2;
  }
  std::string mode = args.front();
  args.erase(args.begin());
  try {
    if (mode == "core") return run_core(args);
    if (mode == "export") return run_export(args);
    if (mode == "png") return run_png(args);
    if (mode == "huge") return run_huge(args);
    if (mode == "gui") return run_gui(args);
    if (mode == "zoom") return run_zoom(args);
    if (mode == "startup") return run_startup(args);
    if (mode == "many") return run_many(args);
    if (mode == "checks") return run_checks(args);
    if (mode == "memory") return run_memory(args);
    if (mode == "batch") return run_batch_command(args);
  } catch (const std::exception& e) {
    std::cerr << "isp_bench " << mode << ": " << e.what() << "\n";
    return 1;
  }
  std::cerr << "unknown mode " << mode << "\n";
  return 2;
}
