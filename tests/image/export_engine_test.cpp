#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>

#include "document/grid.h"
#include "export/engine.h"
#include "export/naming.h"
#include "image/header.h"
#include "image/image.h"
#include "image/row_gate.h"
#include "support/files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using doc::SplitLine;
using exporting::ExportOptions;
using exporting::ExportResult;
using testing_support::listing;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

// An image with lines, as the window hands it to an export.
struct ExportJob {
  std::string image_path;
  std::shared_ptr<const img::Image> image;
  std::vector<SplitLine> lines;
  std::function<std::shared_ptr<const img::Image>()> load = nullptr;
};

// Plans the jobs (sizes of images not in memory from their headers) and runs the plan.
ExportResult export_jobs(const std::vector<ExportJob>& jobs, const std::string& output_dir,
                         const ExportOptions& options = {},
                         const exporting::ExportSettings& tiles = {}) {
  std::vector<exporting::PlanSource> sources;
  std::vector<exporting::ImagePixels> pixels;
  for (const ExportJob& job : jobs) {
    exporting::PlanSource source{job.image_path, job.lines, std::nullopt};
    if (job.image) source.size = exporting::ImageSize{job.image->width(), job.image->height()};
    sources.push_back(std::move(source));
    if (!job.lines.empty()) pixels.push_back({job.image, job.load});
  }
  const exporting::ExportPlan plan = exporting::plan_export(
      sources, {output_dir, base::native_path_style(), tiles}, [](const std::string& path) {
        const img::HeaderSize size = img::read_header(path);
        return exporting::ImageSize{size.width, size.height};
      });
  return exporting::export_tiles(plan, std::move(pixels), options);
}

SplitLine horizontal(double y, int width) { return {0, y, double(width), y, "#FF0000", 2}; }
ExportOptions with_workers(unsigned workers) {
  ExportOptions options;
  options.workers = workers;
  return options;
}

// The failures as "{file name}: {reason}", in order.
std::vector<std::string> failures(const ExportResult& result) {
  std::vector<std::string> out;
  for (const auto& f : result.failures) out.push_back(f.file_name + ": " + f.reason);
  return out;
}

// The failures as "{file name} {written}/{total}", in order.
std::vector<std::string> counts(const ExportResult& result) {
  std::vector<std::string> out;
  for (const auto& f : result.failures) {
    out.push_back(f.file_name + " " + std::to_string(f.written) + "/" + std::to_string(f.total));
  }
  return out;
}

SplitLine vertical(double x, int height) { return {x, 0, x, double(height), "#FF0000", 2}; }

// A deterministic pattern that differs from pixel to pixel, so a tile taken from the wrong place
// or shifted by one shows.
vips::VImage pattern(int width, int height, int bands) {
  vips::VImage xy = vips::VImage::xyz(width, height);
  vips::VImage x = xy[0];
  vips::VImage y = xy[1];
  std::vector<vips::VImage> planes = {(x * 7 + y * 3) % 256, (x * 11 + y * 29 + 5) % 256,
                                      (x * y + 17) % 256, (x + y * 13) % 256};
  planes.resize(bands);
  return vips::VImage::bandjoin(planes).cast(VIPS_FORMAT_UCHAR);
}

std::vector<unsigned char> pixels(const vips::VImage& image) {
  std::size_t size = 0;
  void* data = image.write_to_memory(&size);
  std::vector<unsigned char> out(static_cast<unsigned char*>(data),
                                 static_cast<unsigned char*>(data) + size);
  g_free(data);
  return out;
}

// Every regular file under a folder, by relative path, with its bytes.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      files[fs::relative(entry.path(), root).string()] = read_bytes(entry.path());
    }
  }
  return files;
}

class ExportEngine : public ::testing::Test {
 protected:
  void SetUp() override { img::init(); }

  /// Writes a pattern image in the given format and returns the job for it, decoded as the
  /// program decodes it.
  ExportJob job(const std::string& path, int width, int height, std::vector<SplitLine> lines,
                int bands = 3, const char* format = "png") {
    fs::create_directories(fs::path(path).parent_path());
    const vips::VImage source = pattern(width, height, bands);
    if (std::string(format) == "jpg") {
      source.jpegsave(path.c_str());
    } else {
      source.pngsave(path.c_str());
    }
    return {path, std::make_shared<const img::Image>(img::open_image(path)), std::move(lines)};
  }

  /// Each tile of the job's grid is in the folder with exactly the pixels of that crop.
  void expect_tiles(const ExportJob& job, const fs::path& folder, const std::string& stem) {
    std::vector<std::string> expected;
    for (const doc::Cell& cell :
         doc::grid_cells(job.lines, job.image->width(), job.image->height())) {
      const std::string name = exporting::tile_file_name(stem, cell.row, cell.column);
      expected.push_back(name);
      SCOPED_TRACE(name);
      const vips::VImage tile = vips::VImage::new_from_file((folder / name).c_str());
      const vips::VImage crop = job.image->vips().extract_area(int(cell.x), int(cell.y),
                                                               int(cell.width), int(cell.height));
      ASSERT_EQ(tile.width(), crop.width());
      ASSERT_EQ(tile.height(), crop.height());
      ASSERT_EQ(tile.bands(), crop.bands());
      EXPECT_TRUE(pixels(tile) == pixels(crop));
    }
    std::sort(expected.begin(), expected.end());
    // Nothing else, temporary files included.
    EXPECT_EQ(listing(folder), expected);
  }

  TempDir dir;
};

