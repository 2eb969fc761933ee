#include "export/engine.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>

#include "base/json.h"
#include "base/unicode_trim.h"
#include "export/prefetch.h"
#include "image/png_writer.h"
#include "image/region.h"
#include "image/tile_content.h"
#include "image/tile_encoders.h"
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
  std::string out = base::one_line(reason);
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

// What one image's tiles share: the source, the settings, its colour facts, and its 8-bit
// pixels when blank tiles or margins are looked for.
struct ImageWork {
  const img::Image& image;
  const ExportSettings& settings;
  img::TileMetadata metadata;
  std::optional<img::Pixels8> pixels;
  /// How PNG tiles are compressed, decided by the grid alone so that every number of workers
  /// writes the same files.
  img::PngDeflate deflate = img::PngDeflate::bands;
};

// A tile encoded into its temporary file, or none when it was blank and is skipped; box is the
// part of the source it holds.
struct Encoded {
  std::optional<platform::AtomicFile> file;
  img::PixelBox box;
};

// Crops one tile and encodes it into a fresh temporary file beside its tile, so that the tile
// itself only ever changes by a rename.
// The PNG encoder's bands run through `run`: one after another inside a tile task, or spread
// over the whole pool when an image has fewer tiles than there are workers.
Encoded encode_tile(const ImageWork& work, const PlannedTile& planned,
                    const platform::Folder& folder,
                    const img::TaskRunner& run = img::run_tasks_in_order,
                    std::size_t bands_at_once = 1) {
  const ExportSettings& settings = work.settings;
  Encoded out;
  out.box = {planned.x, planned.y, planned.width, planned.height};
  if (work.pixels && out.box.x >= 0 && out.box.y >= 0 &&
      out.box.x + out.box.width <= work.pixels->width &&
      out.box.y + out.box.height <= work.pixels->height) {
    const img::PixelView view{work.pixels->width, work.pixels->height, work.pixels->channels,
                              work.pixels->stride, work.pixels->data};
    // Blank is judged on the whole tile: its trimmed content may well be of one colour.
    if (settings.skip_blank && img::is_blank(view, out.box, settings.tolerance)) return out;
    if (settings.trim) {
      const std::optional<img::PixelBox> inner =
          img::trimmed_box(view, out.box, settings.tolerance);
      if (!inner) return out;  // all border: blank
      out.box = *inner;
    }
  }
  const img::Image tile = img::crop_rounded(work.image, out.box.x, out.box.y,
                                            out.box.x + out.box.width, out.box.y + out.box.height);
  platform::AtomicFile file(folder, planned.file_name);
  const img::ByteSink sink = [&file](const std::uint8_t* data, std::size_t size) {
    file.write(data, size);
  };
  switch (settings.format) {
    case TileFormat::jpeg:
      img::encode_jpeg(tile, settings.quality, work.metadata, sink, run);
      break;
    case TileFormat::webp:
      img::encode_webp(tile, settings.quality, settings.lossless, work.metadata, sink);
      break;
    case TileFormat::png:
      img::encode_png_with_metadata(tile, work.metadata, sink, run, bands_at_once, work.deflate);
      break;
  }
  out.file.emplace(std::move(file));
  return out;
}

// What the manifest says of one written tile.
struct WrittenTile {
  std::size_t tile = 0;  // index among the image's planned tiles
  img::PixelBox box;
};

// One tile of a batch: its encoded temporary file, or why it has none.
struct TileSlot {
  std::optional<platform::AtomicFile> file;
  bool blank = false;
  img::PixelBox box;
  Reason error;
};

