#pragma once

// The batch export: cuts images along their split lines and writes the tiles as PNG files into a
// result folder per image. No toolkit: the caller shows the outcome.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/executor.h"
#include "base/failure_cause.h"
#include "base/json.h"
#include "export/plan.h"
#include "image/image.h"

namespace exporting {

/// The pixels of one image of a plan: in memory already, or had when the image's turn comes (and
/// let go once the image is written).
struct ImagePixels {
  std::shared_ptr<const img::Image> image;
  /// Throws LoadError (or the image layer's error) when the pixels cannot be had.
  std::function<std::shared_ptr<const img::Image>()> load = nullptr;
};

/// How an export runs.
struct ExportOptions {
  /// 0: one per thread of the executor; 1: one tile at a time on the calling thread.
  unsigned workers = 0;
  /// Where the tiles are encoded; the program's executor when none is given.
  base::Executor* executor = nullptr;
  /// Called on the calling thread after each image is finished, failed or not: images finished
  /// so far and the number of jobs.
  std::function<void(int done, int total)> progress;
  /// Called on the thread that commits tiles (an executor thread in the background) after
  /// each tile file written whole.
  std::function<void()> tile_written;
  /// Once set, the export stops after the tiles being encoded (each written whole or not at
  /// all); no image or tile starts after it.
  const std::atomic<bool>* cancel = nullptr;
  /// Bytes of pixels decoded ahead of their turn; 0: a quarter of the memory, at least 1 GiB.
  std::uint64_t ahead_bytes = 0;
};

/// An image that could not be written completely.
struct ExportFailure {
  std::size_t job = 0;    // index of the failed image in the plan
  std::string file_name;  // last component of the image path
  std::string reason;     // the first error met, in one line: the system's or the library's
  base::FailureCause cause = base::FailureCause::other;
  base::FileAccess access = base::FileAccess::write;  // whether reading or writing failed
  int written = 0;  // its tiles written whole before the failure; they stay on disk
  int total = 0;    // the tiles it has; 0 when it failed before its size was known
};

/// The image a cancel stopped half-way.
struct CutShort {
  std::size_t job = 0;  // index of the image in the plan
  int written = 0;      // its tiles written whole; they stay on disk
  int total = 0;
};

/// What an export produced.
struct ExportResult {
  int tile_total = 0;                   // tiles of the images that were written completely
  std::vector<ExportFailure> failures;  // in job order
  /// Whether the cancel flag stopped the export before every job was done.
  bool cancelled = false;
  /// The jobs done (written or failed); on a cancel, the image cut short is not among them.
  std::size_t jobs_done = 0;
  /// Every tile file written, of finished, failed and cut-short images alike.
  int tiles_written = 0;
  /// The image the cancel stopped after some of its tiles were written.
  std::optional<CutShort> cut_short;
  /// Old tiles removed from images asked to (remove_other_tiles) once those were written.
  int old_tiles_removed = 0;
  /// Blank tiles left unwritten, in all and per job done.
  int blank_skipped = 0;
  std::vector<int> blank_per_job;
};

/// The name of the manifest each result folder gets when the settings ask for one.
inline constexpr std::string_view kManifestName = "tiles.json";

/// One written tile as the manifest lists it: its planned tile and the box it holds after
/// trimming.
struct ManifestTile {
  std::size_t tile = 0;  // index among the image's planned tiles
  int x = 0, y = 0, width = 0, height = 0;
};

/// The manifest of one image: source path and size, the lines (axis and position), the settings,
/// and every written tile's name, grid row and column, index, and box before and after trimming.
/// Never fails.
base::Json manifest_json(const PlannedImage& plan, const ExportSettings& settings,
                         const std::vector<doc::SplitLine>& lines,
                         const std::vector<ManifestTile>& tiles);

/// Makes the process ready for exports: a write beyond the file-size limit then fails that
/// image in place of ending the process. Call once at start-up; export_tiles calls it too.
void prepare_process();

/// Writes the tiles of every image of the plan, pixels[n] giving those of plan.images[n], each
/// into its planned folder under its planned name. The result folder is made before the pixels
/// are had, so an image whose folder cannot be made is never decoded. An image marked
/// remove_other_tiles loses its other_tiles (regular files only) once all its tiles are written. An
/// image whose pixels are not of its planned size, or whose plan failed, fails; each image stops at
/// its first failing tile, gets a failure and the run goes on; with any number of workers the
/// files, total and failures are those of a one-worker run, also when the disk fills up. Throws
/// std::invalid_argument when pixels and plan differ in length; otherwise only what the progress
/// callback throws or when memory runs out.
ExportResult export_tiles(const ExportPlan& plan, std::vector<ImagePixels> pixels,
                          const ExportOptions& options = {});

/// An export as a job on the executor, so that the caller's thread (the event loop) keeps
/// running. The progress callback and `done` are called on an executor thread; `done` always
/// comes, and gets no result only when the export itself broke down (out of memory).
class BackgroundExport {
 public:
  using Done = std::function<void(std::shared_ptr<ExportResult>)>;

  /// Runs on options.executor, or on the program's executor when none is given.
  BackgroundExport(ExportPlan plan, std::vector<ImagePixels> pixels, ExportOptions options,
                   Done done);
  /// Cancels and waits for the tiles in flight.
  ~BackgroundExport();
  BackgroundExport(const BackgroundExport&) = delete;
  BackgroundExport& operator=(const BackgroundExport&) = delete;

  /// Asks the export to stop after the tiles in flight; returns at once.
  void cancel() { cancel_.store(true); }
  /// Whether the export is still under way (done not yet returned).
  bool running() const { return group_.pending() > 0; }

 private:
  std::atomic<bool> cancel_{false};
  base::Executor::Group group_;
};

}  // namespace exporting