TEST_F(ExportEngine, TilesHoldTheCropsOfTheDecodedImage) {
  // Odd sizes, halves on both axes, a coincident pair (an empty row, skipped) and alpha.
  const std::vector<ExportJob> jobs = {
      job(dir / "src/scan.png", 37, 23,
          {horizontal(10.5, 37), vertical(12.5, 23), horizontal(10.5, 37), vertical(30.2, 23)}),
      job(dir / "src/holiday.final.png", 20, 9, {vertical(9.5, 9)}, 4),
  };
  for (unsigned workers : {1u, 8u}) {
    SCOPED_TRACE(workers);
    const ExportResult result = export_jobs(jobs, "", with_workers(workers));
    EXPECT_EQ(result.tile_total, 6 + 2);
    EXPECT_TRUE(result.failures.empty());
    expect_tiles(jobs[0], dir.path() / "src/split_results_scan", "scan");
    expect_tiles(jobs[1], dir.path() / "src/split_results_holiday.final", "holiday.final");
  }
}

TEST_F(ExportEngine, AFailingImageGetsOneErrorLineAndTheNextIsStillWritten) {
  const std::vector<ExportJob> jobs = {
      job(dir / "a.png", 10, 10, {horizontal(5, 10)}),
      job(dir / "b.png", 10, 10, {vertical(5, 10)}),
  };
  // The custom folder is made with its missing parents.
  const fs::path out = dir.path() / "out/new/deep";
  fs::create_directories(out);
  write_bytes(out / "split_results_a", "a file, not a folder");
  for (unsigned workers : {1u, 8u}) {
    SCOPED_TRACE(workers);
    std::vector<std::pair<int, int>> progress;
    ExportOptions options;
    options.workers = workers;
    options.progress = [&](int done, int total) { progress.emplace_back(done, total); };
    const ExportResult result = export_jobs(jobs, out.string(), options);
    EXPECT_EQ(result.tile_total, 2);
    EXPECT_EQ(failures(result), std::vector<std::string>{"a.png: File exists"});
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
    expect_tiles(jobs[1], out / "split_results_b", "b");
  }
  // A file standing where a parent folder would go.
  const ExportResult result = export_jobs({jobs[1]}, (dir.path() / "a.png/sub").string());
  EXPECT_EQ(failures(result), std::vector<std::string>{"b.png: Not a directory"});
  EXPECT_EQ(result.tile_total, 0);
}

TEST_F(ExportEngine, ImagesOfOneStemKeepTheirOwnTiles) {
  const std::vector<ExportJob> jobs = {
      job(dir / "photo.png", 12, 8, {horizontal(4, 12)}),
      job(dir / "photo.jpg", 16, 16, {vertical(8, 16), horizontal(8, 16)}, 3, "jpg"),
  };
  // A second run replaces the tiles of the first in the same two folders.
  for (int run = 0; run < 2; ++run) {
    const ExportResult result = export_jobs(jobs, "", with_workers(4));
    EXPECT_EQ(result.tile_total, 2 + 4);
    EXPECT_TRUE(result.failures.empty());
  }
  expect_tiles(jobs[0], dir.path() / "split_results_photo", "photo");
  expect_tiles(jobs[1], dir.path() / "split_results_photo_2", "photo");
  EXPECT_FALSE(fs::exists(dir.path() / "split_results_photo_3"));
}

TEST_F(ExportEngine, ALinkAtATilePathIsReplacedNotWrittenThrough) {
  const ExportJob one = job(dir / "s.png", 8, 8, {horizontal(4, 8)});
  const fs::path folder = dir.path() / "split_results_s";
  fs::create_directories(folder);
  write_bytes(dir.path() / "victim.txt", "keep me");
  fs::create_symlink(dir.path() / "victim.txt", folder / "s_split_0_0.png");
  const ExportResult result = export_jobs({one}, "", with_workers(1));
  EXPECT_EQ(result.tile_total, 2);
  EXPECT_FALSE(fs::is_symlink(folder / "s_split_0_0.png"));
  EXPECT_EQ(read_bytes(dir.path() / "victim.txt"), "keep me");
  expect_tiles(one, folder, "s");
}

// Lowers the soft file-size limit for one scope; the soft limit may always be raised back.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    active_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
  }
  ~FileSizeLimit() {
    if (active_) setrlimit(RLIMIT_FSIZE, &saved_);
  }
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  bool active_ = false;
};

TEST_F(ExportEngine, AFailedWriteKeepsTheOldTileAndLeavesNoTemporaryFile) {
  // Any PNG of the 64 x 32 tile is far larger than the limit; the old tile is a few bytes.
  const ExportJob big = job(dir / "n.png", 64, 64, {horizontal(32, 64)});
  const fs::path folder = dir.path() / "split_results_n";
  fs::create_directories(folder);
  write_bytes(folder / "n_split_0_0.png", "old tile");
  exporting::prepare_process();
  for (unsigned workers : {1u, 8u}) {
    SCOPED_TRACE(workers);
    ExportResult result;
    {
      FileSizeLimit limit(100);
      if (!limit.active()) GTEST_SKIP() << "cannot lower the file-size limit here";
      result = export_jobs({big}, "", with_workers(workers));
    }
    EXPECT_EQ(result.tile_total, 0);
    EXPECT_EQ(failures(result), std::vector<std::string>{"n.png: File too large"});
    EXPECT_EQ(read_bytes(folder / "n_split_0_0.png"), "old tile");
    EXPECT_EQ(listing(folder), std::vector<std::string>{"n_split_0_0.png"});
  }
}

