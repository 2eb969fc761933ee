#pragma once

// A fixed set of threads that run submitted tasks; the submitting thread waits for a batch of
// them. With no threads (or none that could be started) the tasks run on the waiting thread, so
// callers have one code path for any number of workers.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

class WorkerPool {
 public:
  /// Starts up to `threads` threads (fewer when the system refuses more); each runs
  /// `at_thread_exit` last, for libraries that keep per-thread buffers.
  explicit WorkerPool(unsigned threads, std::function<void()> at_thread_exit = {});
  /// Drops the tasks not yet started and joins the threads after their current task.
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  /// The threads running; 0 when tasks run on the waiting thread.
  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }

  /// Queues a task. Tasks may run in any order and at the same time as each other.
  void submit(std::function<void()> task);

  /// Returns once every task submitted so far has finished. Rethrows the first exception a task
  /// of the batch let out (the other tasks still ran).
  void wait();

 private:
  void run_worker();
  void run_task(std::function<void()>& task);

  std::function<void()> at_thread_exit_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable batch_done_;
  std::deque<std::function<void()>> queue_;
  std::size_t unfinished_ = 0;
  std::exception_ptr failure_;
  bool stopping_ = false;
};

}  // namespace base
