#include "export/engine.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/worker_pool.h"
#include "export/grid.h"
#include "export/result_folders.h"
#include "image/png_writer.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/stale_temp.h"

namespace exporting {

namespace {

// Error texts of the libraries may span lines; a failure's reason is one line.
std::string one_line(std::string_view reason) {
  std::string out;
  bool gap = false;
  for (char c : reason) {
    if (c == '\n' || c == '\r' || c == '\t' || c == ' ') {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out.empty() ? std::string("unknown error") : out;
}

// Why a tile or an image failed; an empty text means it did not.
struct Reason {
  std::string text;
  base::FailureCause cause = base::FailureCause::other;
  base::FileAccess access = base::FileAccess::write;
};

Reason current_reason() {
  Reason reason;
  try {
    throw;
  } catch (const LoadError& e) {
    reason = {e.what(), e.cause(), base::FileAccess::read};
  } catch (...) {
    const img::Failure failure = img::failure_of(std::current_exception());
    reason = {failure.detail, failure.cause, failure.access};
  }
  // Never empty: an empty reason would read as "no error" to the caller.
  if (reason.text.empty()) reason.text = "unknown error";
  return reason;
}

std::shared_ptr<const img::Image> image_of(const ExportJob& job) {
  if (job.image) return job.image;
  if (job.load) {
    if (auto image = job.load()) return image;
  }
  throw std::invalid_argument("image not loaded");
}

bool cancelled(const ExportOptions& options) {
  return options.cancel != nullptr && options.cancel->load();
}

// Crops one cell and encodes it into a fresh temporary file beside its tile, so that the tile
// itself only ever changes by a rename.
// The encoder's bands run through `run`: one after another inside a tile task, or spread over
// the whole pool when an image has fewer tiles than there are workers.
platform::AtomicFile encode_tile(const img::Image& image, const Cell& cell,
                                 const std::string& folder, const std::string& tile_name,
                                 const img::TaskRunner& run = img::run_tasks_in_order,
                                 std::size_t bands_at_once = 1) {
  const img::Image tile = img::crop_rounded(image, cell.left, cell.top, cell.right, cell.bottom);
  platform::AtomicFile file(folder, tile_name);
  img::encode_png(
      tile, [&file](const std::uint8_t* data, std::size_t size) { file.write(data, size); }, run,
      bands_at_once);
  return file;
}

// One tile of a batch: its encoded temporary file, or why it has none.
struct TileSlot {
  std::optional<platform::AtomicFile> file;
  Reason error;
};

// Waits for the pool on the way out of a batch, whatever the way.
struct BatchGuard {
  base::WorkerPool& pool;
  ~BatchGuard() {
    try {
      pool.wait();
    } catch (...) {
    }
  }
};

// Writes the tiles of one image in grid order and stops at the first that fails; returns the
// number written and sets failure when one failed. Tiles are encoded a batch at a time on the
// pool and committed here in order. Encoded tiles waiting for their turn take disk space that a
// one-worker run would still have free, so a failure counts only once the tile, tried again
// with nothing else pending, fails as well: the disk then holds what it holds in that run.
int write_image(base::WorkerPool& pool, const img::Image& image, const std::vector<Cell>& cells,
                const ImagePlan& plan, std::size_t batch_size, const ExportOptions& options,
                Reason& failure, bool& stopped) {
  int written = 0;
  if (cells.size() < pool.threads()) {
    // Too few tiles to keep every worker busy: one tile at a time, its bands on all of them.
    const img::TaskRunner on_pool = [&pool](std::vector<std::function<void()>>& tasks) {
      for (auto& task : tasks) pool.submit(std::move(task));
      pool.wait();
    };
    for (const Cell& cell : cells) {
      if (cancelled(options)) {
        stopped = true;
        return written;
      }
      try {
        encode_tile(image, cell, plan.result_folder,
                    tile_file_name(plan.stem, cell.row, cell.column), on_pool,
                    // Two bands a worker keep every worker busy while the slowest band ends.
                    std::size_t(pool.threads()) * 2)
            .commit();
        ++written;
      } catch (...) {
        failure = current_reason();
        return written;
      }
    }
    return written;
  }
  std::size_t next = 0;
  while (next < cells.size()) {
    if (cancelled(options)) {
      stopped = true;
      return written;
    }
    const std::size_t end = std::min(cells.size(), next + batch_size);
    std::vector<std::string> names;
    for (std::size_t i = next; i < end; ++i) {
      names.push_back(tile_file_name(plan.stem, cells[i].row, cells[i].column));
    }
    std::vector<TileSlot> slots(end - next);
    // Tiles after a failed one are not started: they would be thrown away.
    std::atomic<std::size_t> first_failed{slots.size()};
    // Should queueing fail half-way, the tasks queued refer to this batch: they finish first.
    const BatchGuard guard{pool};
    for (std::size_t k = 0; k < slots.size(); ++k) {
      pool.submit([&, k] {
        // After a cancel only the tiles already being encoded finish.
        if (k > first_failed.load() || cancelled(options)) return;
        try {
          slots[k].file.emplace(encode_tile(image, cells[next + k], plan.result_folder, names[k]));
        } catch (...) {
          slots[k].error = current_reason();
          std::size_t seen = first_failed.load();
          while (k < seen && !first_failed.compare_exchange_weak(seen, k)) {
          }
        }
      });
    }
    pool.wait();

    std::size_t k = 0;
    for (; k < slots.size(); ++k) {
      TileSlot& slot = slots[k];
      if (slot.file) {
        try {
          slot.file->commit();
          ++written;
          continue;
        } catch (...) {
          slot.error = current_reason();
        }
      }
      break;
    }
    if (k == slots.size()) {
      next = end;
      continue;
    }
    if (slots[k].error.text.empty()) {
      // Not encoded and not failed: the export was cancelled; what was encoded is written.
      stopped = true;
      return written;
    }
    // Tile next + k failed: nothing of the batch after it stays, and when other tiles were
    // pending beside it, it gets one more try alone.
    Reason error = std::move(slots[k].error);
    const bool alone = slots.size() == 1;
    slots.clear();
    if (!alone) {
      error = {};
      try {
        encode_tile(image, cells[next + k], plan.result_folder, names[k]).commit();
        ++written;
      } catch (...) {
        error = current_reason();
      }
    }
    if (!error.text.empty()) {
      failure = std::move(error);
      return written;
    }
    next += k + 1;
  }
  return written;
}

}  // namespace

void prepare_process() { platform::ignore_file_size_signal(); }

ExportResult export_tiles(std::vector<ExportJob> jobs, std::string_view output_dir,
                          const ExportOptions& options) {
  prepare_process();
  img::init();
  std::vector<std::string> paths;
  paths.reserve(jobs.size());
  for (const ExportJob& job : jobs) paths.push_back(job.image_path);
  const std::vector<ImagePlan> plans = plan_images(paths, output_dir, options.style);

  unsigned workers = options.workers != 0 ? options.workers : std::thread::hardware_concurrency();
  workers = std::max(workers, 1u);
  // One worker encodes on this thread, tile after tile.
  base::WorkerPool pool(workers > 1 ? workers : 0, img::end_worker_thread);
  // A few tiles a worker even out their different sizes; the batch bounds the open files.
  const std::size_t batch_size = pool.threads() > 1 ? std::size_t(pool.threads()) * 4 : 1;

  ExportResult result;
  for (std::size_t n = 0; n < jobs.size(); ++n) {
    if (cancelled(options)) {
      result.cancelled = true;
      break;
    }
    const ImagePlan& plan = plans[n];
    Reason failure;
    int written = 0;
    bool stopped = false;
    try {
      // Decoded here when the image's pixels are not in memory.
      const std::shared_ptr<const img::Image> image = image_of(jobs[n]);
      platform::make_directories(plan.result_folder);
      // Keeps other exports from taking this export's temporary tiles for a killed one's.
      const platform::ResultFolderHold folder_hold(plan.result_folder);
      const std::vector<Cell> cells = grid_cells(jobs[n].lines, image->width(), image->height());
      written = write_image(pool, *image, cells, plan, batch_size, options, failure, stopped);
    } catch (...) {
      failure = current_reason();
    }
    // Its pixels are not needed again by this export.
    jobs[n].image.reset();
    result.tiles_written += written;
    if (stopped) {
      result.cancelled = true;
      break;
    }
    if (failure.text.empty()) {
      result.tile_total += written;
    } else {
      result.failures.push_back(
          {n, plan.file_name, one_line(failure.text), failure.cause, failure.access});
    }
    result.jobs_done = n + 1;
    if (options.progress) options.progress(static_cast<int>(n + 1), static_cast<int>(jobs.size()));
  }
  return result;
}

BackgroundExport::BackgroundExport(std::vector<ExportJob> jobs, std::string output_dir,
                                   ExportOptions options, Done done) {
  options.cancel = &cancel_;
  thread_ = std::thread([this, jobs = std::move(jobs), output_dir = std::move(output_dir),
                         options = std::move(options), done = std::move(done)]() mutable {
    std::shared_ptr<ExportResult> result;
    try {
      result = std::make_shared<ExportResult>(export_tiles(std::move(jobs), output_dir, options));
    } catch (...) {
      result.reset();
    }
    try {
      done(std::move(result));
    } catch (...) {
      // Nobody is left to tell.
    }
    img::end_worker_thread();
  });
}

BackgroundExport::~BackgroundExport() {
  cancel();
  if (thread_.joinable()) thread_.join();
}

}  // namespace exporting