TEST_F(ExportEngine, TemporaryTilesOfAKilledExportGoWithTheNextExport) {
  const ExportJob source = job(dir / "k.png", 20, 20, {horizontal(10, 20)});
  const fs::path folder = dir.path() / "split_results_k";
  for (unsigned workers : {1u, 8u}) {
    SCOPED_TRACE(workers);
    fs::create_directories(folder);
    // What an export killed while encoding leaves, beside files of the user's and a name this
    // image's grid does not have.
    write_bytes(folder / ".k_split_0_0.png.tmp-Ab3xY9", "half a tile");
    write_bytes(folder / ".k_split_1_0.png.tmp-000000", "");
    write_bytes(folder / ".k_split_9_9.png.tmp-000000", "");
    write_bytes(folder / ".notes.tmp-AbC123", "the user's");
    write_bytes(folder / "keep.tmp-Ab3xY9", "the user's");
    const ExportResult result = export_jobs({source}, "", with_workers(workers));
    EXPECT_EQ(result.tile_total, 2);
    EXPECT_EQ(listing(folder),
              (std::vector<std::string>{".k_split_9_9.png.tmp-000000", ".notes.tmp-AbC123",
                                        "k_split_0_0.png", "k_split_1_0.png", "keep.tmp-Ab3xY9"}));
    fs::remove_all(folder);
  }
  // A result folder that is a link into a folder of the user's: the tiles go through it, as to
  // any folder, but nothing of the user's goes.
  const fs::path user = dir.path() / "user";
  fs::create_directories(user);
  write_bytes(user / ".k_split_0_0.png.tmp-Ab3xY9", "the user's");
  fs::create_directory_symlink(user, folder);
  const ExportResult result = export_jobs({source}, "", with_workers(1));
  EXPECT_EQ(result.tile_total, 2);
  EXPECT_EQ(listing(user), (std::vector<std::string>{".k_split_0_0.png.tmp-Ab3xY9",
                                                     "k_split_0_0.png", "k_split_1_0.png"}));
}

TEST_F(ExportEngine, ManyWorkersWriteExactlyWhatOneWorkerWrites) {
  // Several images with many tiles; one whose folder is blocked; one whose box leaves the image
  // at tile 0_1 while later tiles are in flight; one whose tile 3_1 cannot be renamed after its
  // later tiles were encoded; a stem collision. A failed image's later tiles must not appear.
  struct Source {
    std::string name;
    int width, height;
    std::vector<SplitLine> lines;
  };
  std::vector<Source> sources = {
      {"p/one.png", 60, 40, {}},
      {"p/blocked.png", 30, 30, {horizontal(10, 30)}},
      {"p/beyond.png", 30, 30, {vertical(10, 30), vertical(35, 30), horizontal(15, 30)}},
      {"q/one.png", 50, 50, {}},
      {"p/one.jpg", 40, 40, {vertical(20.5, 40)}},
      {"p/late.png", 40, 60, {}},
  };
  for (int k = 1; k < 6; ++k) sources[0].lines.push_back(vertical(k * 10 - 0.5, 40));
  for (int k = 1; k < 4; ++k) sources[0].lines.push_back(horizontal(k * 10 + 0.5, 60));
  for (int k = 1; k < 7; ++k) sources[3].lines.push_back(horizontal(k * 7, 50));
  for (int k = 1; k < 4; ++k) sources[5].lines.push_back(vertical(k * 10, 60));
  for (int k = 1; k < 6; ++k) sources[5].lines.push_back(horizontal(k * 10, 40));

  auto run = [&](const fs::path& root, unsigned workers, std::vector<std::thread::id>* threads) {
    std::vector<ExportJob> jobs;
    for (const Source& s : sources) {
      jobs.push_back(job((root / s.name).string(), s.width, s.height, s.lines));
    }
    fs::create_directories(root / "out");
    write_bytes(root / "out/split_results_blocked", "in the way");
    // late.png fails at tile 3_1 in its grid of 6 x 4, long after its later tiles were encoded.
    fs::create_directories(root / "out/split_results_late/late_split_3_1.png");
    ExportOptions options;
    options.workers = workers;
    options.progress = [threads](int, int) { threads->push_back(std::this_thread::get_id()); };
    return export_jobs(jobs, (root / "out").string(), options);
  };

  TempDir single;
  std::vector<std::thread::id> threads;
  const ExportResult expected = run(single.path(), 1, &threads);
  const auto expected_files = tree(single.path() / "out");
  EXPECT_EQ(expected.tile_total, 24 + 7 + 2);
  const std::vector<std::string> expected_failures = failures(expected);
  ASSERT_EQ(expected_failures.size(), 3u);
  EXPECT_EQ(expected_failures[0], "blocked.png: File exists");
  EXPECT_EQ(expected_failures[2], "late.png: Is a directory");
  // late.png has 6 x 4 tiles and fails at the 14th; beyond.png keeps 2 of its 3 x 2 cells (the
  // third column is empty) and fails at the second.
  EXPECT_EQ(counts(expected),
            (std::vector<std::string>{"blocked.png 0/2", "beyond.png 1/4", "late.png 13/24"}));
  EXPECT_TRUE(expected_files.count("split_results_late/late_split_3_0.png"));
  EXPECT_FALSE(expected_files.count("split_results_late/late_split_3_2.png"));
  EXPECT_TRUE(expected_files.count("split_results_beyond/beyond_split_0_0.png"));
  EXPECT_FALSE(expected_files.count("split_results_beyond/beyond_split_1_0.png"));
  EXPECT_TRUE(expected_files.count("split_results_one_2/one_split_6_0.png"));
  EXPECT_TRUE(expected_files.count("split_results_one_3/one_split_0_1.png"));

  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    TempDir parallel;
    threads.clear();
    const ExportResult result = run(parallel.path(), 8, &threads);
    EXPECT_EQ(result.tile_total, expected.tile_total);
    EXPECT_EQ(failures(result), expected_failures);
    EXPECT_EQ(counts(result), counts(expected));
    EXPECT_TRUE(tree(parallel.path() / "out") == expected_files);
    EXPECT_EQ(threads, std::vector<std::thread::id>(sources.size(), std::this_thread::get_id()));
  }
}