// tiles.json in the image's folder, replacing an earlier one in one step.
void write_manifest(const platform::Folder& folder, const PlannedImage& plan,
                    const ExportSettings& settings, const std::vector<WrittenTile>& written) {
  std::vector<ManifestTile> tiles;
  for (const WrittenTile& tile : written) {
    tiles.push_back({tile.tile, tile.box.x, tile.box.y, tile.box.width, tile.box.height});
  }
  std::sort(tiles.begin(), tiles.end(),
            [](const ManifestTile& a, const ManifestTile& b) { return a.tile < b.tile; });
  const std::string text =
      base::write_json(manifest_json(plan, settings, plan.lines, tiles), true) + "\n";
  platform::AtomicFile file(folder, std::string(kManifestName));
  file.write(text.data(), text.size());
  file.commit();
}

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
// Blank tiles are skipped (counted in blank) and each written tile is listed in `written_tiles`.
int write_image(base::Executor::Group& pool, unsigned parallel, const ImageWork& work,
                const PlannedImage& plan, const platform::Folder& folder, std::size_t batch_size,
                const ExportOptions& options, Reason& failure, bool& stopped, int& blank,
                std::vector<WrittenTile>& written_tiles) {
  const std::vector<PlannedTile>& tiles = plan.tiles;
  int written = 0;
  const bool in_bands = work.settings.format == TileFormat::png
                            ? work.deflate == img::PngDeflate::bands
                            : work.settings.format == TileFormat::jpeg;
  if (tiles.size() < parallel && in_bands) {
    // Too few tiles to keep every worker busy: one tile at a time, its bands on all of them.
    // WebP tiles are each one worker's work, so they always go side by side.
    const img::TaskRunner on_pool = [&pool](std::vector<std::function<void()>>& tasks) {
      for (auto& task : tasks) pool.submit(std::move(task));
      pool.wait();
    };
    for (std::size_t t = 0; t < tiles.size(); ++t) {
      if (cancelled(options)) {
        stopped = true;
        return written;
      }
      try {
        Encoded encoded = encode_tile(work, tiles[t], folder, on_pool,
                                      // Two bands a worker keep every worker busy while the
                                      // slowest band ends.
                                      std::size_t(parallel) * 2);
        if (!encoded.file) {
          ++blank;
          continue;
        }
        encoded.file->commit();
        written_tiles.push_back({t, encoded.box});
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
          Encoded encoded = encode_tile(work, tiles[next + k], folder);
          slots[k].blank = !encoded.file;
          slots[k].box = encoded.box;
          slots[k].file = std::move(encoded.file);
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
      if (slot.blank) {
        ++blank;
        continue;
      }
      if (slot.file) {
        try {
          slot.file->commit();
          written_tiles.push_back({next + k, slot.box});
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
        Encoded encoded = encode_tile(work, tiles[next + k], folder);
        if (encoded.file) {
          encoded.file->commit();
          written_tiles.push_back({next + k, encoded.box});
          ++written;
          if (options.tile_written) options.tile_written();
        } else {
          ++blank;
        }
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

base::Json box_json(int x, int y, int width, int height) {
  base::Json json;
  json.set("x", x);
  json.set("y", y);
  json.set("w", width);
  json.set("h", height);
  return json;
}

}  // namespace

base::Json manifest_json(const PlannedImage& plan, const ExportSettings& settings,
                         const std::vector<doc::SplitLine>& lines,
                         const std::vector<ManifestTile>& tiles) {
  base::Json json;
  json.set("source", plan.image_path);
  base::Json size;
  size.set("width", plan.size.width);
  size.set("height", plan.size.height);
  json.set("size", std::move(size));
  base::JsonArray line_list;
  for (const doc::SplitLine& line : lines) {
    base::Json item;
    const bool horizontal = doc::is_horizontal(line);
    item.set("axis", horizontal ? "horizontal" : "vertical");
    item.set("position", horizontal ? line.y1 : line.x1);
    item.set("gap", line.gap);
    line_list.push_back(std::move(item));
  }
  json.set("lines", std::move(line_list));
  json.set("settings", to_json(settings));
  base::JsonArray tile_list;
  for (const ManifestTile& tile : tiles) {
    const PlannedTile& planned = plan.tiles[tile.tile];
    base::Json item;
    item.set("file", planned.file_name);
    item.set("row", planned.cell.row);
    item.set("column", planned.cell.column);
    item.set("index", planned.index);
    item.set("rect", box_json(planned.x, planned.y, planned.width, planned.height));
    item.set("trimmed", box_json(tile.x, tile.y, tile.width, tile.height));
    tile_list.push_back(std::move(item));
  }
  json.set("tiles", std::move(tile_list));
  return json;
}

void prepare_process() { platform::ignore_file_size_signal(); }

ExportResult export_tiles(const ExportPlan& export_plan, std::vector<ImagePixels> pixels,
                          const ExportOptions& options) {
  if (pixels.size() != export_plan.images.size()) {
    throw std::invalid_argument("the pixels do not match the plan");
  }
  prepare_process();
  img::init();

  unsigned workers = options.workers != 0 ? options.workers : platform::usable_cores();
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
    int blank = 0;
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
      ImageWork work{*image, export_plan.tiles, img::metadata_of(*image), std::nullopt,
                     img::png_deflate_for_grid(plan.tiles.size())};
      if (work.settings.skip_blank || work.settings.trim) {
        work.pixels.emplace(img::eight_bit_pixels(*image));
      }
      std::vector<WrittenTile> written_tiles;
      written = write_image(pool, parallel, work, plan, folder, batch_size, options, failure,
                            stopped, blank, written_tiles);
      if (!stopped && failure.text.empty() && plan.remove_other_tiles) {
        for (const std::string& old : plan.other_tiles) {
          if (platform::remove_regular_file(folder, old)) ++result.old_tiles_removed;
        }
      }
      if (export_plan.tiles.manifest && !stopped && failure.text.empty()) {
        write_manifest(folder, plan, export_plan.tiles, written_tiles);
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
    result.blank_per_job.resize(n + 1, 0);
    result.blank_per_job[n] = blank;
    result.blank_skipped += blank;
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
