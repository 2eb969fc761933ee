#include "export/engine.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

#include "app/texts.h"
#include "base/path_parts.h"
#include "export/grid.h"
#include "platform/atomic_file.h"

namespace exporting {

namespace {

// Error texts of the libraries may span lines; an error line of the report is one line.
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

std::string error_line(const ImagePlan& plan, std::string_view reason) {
  return text::format(text::kImageError,
                      {{"file name", plan.file_name}, {"error text", one_line(reason)}});
}

std::string current_reason() {
  try {
    throw;
  } catch (const std::exception& e) {
    // Never empty: an empty reason would read as "no error" to the caller.
    if (*e.what() != '\0') return e.what();
  } catch (...) {
  }
  return "unknown error";
}

const img::Image& image_of(const ExportJob& job) {
  if (!job.image) throw std::invalid_argument("image not loaded");
  return *job.image;
}

// Crops one cell and encodes it into a fresh temporary file beside its tile, so that the tile
// itself only ever changes by a rename. Returns the temporary file's path.
std::string encode_tile(const img::Image& image, const Cell& cell, const std::string& folder,
                        const std::string& tile_name) {
  const img::Image tile = img::crop_rounded(image, cell.left, cell.top, cell.right, cell.bottom);
  std::string temp = platform::create_temp_file(folder, tile_name);
  try {
    img::save_png(tile, temp);
  } catch (...) {
    platform::remove_file(temp);
    throw;
  }
  return temp;
}

void commit_tile(const std::string& temp, const std::string& tile_path) {
  try {
    platform::replace_file(temp, tile_path);
  } catch (...) {
    platform::remove_file(temp);
    throw;
  }
}

struct TileWork {
  enum class State { waiting, running, encoded, failed, dropped };
  Cell cell;
  std::string name;
  State state = State::waiting;
  std::string temp;   // when encoded
  std::string error;  // when failed
};

// One image in flight. Workers touch it only under the pool's mutex.
struct ImageWork {
  const ExportJob* job = nullptr;
  const ImagePlan* plan = nullptr;
  std::string setup_error;  // set when the folder could not be made: no tiles then
  std::vector<TileWork> tiles;
  std::size_t next_commit = 0;
  // No tile at or beyond this index will be committed: the first failure known so far.
  std::size_t stop_at = static_cast<std::size_t>(-1);
  int written = 0;
};

// Tiles of the images in flight are cropped and encoded on worker threads into temporary files;
// the calling thread makes the folders and renames the tiles in grid order, image after image,
// and stops an image at its first failing tile, exactly as a run on one thread would.
class ParallelExport {
 public:
  ParallelExport(const std::vector<ExportJob>& jobs, const std::vector<ImagePlan>& plans,
                 const ExportOptions& options, unsigned threads)
      : jobs_(jobs), plans_(plans), options_(options), threads_(threads) {}

  ~ParallelExport() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      // Left only by failed images, or by an exception: nothing of it will be committed.
      queue_.clear();
    }
    work_ready_.notify_all();
    for (auto& worker : workers_) worker.join();
    // Only after an exception: temporary files of tiles never committed must not stay.
    for (auto& image : images_) {
      for (auto& tile : image->tiles) {
        if (tile.state == TileWork::State::encoded) platform::remove_file(tile.temp);
      }
    }
  }