// A tile's parts depend on the tile alone, so that every number of workers writes the same files,
// whether the parts of the tiles go over the pool one tile at a time or beside the other tiles.
TEST_F(ExportEngine, TheWorkersDoNotChangeTheFiles) {
  const std::vector<std::pair<const char*, std::vector<SplitLine>>> grids = {
      {"two", {vertical(300, 600)}},
      {"five", {vertical(100, 600), vertical(200, 600), vertical(300, 600), vertical(400, 600)}},
      {"sixteen",
       {vertical(160, 600), vertical(320, 600), vertical(480, 600), horizontal(150, 640),
        horizontal(300, 640), horizontal(450, 640)}},
  };
  std::map<unsigned, std::map<std::string, std::string>> written;
  for (unsigned workers : {1u, 3u, 8u, 24u}) {
    SCOPED_TRACE(workers);
    TempDir out;
    std::vector<ExportJob> jobs;
    for (const auto& [name, lines] : grids) {
      jobs.push_back(job((dir.path() / (std::string(name) + ".png")).string(), 640, 600, lines));
    }
    const ExportResult result = export_jobs(jobs, out.path().string(), with_workers(workers));
    ASSERT_TRUE(result.failures.empty());
    written[workers] = tree(out.path());
    EXPECT_TRUE(written[workers] == written[1u]);
    expect_tiles(jobs[1], out.path() / "split_results_five", "five");
  }
  // The 300x600 tiles of the grid of two are compressed in parts, a data chunk each.
  const std::string half = written[1u].at("split_results_two/two_split_0_0.png");
  EXPECT_NE(half.find("IDAT", half.find("IDAT") + 4), std::string::npos);
  const std::string small = written[1u].at("split_results_sixteen/sixteen_split_0_0.png");
  EXPECT_EQ(small.find("IDAT", small.find("IDAT") + 4), std::string::npos);
}

// A tmpfs of a few pages mounted on a folder for one scope, where the system allows it.
class SmallDisk {
 public:
  SmallDisk(const fs::path& folder, const char* size) : folder_(folder) {
    fs::create_directories(folder);
    const std::string options = std::string("size=") + size;
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

TEST_F(ExportEngine, AFullDiskStopsManyWorkersWhereItStopsOne) {
  // Tiles of noise do not compress: a few of them fill the disk. Tiles encoded ahead of their
  // turn take space that a one-worker run still has, yet must not make a tile fail that would
  // have fitted there.
  auto band = [] {
    return vips::VImage::gaussnoise(128, 256,
                                    vips::VImage::option()->set("mean", 128)->set("sigma", 80));
  };
  const vips::VImage noise =
      vips::VImage::bandjoin({band(), band(), band()}).cast(VIPS_FORMAT_UCHAR);
  const std::string noise_path = dir / "src/noisy.png";
  fs::create_directories(dir.path() / "src");
  noise.pngsave(noise_path.c_str());
  std::vector<SplitLine> grid = {vertical(64, 256)};
  for (int k = 1; k < 4; ++k) grid.push_back(horizontal(k * 64, 128));
  std::vector<SplitLine> small_grid;
  for (int k = 1; k < 5; ++k) small_grid.push_back(vertical(k * 2, 10));
  const std::vector<ExportJob> jobs = {
      job(dir / "src/first.png", 10, 10, {vertical(5, 10)}),
      {noise_path, std::make_shared<const img::Image>(img::open_image(noise_path)), grid},
      job(dir / "src/last.png", 10, 10, small_grid),
  };

  auto run = [&](unsigned workers, std::map<std::string, std::string>& files) {
    const fs::path out = dir.path() / ("out" + std::to_string(workers));
    SmallDisk disk(out, "112k");
    if (!disk.mounted()) return std::optional<ExportResult>();
    ExportResult result = export_jobs(jobs, out.string(), with_workers(workers));
    files = tree(out);
    return std::optional<ExportResult>(result);
  };
  std::map<std::string, std::string> expected_files;
  const std::optional<ExportResult> expected = run(1, expected_files);
  if (!expected) GTEST_SKIP() << "cannot mount a small tmpfs here";
  // The disk filled up inside the noisy image, after some of its tiles.
  ASSERT_FALSE(expected->failures.empty());
  EXPECT_EQ(expected->failures[0].file_name, "noisy.png");
  EXPECT_EQ(expected->failures[0].reason, "No space left on device");
  EXPECT_TRUE(expected_files.count("split_results_first/first_split_0_1.png"));
  EXPECT_TRUE(expected_files.count("split_results_noisy/noisy_split_1_1.png"));
  EXPECT_FALSE(expected_files.count("split_results_noisy/noisy_split_3_1.png"));
  // The failure tells how many of the image's 4 x 2 tiles are on disk, each whole and exact.
  const exporting::ExportFailure& full = expected->failures[0];
  EXPECT_EQ(full.total, 8);
  EXPECT_GT(full.written, 0);
  const std::vector<doc::Cell> cells = doc::grid_cells(grid, 128, 256);
  ExportJob noisy = jobs[1];
  for (int i = 0; i < full.written; ++i) {
    const std::string name = exporting::tile_file_name("noisy", cells[i].row, cells[i].column);
    SCOPED_TRACE(name);
    const std::string bytes = expected_files.at("split_results_noisy/" + name);
    const vips::VImage tile = vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    EXPECT_TRUE(pixels(tile) ==
                pixels(noisy.image->vips().extract_area(
                    int(cells[i].x), int(cells[i].y), int(cells[i].width), int(cells[i].height))));
  }
  EXPECT_EQ(expected_files.count("split_results_noisy/" +
                                 exporting::tile_file_name("noisy", cells[full.written].row,
                                                           cells[full.written].column)),
            0u);

  // With 2 workers the noisy image's tiles go in batches of 4, the next queued behind the one
  // that fails.
  for (const unsigned workers : {8u, 8u, 8u, 2u, 2u}) {
    SCOPED_TRACE(workers);
    std::map<std::string, std::string> files;
    const std::optional<ExportResult> result = run(workers, files);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->tile_total, expected->tile_total);
    EXPECT_EQ(failures(*result), failures(*expected));
    EXPECT_EQ(counts(*result), counts(*expected));
    EXPECT_EQ(files.size(), expected_files.size());
    EXPECT_TRUE(files == expected_files);
  }
}

TEST_F(ExportEngine, ImagesNotInMemoryAreLoadedInTheirTurnAndTheirLoadFailuresFailThemAlone) {
  ExportJob first = job(dir / "a.png", 40, 30, {horizontal(10, 40)});
  ExportJob released = job(dir / "b.png", 40, 30, {vertical(20, 30)});
  ExportJob changed = job(dir / "c.png", 40, 30, {vertical(20, 30)});
  int loads = 0;
  const std::shared_ptr<const img::Image> pixels_of_b = released.image;
  released.image.reset();
  released.load = [&] {
    ++loads;
    return pixels_of_b;
  };
  changed.image.reset();
  changed.load = []() -> std::shared_ptr<const img::Image> {
    throw exporting::LoadError("gone", base::FailureCause::changed_on_disk);
  };
  const ExportResult result = export_jobs({first, released, changed}, "", with_workers(4));
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(result.tile_total, 4);
  EXPECT_EQ(result.tiles_written, 4);
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(result.jobs_done, 3u);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].job, 2u);
  EXPECT_EQ(result.failures[0].cause, base::FailureCause::changed_on_disk);
  EXPECT_EQ(result.failures[0].access, base::FileAccess::read);
  released.image = pixels_of_b;
  expect_tiles(released, dir / "split_results_b", "b");
}

