#include "export/engine.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>

#include "export/prefetch.h"
#include "image/png_writer.h"
#include "platform/atomic_file.h"
#include "platform/error.h"
#include "platform/file_system.h"
#include "platform/folder.h"
#include "platform/machine.h"
#include "platform/stale_temp.h"
#include "store/image_store.h"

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

bool cancelled(const ExportOptions& options) {
  return options.cancel != nullptr && options.cancel->load();
}

// Crops one cell and encodes it into a fresh temporary file beside its tile, so that the tile
// itself only ever changes by a rename.
// The encoder's bands run through `run`: one after another inside a tile task, or spread over
// the whole pool when an image has fewer tiles than there are workers.
platform::AtomicFile encode_tile(const img::Image& image, const doc::Cell& cell,
                                 const platform::Folder& folder, const std::string& tile_name,
                                 img::PngDeflate deflate,
                                 const img::TaskRunner& run = img::run_tasks_in_order,
                                 std::size_t bands_at_once = 1) {
  const img::Image tile = img::crop_rounded(image, cell.left, cell.top, cell.right, cell.bottom);
  platform::AtomicFile file(folder, tile_name);
  img::encode_png(
      tile, [&file](const std::uint8_t* data, std::size_t size) { file.write(data, size); }, run,
      bands_at_once, deflate);
  return file;
}

// One tile of a batch: its encoded temporary file, or why it has none.
struct TileSlot {
  std::optional<platform::AtomicFile> file;
  Reason error;
};

