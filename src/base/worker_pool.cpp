/*
 * Runs queued tasks on worker threads, or inside wait() when there are none. One mutex guards the
 * queue, the unfinished count, the stop flag and the first failure, and it is released while a
 * task runs. A task counts as unfinished from submit() until after it has returned, so a task that
 * calls wait() would wait for itself.
 */
#include "base/worker_pool.h"

#include <system_error>
#include <utility>

namespace base {

WorkerPool::WorkerPool(unsigned threads, std::function<void()> at_thread_exit)
    : at_thread_exit_(std::move(at_thread_exit)) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      // All members are built by now, so a new thread may use the mutex at once, though it is
      // declared after threads_.
      threads_.emplace_back([this] { run_worker(); });
    } catch (const std::system_error&) {
      // Fewer threads only make the export slower; none at all still works on the caller.
      break;
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    unfinished_ -= queue_.size();
    queue_.clear();
  }
  work_ready_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(task));
    ++unfinished_;
  }
  work_ready_.notify_one();
}

void WorkerPool::run_task(std::function<void()>& task) {
  try {
    task();
  } catch (...) {
    std::lock_guard lock(mutex_);
    if (!failure_) failure_ = std::current_exception();
  }
}

void WorkerPool::wait() {
  std::unique_lock lock(mutex_);
  if (threads_.empty()) {
    while (!queue_.empty()) {
      std::function<void()> task = std::move(queue_.front());
      queue_.pop_front();
      // Unlocked because run_task locks the mutex when a task throws, and a task may submit more;
      // the loop picks those up.
      lock.unlock();
      run_task(task);
      lock.lock();
      --unfinished_;
    }
  }
  batch_done_.wait(lock, [this] { return unfinished_ == 0; });
  // The exchange clears the failure, so the next batch does not report it again.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void WorkerPool::run_worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) break;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    run_task(task);
    // The task's captures go before the batch counts as done: they may refer to the caller.
    task = nullptr;
    lock.lock();
    if (--unfinished_ == 0) batch_done_.notify_all();
  }
  lock.unlock();
  if (at_thread_exit_) at_thread_exit_();
}

}  // namespace base