TEST_F(ExportEngine, CancelBetweenImagesWritesNothingMoreAndSaysWhereItStopped) {
  std::atomic<bool> cancel{false};
  ExportJob a = job(dir / "a.png", 40, 30, {horizontal(10, 40)});
  ExportJob b = job(dir / "b.png", 40, 30, {horizontal(10, 40)});
  ExportJob c = job(dir / "c.png", 40, 30, {horizontal(10, 40)});
  // Cancelled while b's pixels are fetched, once a's tiles are written (b may be decoded ahead
  // while a is encoded): b starts no tile.
  std::atomic<int> tiles{0};
  b.load = [&cancel, &tiles, image = b.image] {
    for (int i = 0; i < 10000 && tiles.load() < 2; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    cancel = true;
    return image;
  };
  b.image.reset();
  for (unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    cancel = false;
    tiles = 0;
    std::vector<int> progress;
    ExportOptions options = with_workers(workers);
    options.cancel = &cancel;
    options.tile_written = [&tiles] { ++tiles; };
    options.progress = [&progress](int done, int) { progress.push_back(done); };
    const ExportResult result = export_jobs({a, b, c}, "", options);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.jobs_done, 1u);
    EXPECT_EQ(result.tile_total, 2);
    EXPECT_EQ(result.tiles_written, 2);
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(progress, std::vector<int>{1});
    EXPECT_TRUE(listing(dir / "split_results_b").empty());
    EXPECT_FALSE(fs::exists(dir / "split_results_c"));
  }
}