  /// False when no worker thread could be started.
  bool start() {
    for (unsigned i = 0; i < threads_; ++i) {
      try {
        workers_.emplace_back([this] { work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    threads_ = static_cast<unsigned>(workers_.size());
    return !workers_.empty();
  }

  ExportResult run() {
    ExportResult result;
    std::size_t next_job = 0;
    std::deque<ImageWork*> active;
    std::unique_lock lock(mutex_);
    while (next_job < jobs_.size() || !active.empty()) {
      while (next_job < jobs_.size() &&
             (active.empty() || (queue_.size() < threads_ && may_start(next_job, active)))) {
        active.push_back(admit(next_job++, lock));
      }
      ImageWork& image = *active.front();
      bool finished = false;
      if (!image.setup_error.empty()) {
        result.error_lines.push_back(error_line(*image.plan, image.setup_error));
        finished = true;
      } else if (image.next_commit == image.tiles.size()) {
        result.tile_total += image.written;
        finished = true;
      } else {
        TileWork& tile = image.tiles[image.next_commit];
        if (tile.state == TileWork::State::encoded) {
          const std::string temp = tile.temp;
          const std::string path =
              base::join_path(image.plan->result_folder, tile.name, options_.style);
          lock.unlock();
          std::string error;
          try {
            commit_tile(temp, path);
          } catch (...) {
            error = current_reason();
          }
          lock.lock();
          tile.temp.clear();
          if (error.empty()) {
            tile.state = TileWork::State::dropped;
            ++image.written;
            ++image.next_commit;
          } else {
            tile.state = TileWork::State::failed;
            tile.error = std::move(error);
          }
          continue;
        }
        if (tile.state == TileWork::State::failed) {
          fail(image, image.next_commit);
          result.error_lines.push_back(error_line(*image.plan, tile.error));
          finished = true;
        } else {
          tile_done_.wait(lock);
          continue;
        }
      }
      if (finished) {
        active.pop_front();
        ++finished_;
        if (options_.progress) {
          lock.unlock();
          options_.progress(static_cast<int>(finished_), static_cast<int>(jobs_.size()));
          lock.lock();
        }
      }
    }
    return result;
  }

 private:
  // An image whose folder lies inside the folder of an image still being written could meet
  // that image's tiles on its way; it waits, so that the order of a one-thread run holds.
  bool may_start(std::size_t job, const std::deque<ImageWork*>& active) const {
    for (const ImageWork* image : active) {
      if (path_is_inside(plans_[job].result_folder, image->plan->result_folder, options_.style))
        return false;
    }
    return true;
  }

  ImageWork* admit(std::size_t job, std::unique_lock<std::mutex>& lock) {
    auto work = std::make_unique<ImageWork>();
    work->job = &jobs_[job];
    work->plan = &plans_[job];
    lock.unlock();
    std::vector<Cell> cells;
    try {
      const img::Image& image = image_of(*work->job);
      platform::make_directories(work->plan->result_folder);
      cells = grid_cells(work->job->lines, image.width(), image.height());
    } catch (...) {
      work->setup_error = current_reason();
    }
    lock.lock();
    ImageWork* raw = work.get();
    images_.push_back(std::move(work));
    for (std::size_t i = 0; i < cells.size(); ++i) {
      TileWork tile;
      tile.cell = cells[i];
      tile.name = tile_file_name(raw->plan->stem, cells[i].row, cells[i].column);
      raw->tiles.push_back(std::move(tile));
      queue_.push_back({raw, i});
    }
    if (!cells.empty()) work_ready_.notify_all();
    return raw;
  }

  // The image ends at tile index: later tiles are never committed; their temporary files go.
  void fail(ImageWork& image, std::size_t index) {
    image.stop_at = index;
    for (std::size_t i = index + 1; i < image.tiles.size(); ++i) {
      TileWork& tile = image.tiles[i];
      if (tile.state == TileWork::State::encoded) {
        platform::remove_file(tile.temp);
        tile.temp.clear();
        tile.state = TileWork::State::dropped;
      }
    }
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) break;
      auto [image, index] = queue_.front();
      queue_.pop_front();
      // The calling thread may be waiting for room in the queue to start the next image.
      tile_done_.notify_all();
      TileWork& tile = image->tiles[index];
      if (index > image->stop_at) {
        tile.state = TileWork::State::dropped;
        continue;
      }
      tile.state = TileWork::State::running;
      const Cell cell = tile.cell;
      const std::string name = tile.name;
      lock.unlock();
      std::string temp;
      std::string error;
      try {
        temp = encode_tile(*image->job->image, cell, image->plan->result_folder, name);
      } catch (...) {
        error = current_reason();
      }
      lock.lock();
      if (index > image->stop_at) {
        if (!temp.empty()) platform::remove_file(temp);
        tile.state = TileWork::State::dropped;
      } else if (error.empty()) {
        tile.state = TileWork::State::encoded;
        tile.temp = std::move(temp);
      } else {
        tile.state = TileWork::State::failed;
        tile.error = std::move(error);
        // Tiles after a failing one are never committed: do not start them.
        image->stop_at = index;
      }
      tile_done_.notify_all();
    }
    lock.unlock();
    img::end_worker_thread();
  }

  const std::vector<ExportJob>& jobs_;
  const std::vector<ImagePlan>& plans_;
  const ExportOptions& options_;
  unsigned threads_;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable tile_done_;
  std::deque<std::pair<ImageWork*, std::size_t>> queue_;
  std::vector<std::unique_ptr<ImageWork>> images_;
  std::size_t finished_ = 0;
  bool stopping_ = false;
};

ExportResult export_sequentially(const std::vector<ExportJob>& jobs,
                                 const std::vector<ImagePlan>& plans,
                                 const ExportOptions& options) {
  ExportResult result;
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    const ImagePlan& plan = plans[k];
    try {
      std::shared_ptr<const img::Image> pixels = jobs[k].image;
      if (!pixels && jobs[k].decode) pixels = jobs[k].decode();
      if (!pixels) throw std::invalid_argument("image not loaded");
      const img::Image& image = *pixels;
      platform::make_directories(plan.result_folder);
      int written = 0;
      for (const Cell& cell : grid_cells(jobs[k].lines, image.width(), image.height())) {
        const std::string name = tile_file_name(plan.stem, cell.row, cell.column);
        const std::string temp = encode_tile(image, cell, plan.result_folder, name);
        commit_tile(temp, base::join_path(plan.result_folder, name, options.style));
        ++written;
      }
      result.tile_total += written;
    } catch (...) {
      result.error_lines.push_back(error_line(plan, current_reason()));
    }
    if (options.progress) options.progress(static_cast<int>(k + 1), static_cast<int>(jobs.size()));
  }
  return result;
}

}  // namespace

void prepare_process() { platform::ignore_file_size_signal(); }

ExportResult export_tiles(const std::vector<ExportJob>& jobs, std::string_view output_dir_text,
                          const ExportOptions& options) {
  prepare_process();
  img::init();
  std::vector<std::string> paths;
  paths.reserve(jobs.size());
  for (const ExportJob& job : jobs) paths.push_back(job.image_path);
  const std::vector<ImagePlan> plans = plan_images(paths, output_dir_text, options.style);

  unsigned workers = options.workers != 0 ? options.workers : std::thread::hardware_concurrency();
  std::size_t tiles = 0;
  for (const ExportJob& job : jobs) {
    if (job.image) tiles += grid_cells(job.lines, job.image->width(), job.image->height()).size();
  }
  if (workers > tiles) workers = static_cast<unsigned>(tiles);
  // Images still to be decoded go one at a time, each decode with the library's own threads,
  // so that no more than one of them is in memory.
  for (const ExportJob& job : jobs) {
    if (!job.image) workers = 1;
  }
  if (workers > 1) {
    // The workers are the parallelism; one thread per tile keeps memory to one tile a worker.
    img::OneThreadPerOperation one_thread;
    ParallelExport parallel(jobs, plans, options, workers);
    if (parallel.start()) return parallel.run();
  }
  return export_sequentially(jobs, plans, options);
}

}  // namespace exporting
