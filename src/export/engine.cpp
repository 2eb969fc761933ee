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
#include "image/row_gate.h"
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
  /// Whether a tile's parts, where its encoder makes any, may run beside the other tiles: only
  /// where the export may use every thread, as a bound on the workers is also one on the parts.
  bool parts_beside = false;
  /// The rows of an image still being decoded: its PNG tiles wait for the rows they read, and
  /// nothing of it is committed before the decode has ended whole.
  std::shared_ptr<const img::RowGate> rows;
};

// An image whose decode, run beside its tiles, ended without the whole image: its tiles are
// thrown away and the file decoded afresh, which reports what is wrong with it.
struct RowsBroken {};

// Waits for the decode of the image's rows, if it still runs; throws RowsBroken when it ended
// without the whole image.
void check_rows(const ImageWork& work) {
  if (work.rows && !work.rows->wait_whole()) throw RowsBroken();
}

// A tile encoded into its temporary file, or none when it was blank and is skipped; box is the
// part of the source it holds.
struct Encoded {
  std::optional<platform::AtomicFile> file;
  img::PixelBox box;
};

// Crops one tile and encodes it into a fresh temporary file beside its tile, so that the tile
// itself only ever changes by a rename.
// The encoder's parts run through `run`: one after another inside a tile task, or spread over
// the whole pool when an image has fewer tiles than there are workers. A PNG tile runs its parts
// through `parts` instead, when given: beside the other tiles.
Encoded encode_tile(const ImageWork& work, const PlannedTile& planned,
                    const platform::Folder& folder,
                    const img::TaskRunner& run = img::run_tasks_in_order,
                    std::size_t parts_at_once = 1, const img::TaskRunner* parts = nullptr) {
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
    case TileFormat::png: {
      img::RowWait wait;
      if (work.rows) {
        wait = [rows = work.rows, top = out.box.y](int n) { return rows->wait_rows(top + n); };
      }
      img::encode_png_with_metadata(tile, work.metadata, sink, parts != nullptr ? *parts : run,
                                    parts_at_once, wait);
      break;
    }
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

// Whether the tiles of an image of `tiles` tiles are encoded one at a time, each with its parts
// spread over the pool, because there are too few of them to keep the workers busy side by side:
// JPEG tiles, and PNG tiles where their parts cannot go beside the other tiles (`parts_beside`).
// WebP tiles are each one worker's work, so they always go side by side.
bool tile_by_tile(const ExportSettings& settings, std::size_t tiles, unsigned parallel,
                  bool parts_beside) {
  if (tiles >= parallel) return false;
  return settings.format == TileFormat::jpeg ||
         (settings.format == TileFormat::png && !parts_beside);
}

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

// A batch of an image's tiles encoding on the pool. Its tasks share it, so it stays while any of
// them runs; what they read of the image (its work, plan, folder and the options) must outlive
// them too, which a BatchWait sees to.
struct Batch {
  std::size_t first = 0;  // the index of its first tile
  std::vector<TileSlot> slots;
  // Tiles after a failed one are not started: they would be thrown away.
  std::atomic<std::size_t> first_failed{0};
  // Its tasks queued or running.
  std::atomic<std::size_t> unfinished{0};
  // Thrown away before its turn: its tiles not yet started are not encoded.
  std::atomic<bool> dropped{false};
};

// Queues tiles [first, first + count) of the image on the pool.
std::shared_ptr<Batch> submit_batch(base::Executor::Group& pool, const ImageWork& work,
                                    const std::vector<PlannedTile>& tiles,
                                    const platform::Folder& folder, const ExportOptions& options,
                                    std::size_t first, std::size_t count) {
  auto batch = std::make_shared<Batch>();
  batch->first = first;
  batch->slots.resize(count);
  batch->first_failed = count;
  for (std::size_t k = 0; k < count; ++k) {
    ++batch->unfinished;
    try {
      pool.submit([&pool, &work, &tiles, &folder, &options, batch, k] {
        struct Finished {
          Batch& batch;
          ~Finished() { --batch.unfinished; }
        } finished{*batch};
        // After a cancel only the tiles already being encoded finish.
        if (k > batch->first_failed.load() || batch->dropped.load() || cancelled(options)) return;
        TileSlot& slot = batch->slots[k];
        // A large tile's parts go to the pool beside the other tiles, so that the last tiles of
        // a grid end on several cores; this thread works on them meanwhile.
        const img::TaskRunner beside = [&pool](std::vector<std::function<void()>>& tasks) {
          base::Executor::Group parts(pool.executor());
          for (auto& task : tasks) parts.submit(std::move(task));
          parts.wait();
        };
        try {
          // Two parts a thread keep every thread busy while the slowest part ends.
          Encoded encoded =
              encode_tile(work, tiles[batch->first + k], folder, img::run_tasks_in_order,
                          2 * (std::size_t(pool.executor().threads()) + 1),
                          work.parts_beside ? &beside : nullptr);
          slot.blank = !encoded.file;
          slot.box = encoded.box;
          slot.file = std::move(encoded.file);
        } catch (...) {
          slot.error = current_reason();
          std::size_t seen = batch->first_failed.load();
          while (k < seen && !batch->first_failed.compare_exchange_weak(seen, k)) {
          }
        }
      });
    } catch (...) {
      // Not queued: the tasks queued before it still run, and the caller waits for them.
      --batch->unfinished;
      throw;
    }
  }
  return batch;
}

// Waits for a batch's tasks, running queued tasks of the pool meanwhile.
void wait_batch(base::Executor::Group& pool, const Batch& batch) {
  pool.wait_until([&batch] { return batch.unfinished.load() == 0; });
}

// Waits for the batch's tasks on the way out, whatever the way.
struct BatchWait {
  base::Executor::Group& pool;
  std::shared_ptr<Batch> batch;
  ~BatchWait() {
    if (batch) wait_batch(pool, *batch);
  }
};

// Writes the tiles of one image in grid order and stops at the first that fails; returns the
// number written and sets failure when one failed. Tiles are encoded a batch at a time on the
// pool and committed here in order; `started`, when given, is the first batch, queued already.
// Encoded tiles waiting for their turn take disk space that a one-worker run would still have
// free, so a failure counts only once the tile, tried again with nothing else pending, fails as
// well: the disk then holds what it holds in that run. `parallel` is the number of tiles encoded
// at once (0 when the calling thread does them all). Blank tiles are skipped (counted in blank)
// and each written tile is listed in `written_tiles`. `make_room` throws away the next image's
// tiles encoded ahead, if any (true then), so that a tile tried again is alone on the disk.
int write_image(base::Executor::Group& pool, unsigned parallel, const ImageWork& work,
                const PlannedImage& plan, const platform::Folder& folder, std::size_t batch_size,
                const ExportOptions& options, Reason& failure, bool& stopped, int& blank,
                std::vector<WrittenTile>& written_tiles, std::shared_ptr<Batch> started,
                const std::function<bool()>& make_room) {
  const std::vector<PlannedTile>& tiles = plan.tiles;
  int written = 0;
  if (!started && tile_by_tile(work.settings, tiles.size(), parallel, work.parts_beside)) {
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
                                      // Two parts a worker keep every worker busy while the
                                      // slowest part ends.
                                      std::size_t(parallel) * 2);
        check_rows(work);
        if (!encoded.file) {
          ++blank;
          continue;
        }
        encoded.file->commit();
        written_tiles.push_back({t, encoded.box});
        ++written;
        if (options.tile_written) options.tile_written();
      } catch (const RowsBroken&) {
        throw;
      } catch (...) {
        // A tile that could not wait for its rows fails with the decode.
        check_rows(work);
        failure = current_reason();
        return written;
      }
    }
    return written;
  }
  std::size_t next = 0;
  // The batch after the one being waited for, queued already, so that the workers go on to it
  // while that one's last tiles end; waited for on every way out.
  BatchWait following{pool, nullptr};
  while (next < tiles.size()) {
    if (!started && !following.batch && cancelled(options)) {
      stopped = true;
      return written;
    }
    const std::size_t end = std::min(tiles.size(), next + batch_size);
    BatchWait batch{pool, nullptr};
    batch.batch = started ? std::move(started)
                  : following.batch
                      ? std::move(following.batch)
                      : submit_batch(pool, work, tiles, folder, options, next, end - next);
    started.reset();
    following.batch.reset();
    if (end < tiles.size() && parallel > 1) {
      following.batch = submit_batch(pool, work, tiles, folder, options, end,
                                     std::min(tiles.size(), end + batch_size) - end);
    }
    wait_batch(pool, *batch.batch);
    check_rows(work);
    std::vector<TileSlot>& slots = batch.batch->slots;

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
    bool alone = slots.size() == 1;
    slots.clear();
    if (following.batch) {
      following.batch->dropped = true;
      wait_batch(pool, *following.batch);
      following.batch.reset();
      alone = false;
    }
    if (make_room()) alone = false;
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
  // A few tiles a worker even out their different sizes; the batch, and the one queued behind
  // it, bound the open files.
  const std::size_t batch_size = parallel > 1 ? std::size_t(parallel) * 2 : 1;
  // A tile's parts may go to the pool beside the other tiles only where the export may use every
  // thread, as a bound on the workers is also one on the parts.
  const bool parts_beside = parallel > 1 && workers >= executor.threads();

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
  // One image's turn: its pixels, folder and hold made ready, and its first batch of tiles
  // queued while the image before it is still being written, so that the workers go on to its
  // tiles as that image's slowest tiles end.
  struct Turn {
    explicit Turn(base::Executor::Group& group) : pool(group) {}
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;
    // Its tiles under way read its work and folder: they end first, whatever the way out.
    ~Turn() {
      if (started) wait_batch(pool, *started);
    }
    base::Executor::Group& pool;
    std::size_t n = 0;
    Reason failure;  // set when it failed before its tiles
    bool ready = false;
    bool folder_was_there = false;
    std::optional<platform::Folder> folder;
    std::shared_ptr<const img::Image> image;
    std::optional<platform::ResultFolderHold> hold;
    std::optional<ImageWork> work;
    std::shared_ptr<Batch> started;
  };
  // Takes the image's pixels and makes its work. Pixels still being decoded stay so only for PNG
  // tiles cut from them as they are, which wait for their rows; otherwise the decode is waited
  // for here, and an image that it did not end whole is decoded afresh.
  auto take_image = [&](Turn& turn) {
    const PlannedImage& plan = export_plan.images[turn.n];
    const ExportSettings& settings = export_plan.tiles;
    turn.image = prefetch.take(turn.n);
    std::shared_ptr<const img::RowGate> rows = img::rows_pending(*turn.image);
    if (rows && (settings.format != TileFormat::png || settings.skip_blank || settings.trim)) {
      if (!rows->wait_whole()) {
        turn.image.reset();
        turn.image = prefetch.take(turn.n);
      }
      rows.reset();
    }
    // The boxes were planned for this size; other pixels would be cut in the wrong places.
    if (ImageSize{turn.image->width(), turn.image->height()} != plan.size) {
      throw LoadError("image size changed", base::FailureCause::changed_on_disk);
    }
    return rows;
  };
  auto make_work = [&](Turn& turn, std::shared_ptr<const img::RowGate> rows) {
    turn.work.emplace(ImageWork{*turn.image, export_plan.tiles, img::metadata_of(*turn.image),
                                std::nullopt, parts_beside, std::move(rows)});
    if (turn.work->settings.skip_blank || turn.work->settings.trim) {
      turn.work->pixels.emplace(img::eight_bit_pixels(*turn.image));
    }
  };
  auto prepare = [&](Turn& turn) {
    const PlannedImage& plan = export_plan.images[turn.n];
    try {
      // Decoded here when the image's pixels are not in memory.
      if (plan.failure) throw LoadError(plan.failure->reason, plan.failure->cause);
      // The folder first: an image that has nowhere to go is not decoded for nothing.
      turn.folder_was_there =
          platform::file_kind(plan.result_folder) == platform::FileKind::directory;
      platform::make_directories(plan.result_folder);
      // Every tile is made, committed and discarded in this folder, wherever it is moved.
      turn.folder.emplace(plan.result_folder);
      std::shared_ptr<const img::RowGate> rows;
      try {
        rows = take_image(turn);
      } catch (...) {
        // An image that cannot be read leaves no empty folder behind.
        if (!turn.folder_was_there) platform::remove_empty_directory(plan.result_folder);
        throw;
      }
      std::vector<std::string> names;
      names.reserve(plan.tiles.size());
      for (const PlannedTile& tile : plan.tiles) names.push_back(tile.file_name);
      // Keeps other exports from taking this export's temporary tiles for a killed one's, and
      // removes those of this image's tiles that a killed export left.
      turn.hold.emplace(*turn.folder, names);
      make_work(turn, std::move(rows));
      turn.ready = true;
    } catch (...) {
      turn.failure = current_reason();
    }
  };
  // Writes the rest of the image and counts what it came to; false once the export stops.
  auto finish = [&](Turn& turn, Turn* next) {
    const std::size_t n = turn.n;
    const PlannedImage& plan = export_plan.images[n];
    Reason failure = std::move(turn.failure);
    int written = 0;
    int blank = 0;
    const int tile_count = static_cast<int>(plan.tiles.size());
    bool stopped = false;
    if (turn.ready) {
      try {
        std::vector<WrittenTile> written_tiles;
        const auto make_room = [&] {
          if (next == nullptr || !next->started) return false;
          // Queued again in its own turn.
          wait_batch(pool, *next->started);
          next->started.reset();
          return true;
        };
        try {
          written = write_image(pool, parallel, *turn.work, plan, *turn.folder, batch_size, options,
                                failure, stopped, blank, written_tiles, std::move(turn.started),
                                make_room);
        } catch (const RowsBroken&) {
          // Nothing of it was committed, and its encoded tiles are gone with their batches.
          turn.work.reset();
          turn.image.reset();
          try {
            take_image(turn);
          } catch (...) {
            // An image that cannot be read leaves no empty folder behind.
            turn.hold.reset();
            if (!turn.folder_was_there) platform::remove_empty_directory(plan.result_folder);
            throw;
          }
          make_work(turn, nullptr);
          written = write_image(pool, parallel, *turn.work, plan, *turn.folder, batch_size, options,
                                failure, stopped, blank, written_tiles, nullptr, make_room);
        }
        if (!stopped && failure.text.empty() && plan.remove_other_tiles) {
          for (const std::string& old : plan.other_tiles) {
            if (platform::remove_regular_file(*turn.folder, old)) ++result.old_tiles_removed;
          }
        }
        if (export_plan.tiles.manifest && !stopped && failure.text.empty()) {
          write_manifest(*turn.folder, plan, export_plan.tiles, written_tiles);
        }
      } catch (...) {
        failure = current_reason();
      }
    }
    // Its pixels are not needed again by this export.
    turn.work.reset();
    turn.image.reset();
    prefetch.done(n);
    pixels[n].image.reset();
    result.tiles_written += written;
    if (stopped) {
      result.cancelled = true;
      if (written > 0) result.cut_short = CutShort{n, written, tile_count};
      return false;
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
    return true;
  };
  // Whether image n is made ready and its first batch queued while the image before it is still
  // being written: both written a batch of tiles at a time, into other folders, and both
  // images' pixels well within what may be held ahead (two very large images are written one
  // after the other).
  auto overlaps = [&](std::size_t n, const Turn& before) {
    const PlannedImage& plan = export_plan.images[n];
    const PlannedImage& earlier = export_plan.images[before.n];
    auto batched = [&](const PlannedImage& image) {
      return !image.tiles.empty() && !image.failure &&
             !tile_by_tile(export_plan.tiles, image.tiles.size(), parallel, parts_beside);
    };
    if (parallel <= 1 || !before.ready || !batched(plan) || !batched(earlier) ||
        earlier.result_folder == plan.result_folder) {
      return false;
    }
    return decoded_bytes(plan) + decoded_bytes(earlier) <= ahead_bytes / 4;
  };
  // An image made ready whose turn never came: its tiles under way end and are thrown away.
  auto discard = [&](Turn& turn) {
    if (turn.started) wait_batch(pool, *turn.started);
    turn.started.reset();
    turn.work.reset();
    turn.image.reset();
    turn.hold.reset();
    pixels[turn.n].image.reset();
    if (turn.ready && !turn.folder_was_there) {
      platform::remove_empty_directory(export_plan.images[turn.n].result_folder);
    }
  };

  std::unique_ptr<Turn> before;
  for (std::size_t n = 0; n < total; ++n) {
    if (cancelled(options)) break;
    auto turn = std::make_unique<Turn>(pool);
    turn->n = n;
    if (before && overlaps(n, *before)) {
      prepare(*turn);
      if (turn->ready) {
        const std::vector<PlannedTile>& tiles = export_plan.images[n].tiles;
        try {
          turn->started = submit_batch(pool, *turn->work, tiles, *turn->folder, options, 0,
                                       std::min(tiles.size(), batch_size));
        } catch (...) {
          // Whatever was queued ends first; the tiles are queued in their own turn instead.
          pool.wait_until([] { return false; });
          turn->started.reset();
        }
      }
      const bool go_on = finish(*before, turn.get());
      before.reset();
      if (!go_on) {
        discard(*turn);
        break;
      }
    } else {
      if (before && !finish(*before, nullptr)) {
        before.reset();
        break;
      }
      before.reset();
      if (cancelled(options)) break;
      prepare(*turn);
    }
    before = std::move(turn);
  }
  if (before) finish(*before, nullptr);
  if (cancelled(options) && result.jobs_done < total) result.cancelled = true;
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