TEST_F(ExportEngine, CancelWithinAnImageKeepsTheWholeTilesBeforeItAndNothingElse) {
  std::vector<SplitLine> lines;
  for (int i = 1; i < 8; ++i) {
    lines.push_back(horizontal(i * 100, 1600));
    lines.push_back(vertical(i * 200, 800));
  }
  const ExportJob big = job(dir / "big.png", 1600, 800, lines);
  const std::vector<doc::Cell> cells = doc::grid_cells(lines, 1600, 800);
  const fs::path folder = dir / "split_results_big";
  std::atomic<bool> cancel{false};
  // Cancels as soon as the first tile is on disk, from another thread, as the window does.
  std::thread watcher([&] {
    for (int i = 0; i < 20000 && !cancel; ++i) {
      if (fs::exists(folder / exporting::tile_file_name("big", 0, 0))) cancel = true;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    cancel = true;
  });
  ExportOptions options = with_workers(4);
  options.cancel = &cancel;
  const ExportResult result = export_jobs({big}, "", options);
  watcher.join();

  // What is on disk is the grid's first tiles in order, each whole, and no temporary file.
  const std::vector<std::string> on_disk = listing(folder);
  EXPECT_EQ(on_disk.size(), std::size_t(result.tiles_written));
  std::vector<std::string> expected;
  for (int i = 0; i < result.tiles_written; ++i) {
    expected.push_back(exporting::tile_file_name("big", cells[i].row, cells[i].column));
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(on_disk, expected);
  for (int i = 0; i < result.tiles_written; ++i) {
    const vips::VImage tile = vips::VImage::new_from_file(
        (folder / exporting::tile_file_name("big", cells[i].row, cells[i].column)).c_str());
    EXPECT_TRUE(pixels(tile) ==
                pixels(big.image->vips().extract_area(int(cells[i].x), int(cells[i].y),
                                                      int(cells[i].width), int(cells[i].height))));
  }
  if (result.cancelled) {
    EXPECT_LT(result.tiles_written, 64);
    EXPECT_EQ(result.tile_total, 0) << "an image cut short does not count as written";
    EXPECT_EQ(result.jobs_done, 0u);
    ASSERT_TRUE(result.cut_short);
    EXPECT_EQ(result.cut_short->job, 0u);
    EXPECT_EQ(result.cut_short->written, result.tiles_written);
    EXPECT_EQ(result.cut_short->total, 64);
  } else {
    EXPECT_EQ(result.tiles_written, 64) << "finished before the cancel was seen";
  }
}

TEST_F(ExportEngine, ACancelWhileTheNextImagesTilesAreEncodedAheadLeavesOnlyWholeTiles) {
  // Grids of eight whole tiles for four workers: the next image's tiles start beside the last
  // ones of the image before, and those under way when the cancel comes are still written.
  std::vector<SplitLine> lines = {vertical(100, 200)};
  for (int k = 1; k < 4; ++k) lines.push_back(horizontal(k * 40, 200));
  const std::vector<doc::Cell> cells = doc::grid_cells(lines, 200, 160);
  std::vector<ExportJob> jobs;
  const std::vector<std::string> names = {"a", "b", "c"};
  for (const std::string& name : names) jobs.push_back(job(dir / (name + ".png"), 200, 160, lines));
  for (int stop_after : {1, 8, 9}) {
    SCOPED_TRACE(stop_after);
    const fs::path out = dir / ("out" + std::to_string(stop_after));
    std::atomic<bool> cancel{false};
    std::atomic<int> tiles{0};
    ExportOptions options = with_workers(4);
    options.cancel = &cancel;
    options.tile_written = [&] {
      if (++tiles == stop_after) cancel = true;
    };
    const ExportResult result = export_jobs(jobs, out.string(), options);
    EXPECT_EQ(result.tile_total, 8 * int(result.jobs_done));
    int on_disk = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      SCOPED_TRACE(names[i]);
      // The images done have all their tiles, the one cut short its first ones in grid order,
      // each whole; the images after it none.
      int want = i < result.jobs_done ? 8 : 0;
      if (result.cut_short && result.cut_short->job == i) want = result.cut_short->written;
      const fs::path folder = out / ("split_results_" + names[i]);
      const std::vector<std::string> found =
          fs::exists(folder) ? listing(folder) : std::vector<std::string>{};
      ASSERT_EQ(int(found.size()), want);
      on_disk += want;
      for (int t = 0; t < want; ++t) {
        const std::string name = exporting::tile_file_name(names[i], cells[t].row, cells[t].column);
        ASSERT_TRUE(fs::exists(folder / name)) << name;
        const vips::VImage tile = vips::VImage::new_from_file((folder / name).c_str());
        EXPECT_TRUE(pixels(tile) == pixels(jobs[i].image->vips().extract_area(
                                        int(cells[t].x), int(cells[t].y), int(cells[t].width),
                                        int(cells[t].height))));
      }
    }
    EXPECT_EQ(result.tiles_written, on_disk);
    EXPECT_EQ(result.cancelled, result.jobs_done < jobs.size());
    if (stop_after == 1) {
      EXPECT_LT(result.jobs_done, jobs.size()) << "a stopped early";
    }
  }
}

TEST_F(ExportEngine, OldTilesGoOnlyWhenAskedAndOnlyAfterTheNewOnesAndOnlyRegularFiles) {
  for (const bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "remove" : "keep");
    const fs::path folder = fs::path(dir / (remove ? "r" : "k")) / "split_results_a";
    fs::create_directories(folder);
    for (const char* name : {"a_split_0_2.png", "a_split_7_0.png", "notes.txt",
                             ".a_split_0_2.png.tmp-AbC123", "b_split_0_2.png"}) {
      std::ofstream(folder / name) << "old";
    }
    fs::create_directory(folder / "a_split_5_5.png");
    fs::create_symlink(folder / "notes.txt", folder / "a_split_6_6.png");
    const ExportJob a =
        job((folder.parent_path() / "a.png").string(), 40, 30, {horizontal(15, 40)});
    std::vector<exporting::PlanSource> sources = {
        {a.image_path, a.lines, exporting::ImageSize{40, 30}}};
    exporting::ExportPlan plan = exporting::plan_export(sources, {""});
    ASSERT_EQ(plan.images.size(), 1u);
    EXPECT_EQ(plan.images[0].other_tiles,
              (std::vector<std::string>{"a_split_0_2.png", "a_split_5_5.png", "a_split_6_6.png",
                                        "a_split_7_0.png"}));
    plan.images[0].remove_other_tiles = remove;
    std::atomic<int> tiles_seen{0};
    ExportOptions options = with_workers(2);
    options.tile_written = [&tiles_seen] { ++tiles_seen; };
    const ExportResult result = exporting::export_tiles(plan, {{a.image}}, options);
    EXPECT_EQ(result.tile_total, 2);
    EXPECT_EQ(tiles_seen.load(), 2) << "one call per tile written";
    EXPECT_EQ(result.old_tiles_removed, remove ? 2 : 0);
    std::vector<std::string> expected = {".a_split_0_2.png.tmp-AbC123",
                                         "a_split_0_0.png",
                                         "a_split_1_0.png",
                                         "a_split_5_5.png",
                                         "a_split_6_6.png",
                                         "b_split_0_2.png",
                                         "notes.txt"};
    if (!remove) expected.insert(expected.begin() + 3, "a_split_0_2.png");
    if (!remove) expected.insert(expected.begin() + 6, "a_split_7_0.png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(folder), expected);
  }
}

TEST_F(ExportEngine, AnImageWhoseFolderCannotBeMadeIsNeverDecoded) {
  const ExportJob a = job(dir / "a.png", 40, 30, {horizontal(15, 40)});
  std::ofstream(dir / "split_results_a") << "in the way";
  std::vector<exporting::PlanSource> sources = {
      {a.image_path, a.lines, exporting::ImageSize{40, 30}}};
  const exporting::ExportPlan plan = exporting::plan_export(sources, {""});
  int loads = 0;
  const ExportResult result = exporting::export_tiles(plan, {{nullptr, [&loads, &a] {
                                                                ++loads;
                                                                return a.image;
                                                              }}});
  EXPECT_EQ(loads, 0);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].reason, "File exists");
}

}  // namespace

