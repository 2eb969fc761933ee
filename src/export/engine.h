#pragma once

// The batch export: cuts images along their split lines and writes the tiles as PNG files into a
// result folder per image. No toolkit: the caller shows the outcome.

#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/executor.h"
#include "base/failure_cause.h"
#include "base/path_style.h"
#include "document/split_line.h"
#include "image/image.h"

namespace exporting {

/// One image that has at least one split line.
struct ExportJob {
  std::string image_path;  // the image path (native text, UTF-8 on Linux)
  /// The pixels, when they are in memory; otherwise `load` gives them when the image's turn
  /// comes (and the export lets them go once the image is written).
  std::shared_ptr<const img::Image> image;
  std::vector<doc::SplitLine> lines;
  std::function<std::shared_ptr<const img::Image>()> load = nullptr;
};

/// What a job's load throws when the image cannot be had, with the cause the user is told.
class LoadError : public std::runtime_error {
 public:
  LoadError(const std::string& what, base::FailureCause cause)
      : std::runtime_error(what), cause_(cause) {}
  base::FailureCause cause() const { return cause_; }

 private:
  base::FailureCause cause_;
};

/// How an export runs.
struct ExportOptions {
  base::PathStyle style = base::native_path_style();
  /// 0: one per thread of the executor; 1: one tile at a time on the calling thread.
  unsigned workers = 0;
  /// Where the tiles are encoded; the program's executor when none is given.
  base::Executor* executor = nullptr;
  /// Called on the calling thread after each image is finished, failed or not: images finished
  /// so far and the number of jobs.
  std::function<void(int done, int total)> progress;
  /// Once set, the export stops after the tiles being encoded (each written whole or not at
  /// all); no image or tile starts after it.
  const std::atomic<bool>* cancel = nullptr;
};

/// An image that could not be written completely.
struct ExportFailure {
  std::size_t job = 0;    // index of the failed job
  std::string file_name;  // last component of the image path
  std::string reason;     // the first error met, in one line: the system's or the library's
  base::FailureCause cause = base::FailureCause::other;
  base::FileAccess access = base::FileAccess::write;  // whether reading or writing failed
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
};

/// Makes the process ready for exports: a write beyond the file-size limit then fails that
/// image in place of ending the process. Call once at start-up; export_tiles calls it too.
void prepare_process();

/// Cuts every job's image along its lines and writes the tiles under the output directory
/// (already trimmed; empty: beside each image). Each image stops at its first failing tile,
/// gets a failure and the run goes on; with any number of workers the files, total and failures
/// are those of a one-worker run, also when the disk fills up. Throws only what the progress
/// callback throws or when memory runs out.
ExportResult export_tiles(std::vector<ExportJob> jobs, std::string_view output_dir,
                          const ExportOptions& options = {});

/// An export as a job on the executor, so that the caller's thread (the event loop) keeps
/// running. The progress callback and `done` are called on an executor thread; `done` always
/// comes, and gets no result only when the export itself broke down (out of memory).
class BackgroundExport {
 public:
  using Done = std::function<void(std::shared_ptr<ExportResult>)>;

  /// Runs on options.executor, or on the program's executor when none is given.
  BackgroundExport(std::vector<ExportJob> jobs, std::string output_dir, ExportOptions options,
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