// Waits for the group on the way out of a batch, whatever the way.
struct BatchGuard {
  base::Executor::Group& pool;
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
// `parallel` is the number of tiles encoded at once (0 when the calling thread does them all).
int write_image(base::Executor::Group& pool, unsigned parallel, const img::Image& image,
                const PlannedImage& plan, const platform::Folder& folder, std::size_t batch_size,
                const ExportOptions& options, Reason& failure, bool& stopped) {
  const std::vector<PlannedTile>& tiles = plan.tiles;
  int written = 0;
  // Decided by the grid alone, so that every number of workers writes the same files.
  const img::PngDeflate deflate = img::png_deflate_for_grid(tiles.size());
  if (tiles.size() < parallel && deflate == img::PngDeflate::bands) {
    // Too few tiles to keep every worker busy: one tile at a time, its bands on all of them.
    const img::TaskRunner on_pool = [&pool](std::vector<std::function<void()>>& tasks) {
      for (auto& task : tasks) pool.submit(std::move(task));
      pool.wait();
    };
    for (const PlannedTile& tile : tiles) {
      if (cancelled(options)) {
        stopped = true;
        return written;
      }
      try {
        encode_tile(image, tile.cell, folder, tile.file_name, deflate, on_pool,
                    // Two bands a worker keep every worker busy while the slowest band ends.
                    std::size_t(parallel) * 2)
            .commit();
        ++written;
        if (options.tile_written) options.tile_written();
      } catch (...) {
        failure = current_reason();
        return written;
      }
    }
    return written;
  }
  std::size_t next = 0;
  while (next < tiles.size()) {
    if (cancelled(options)) {
      stopped = true;
      return written;
    }
    const std::size_t end = std::min(tiles.size(), next + batch_size);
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
          const PlannedTile& tile = tiles[next + k];
          slots[k].file.emplace(encode_tile(image, tile.cell, folder, tile.file_name, deflate));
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
          if (options.tile_written) options.tile_written();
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
        encode_tile(image, tiles[next + k].cell, folder, tiles[next + k].file_name, deflate)
            .commit();
        ++written;
        if (options.tile_written) options.tile_written();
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

ExportResult export_tiles(const ExportPlan& export_plan, std::vector<ImagePixels> pixels,
                          const ExportOptions& options) {
  if (pixels.size() != export_plan.images.size()) {
    throw std::invalid_argument("the pixels do not match the plan");
  }
  prepare_process();
  img::init();

  unsigned workers = options.workers != 0 ? options.workers : std::thread::hardware_concurrency();
  workers = std::max(workers, 1u);
  // One worker encodes on this thread, tile after tile: an executor without threads.
  std::optional<base::Executor> on_this_thread;
  if (workers == 1) on_this_thread.emplace(0);
  base::Executor& executor = on_this_thread                ? *on_this_thread
                             : options.executor != nullptr ? *options.executor
                                                           : store::app_executor();
  base::Executor::Group pool(executor, workers > 1 ? workers : 0);
  // The waiting thread encodes too, so even an executor of one thread has two at work.
  const unsigned parallel = workers > 1 ? std::min(workers, executor.threads() + 1) : 0;
  // A few tiles a worker even out their different sizes; the batch bounds the open files.
  const std::size_t batch_size = parallel > 1 ? std::size_t(parallel) * 4 : 1;

  // The next images decode while this one is encoded, a few at a time: each decode is one
  // thread's work, against the tiles' many.
  const unsigned decodes_at_once = parallel > 1 ? std::clamp(parallel / 4, 1u, 4u) : 0;
  const std::uint64_t ahead_bytes =
      options.ahead_bytes != 0
          ? options.ahead_bytes
          : std::max<std::uint64_t>(platform::physical_memory() / 4, 1ull << 30);
  Prefetch prefetch(executor, export_plan, pixels, decodes_at_once, ahead_bytes, options.cancel);

  ExportResult result;
  const std::size_t total = export_plan.images.size();
  for (std::size_t n = 0; n < total; ++n) {
    if (cancelled(options)) {
      result.cancelled = true;
      break;
    }
    const PlannedImage& plan = export_plan.images[n];
    Reason failure;
    int written = 0;
    const int tile_count = static_cast<int>(plan.tiles.size());
    bool stopped = false;
    try {
      // Decoded here when the image's pixels are not in memory.
      if (plan.failure) throw LoadError(plan.failure->reason, plan.failure->cause);
      // The folder first: an image that has nowhere to go is not decoded for nothing.
      const bool folder_was_there =
          platform::file_kind(plan.result_folder) == platform::FileKind::directory;
      platform::make_directories(plan.result_folder);
      // Every tile is made, committed and discarded in this folder, wherever it is moved.
      const platform::Folder folder(plan.result_folder);
      std::shared_ptr<const img::Image> image;
      try {
        image = prefetch.take(n);
        // The boxes were planned for this size; other pixels would be cut in the wrong places.
        if (ImageSize{image->width(), image->height()} != plan.size) {
          throw LoadError("image size changed", base::FailureCause::changed_on_disk);
        }
      } catch (...) {
        // An image that cannot be read leaves no empty folder behind.
        if (!folder_was_there) platform::remove_empty_directory(plan.result_folder);
        throw;
      }
      std::vector<std::string> names;
      names.reserve(plan.tiles.size());
      for (const PlannedTile& tile : plan.tiles) names.push_back(tile.file_name);
      // Keeps other exports from taking this export's temporary tiles for a killed one's, and
      // removes those of this image's tiles that a killed export left.
      const platform::ResultFolderHold folder_hold(folder, names);
      written =
          write_image(pool, parallel, *image, plan, folder, batch_size, options, failure, stopped);
      if (!stopped && failure.text.empty() && plan.remove_other_tiles) {
        for (const std::string& old : plan.other_tiles) {
          if (platform::remove_regular_file(folder, old)) ++result.old_tiles_removed;
        }
      }
    } catch (...) {
      failure = current_reason();
    }
    // Its pixels are not needed again by this export.
    prefetch.done(n);
    pixels[n].image.reset();
    result.tiles_written += written;
    if (stopped) {
      result.cancelled = true;
      if (written > 0) result.cut_short = CutShort{n, written, tile_count};
      break;
    }
    if (failure.text.empty()) {
      result.tile_total += written;
    } else {
      result.failures.push_back({n, plan.file_name, one_line(failure.text), failure.cause,
                                 failure.access, written, tile_count});
    }
    result.jobs_done = n + 1;
    if (options.progress) options.progress(static_cast<int>(n + 1), static_cast<int>(total));
  }
  return result;
}

BackgroundExport::BackgroundExport(ExportPlan plan, std::vector<ImagePixels> pixels,
                                   ExportOptions options, Done done)
    : group_(options.executor != nullptr ? *options.executor : store::app_executor(), 1) {
  options.cancel = &cancel_;
  options.executor = &group_.executor();
  // A std::function must be copyable: the plan and the pixels travel in a shared box.
  struct Work {
    ExportPlan plan;
    std::vector<ImagePixels> pixels;
  };
  auto work = std::make_shared<Work>(Work{std::move(plan), std::move(pixels)});
  group_.submit([work, options = std::move(options), done = std::move(done)] {
    std::shared_ptr<ExportResult> result;
    try {
      result = std::make_shared<ExportResult>(
          export_tiles(work->plan, std::move(work->pixels), options));
    } catch (...) {
      result.reset();
    }
    try {
      done(std::move(result));
    } catch (...) {
      // Nobody is left to tell.
    }
  });
}

BackgroundExport::~BackgroundExport() {
  cancel();
  // The job is never dropped unstarted, so that done always comes: its cancel flag ends it.
  try {
    group_.wait();
  } catch (...) {
  }
}

}  // namespace exporting