namespace {

TEST_F(ExportEngine, PlanningReadsHeadersOnlyAndTheExportCutsWhatWasPlanned) {
  // The file keeps its header and loses its pixel data: only a decode can find that out.
  const fs::path cut = dir / "cut.png";
  pattern(40, 30, 3).pngsave(cut.c_str());
  write_bytes(cut, read_bytes(cut).substr(0, 64));
  const ExportJob whole = job(dir / "whole.png", 40, 30, {horizontal(10, 40)});
  int reads = 0;
  const exporting::ExportPlan plan =
      exporting::plan_export({{cut.string(), {vertical(20, 30)}, std::nullopt},
                              {whole.image_path, whole.lines, exporting::ImageSize{40, 30}},
                              {whole.image_path, whole.lines, exporting::ImageSize{40, 31}}},
                             {""}, [&reads](const std::string& path) {
                               ++reads;
                               const img::HeaderSize size = img::read_header(path);
                               return exporting::ImageSize{size.width, size.height};
                             });
  EXPECT_EQ(reads, 1);
  ASSERT_EQ(plan.images.size(), 3u);
  ASSERT_FALSE(plan.images[0].failure);
  EXPECT_EQ(plan.images[0].size, (exporting::ImageSize{40, 30}));
  ASSERT_EQ(plan.images[0].tiles.size(), 2u);
  EXPECT_EQ(plan.images[0].tiles[1].file_name, "cut_split_0_1.png");

  // The cut file fails at its decode; pixels of another size than planned are not cut.
  const auto decode = [&cut] { return std::make_shared<const img::Image>(img::open_image(cut)); };
  const ExportResult result =
      exporting::export_tiles(plan, {{nullptr, decode}, {whole.image}, {whole.image}});
  ASSERT_EQ(result.failures.size(), 2u);
  EXPECT_EQ(result.failures[0].job, 0u);
  EXPECT_EQ(result.failures[0].access, base::FileAccess::read);
  EXPECT_EQ(result.failures[1].job, 2u);
  EXPECT_EQ(result.failures[1].cause, base::FailureCause::changed_on_disk);
  EXPECT_EQ(result.tile_total, 2);
  EXPECT_FALSE(fs::exists(dir / "split_results_cut"));
  expect_tiles(whole, dir / "split_results_whole", "whole");
  EXPECT_FALSE(fs::exists(dir / "split_results_whole_2"));
  EXPECT_THROW(exporting::export_tiles(plan, {}), std::invalid_argument);
}

}  // namespace

namespace {

// Images not in memory decode ahead of their turn, several at once, while earlier ones are
// encoded; a damaged file still fails alone, with the reason a one-worker run gives it.
TEST_F(ExportEngine, ImagesDecodedAheadTogetherGiveWhatOneWorkerGives) {
  std::vector<ExportJob> jobs;
  for (int i = 0; i < 6; ++i) {
    const bool jpeg = i % 2 == 1;
    std::vector<SplitLine> lines;
    for (int k = 1; k < 4; ++k) lines.push_back(vertical(k * 20, 60));
    lines.push_back(horizontal(30, 80));
    const std::string name = "in/p" + std::to_string(i) + (jpeg ? ".jpg" : ".png");
    jobs.push_back(job(dir / name, 80, 60, lines, 3, jpeg ? "jpg" : "png"));
  }
  // Image 2 keeps its header and loses half its data; image 3 ends half-way through its scan.
  const std::string png = read_bytes(jobs[2].image_path);
  write_bytes(jobs[2].image_path, png.substr(0, png.size() / 2));
  const std::string jpg = read_bytes(jobs[3].image_path);
  write_bytes(jobs[3].image_path, jpg.substr(0, jpg.size() / 2) + "\xFF\xD9");

  std::mutex mutex;
  std::condition_variable changed;
  int running = 0, most = 0;
  std::map<std::string, int> loads;
  bool wait_for_company = false;
  for (ExportJob& j : jobs) {
    j.image.reset();
    j.load = [&, path = j.image_path] {
      {
        std::unique_lock lock(mutex);
        ++loads[path];
        most = std::max(most, ++running);
        changed.notify_all();
        // With decoding ahead, a second decode starts while this one runs.
        if (wait_for_company)
          changed.wait_for(lock, std::chrono::seconds(2), [&] { return most > 1; });
        --running;
      }
      return std::make_shared<const img::Image>(img::open_image(path));
    };
  }
  auto run = [&](unsigned workers, std::map<std::string, std::string>& files) {
    loads.clear();
    most = 0;
    wait_for_company = workers > 1;
    TempDir out;
    const ExportResult result = export_jobs(jobs, out.path().string(), with_workers(workers));
    files = tree(out.path());
    for (const ExportJob& j : jobs) EXPECT_EQ(loads[j.image_path], 1) << j.image_path;
    return result;
  };
  std::map<std::string, std::string> expected_files;
  const ExportResult expected = run(1, expected_files);
  EXPECT_EQ(expected.tile_total, 4 * 8);
  ASSERT_EQ(expected.failures.size(), 2u);
  EXPECT_EQ(expected.failures[0].job, 2u);
  EXPECT_EQ(expected.failures[1].job, 3u);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::map<std::string, std::string> files;
    const ExportResult result = run(8, files);
    EXPECT_GE(most, 2);
    EXPECT_EQ(result.tile_total, expected.tile_total);
    EXPECT_EQ(failures(result), failures(expected));
    EXPECT_EQ(counts(result), counts(expected));
    EXPECT_TRUE(files == expected_files);
  }
}

