#pragma once

// The pixels of an export's images had ahead of their turn: the images after the one being
// written are decoded on the executor, several at a time within a budget of bytes, while the
// earlier ones are encoded. Each decode keeps its own result and failure for its turn.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include "base/executor.h"
#include "export/engine.h"
#include "export/plan.h"

namespace exporting {

/// What an image's decoded pixels may take in memory.
std::uint64_t decoded_bytes(const PlannedImage& plan);

class Prefetch {
 public:
  /// Decodes ahead at most `at_once` images at a time (none with 0) whose pixels together stay
  /// within `budget` bytes; nothing starts once `cancel` is set.
  Prefetch(base::Executor& executor, const ExportPlan& plan, const std::vector<ImagePixels>& pixels,
           unsigned at_once, std::uint64_t budget, const std::atomic<bool>* cancel);
  /// Drops the decodes not started and waits for those under way; their pixels go.
  ~Prefetch();
  Prefetch(const Prefetch&) = delete;
  Prefetch& operator=(const Prefetch&) = delete;

  /// The pixels of image n, whose turn it is: waits for its decode under way, or decodes it on
  /// this thread when none was started; throws what its load threw. Starts decoding the next
  /// ones first.
  std::shared_ptr<const img::Image> take(std::size_t n);
  /// Image n is done with: its room goes to the next images.
  void done(std::size_t n);

 private:
  enum class State { idle, queued, running, ready, taken };
  struct Slot {
    State state = State::idle;
    std::uint64_t bytes = 0;
    std::shared_ptr<const img::Image> image;
    std::exception_ptr error;
  };

  // With the lock held: queues the next images that fit.
  void start_more();
  void run(std::size_t m);
  // With the lock held: the slot no longer counts as decoded ahead.
  void release(Slot& slot);

  const ExportPlan& plan_;
  const std::vector<ImagePixels>& pixels_;
  const unsigned at_once_;
  const std::uint64_t budget_;
  const std::atomic<bool>* cancel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Slot> slots_;
  std::size_t turn_ = 0;        // the image being written
  std::size_t next_ = 0;        // the first image not yet looked at for decoding ahead
  unsigned running_ = 0;        // decodes queued or under way
  std::uint64_t reserved_ = 0;  // bytes of the images decoded ahead, or being decoded
  // Last, so that its tasks end before the members they use go.
  base::Executor::Group group_;
};

}  // namespace exporting