// Pixels that a decode still writes into an image the export already has: a thread copies the
// source's rows in, a band at a time with a pause after each and not from the top down, and
// ends whole, or broken after half of them (the other rows never written).
class DecodeBeside {
 public:
  DecodeBeside(const vips::VImage& source, bool whole)
      : source_(pixels(source)), buffer_(source_.size(), 0) {
    const int height = source.height();
    const std::size_t row = source_.size() / std::size_t(height);
    auto gate = std::make_shared<img::RowGate>(height);
    image = std::make_shared<const img::Image>(img::with_rows_pending(
        img::Image(vips::VImage::new_from_memory(buffer_.data(), buffer_.size(), source.width(),
                                                 height, source.bands(), VIPS_FORMAT_UCHAR)),
        gate));
    thread_ = std::thread([this, gate, height, row, whole] {
      constexpr int kBand = 64;
      const int bands = (height + kBand - 1) / kBand;
      for (int k = 0; k < (whole ? bands : bands / 2); ++k) {
        // Pairs of bands the wrong way round: 1, 0, 3, 2, ...
        const int band = k % 2 == 0 ? std::min(k + 1, bands - 1) : k - 1;
        const int first = band * kBand, last = std::min(height, first + kBand);
        std::memcpy(buffer_.data() + std::size_t(first) * row,
                    source_.data() + std::size_t(first) * row, std::size_t(last - first) * row);
        gate->rows_done(first, last);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      gate->finish(whole);
    });
  }
  ~DecodeBeside() { thread_.join(); }

  std::shared_ptr<const img::Image> image;

 private:
  std::vector<unsigned char> source_;
  std::vector<unsigned char> buffer_;
  std::thread thread_;
};

TEST_F(ExportEngine, TilesOfAnImageStillBeingDecodedWaitForItsRows) {
  // Tiles of several parts each, as a photo's are.
  ExportJob photo = job(dir / "a.png", 1200, 700, {vertical(600, 700), horizontal(400, 1200)});
  const DecodeBeside decode(photo.image->vips(), true);
  ExportJob beside = photo;
  beside.image.reset();
  int loads = 0;
  beside.load = [&] {
    ++loads;
    return decode.image;
  };
  const ExportResult result = export_jobs({beside}, "", with_workers(4));
  EXPECT_TRUE(result.failures.empty());
  EXPECT_EQ(result.tiles_written, 4);
  EXPECT_EQ(loads, 1);
  expect_tiles(photo, dir / "split_results_a", "a");
}

TEST_F(ExportEngine, AnImageWhoseDecodeBesideItsTilesEndsBrokenIsDecodedAfresh) {
  ExportJob photo = job(dir / "a.png", 1200, 700, {vertical(600, 700), horizontal(400, 1200)});
  exporting::ExportSettings jpeg;
  jpeg.format = exporting::TileFormat::jpeg;
  exporting::ExportSettings looked_at;  // PNG tiles whose pixels are looked at first
  looked_at.skip_blank = true;
  struct Case {
    const char* name;
    exporting::ExportSettings tiles;
    bool afresh_fails;
  };
  const std::vector<Case> cases = {{"png", {}, false},
                                   {"png, the file damaged", {}, true},
                                   {"jpeg", jpeg, false},
                                   {"png with blank tiles skipped", looked_at, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "split_results_a");
    const DecodeBeside decode(photo.image->vips(), false);
    ExportJob beside = photo;
    beside.image.reset();
    int loads = 0;
    beside.load = [&]() -> std::shared_ptr<const img::Image> {
      if (++loads == 1) return decode.image;
      // The decode afresh reports what is wrong with the file, or gives its pixels.
      if (c.afresh_fails) {
        throw exporting::LoadError("damaged JPEG data", base::FailureCause::other);
      }
      return photo.image;
    };
    const ExportResult result = export_jobs({beside}, "", with_workers(4), c.tiles);
    EXPECT_EQ(loads, 2);
    if (c.afresh_fails) {
      EXPECT_EQ(failures(result), std::vector<std::string>{"a.png: damaged JPEG data"});
      EXPECT_EQ(result.tiles_written, 0);
      // Nothing of the first try stays, not even the folder it made.
      EXPECT_FALSE(fs::exists(dir / "split_results_a"));
      continue;
    }
    EXPECT_TRUE(result.failures.empty());
    EXPECT_EQ(result.tiles_written, 4);
    if (c.tiles.format == exporting::TileFormat::png) {
      expect_tiles(photo, dir / "split_results_a", "a");
    }
  }
}

}  // namespace
