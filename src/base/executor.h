#pragma once

// The application's threads: a fixed set that runs the tasks of every part of the program, each
// part through groups of its own. A group can be waited for or cancelled without touching the
// other groups; a thread waiting for a group runs that group's queued tasks itself, so a task
// may submit to another group and wait for it even when every thread is busy.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace base {

class Executor {
 public:
  class Group;

  /// Starts up to `threads` threads (fewer when the system refuses more; with none, tasks run
  /// only on threads that wait for their group); each runs `at_thread_exit` last, for libraries
  /// that keep per-thread buffers.
  explicit Executor(unsigned threads, std::function<void()> at_thread_exit = {});
  /// Drops the tasks not yet started and joins the threads after their current task. Every
  /// group must be gone before.
  ~Executor();
  Executor(const Executor&) = delete;
  Executor& operator=(const Executor&) = delete;

  /// The threads running.
  unsigned threads() const { return static_cast<unsigned>(threads_.size()); }
  /// Tasks queued or running, of every group.
  std::size_t pending() const;

 private:
  friend class Group;
  struct GroupState {
    unsigned max_running = 0;  // 0: no bound
    std::size_t queued = 0;
    std::size_t running = 0;
    std::exception_ptr failure;
  };
  struct Entry {
    GroupState* group;
    std::function<void()> task;
  };

  void run_worker();
  // With the lock held: the first queued task that may start now (of `only`, when given).
  std::deque<Entry>::iterator next_runnable(const GroupState* only);
  // Runs the entry taken from the queue; takes and gives back the lock.
  void run_entry(std::unique_lock<std::mutex>& lock, Entry entry);

  std::function<void()> at_thread_exit_;
  std::vector<std::thread> threads_;
  mutable std::mutex mutex_;
  // Notified whenever a task is queued or finishes: workers and waiters check again.
  std::condition_variable changed_;
  std::deque<Entry> queue_;
  std::size_t running_ = 0;
  bool stopping_ = false;
};

/// A set of tasks on an executor that is waited for or cancelled as one.
class Executor::Group {
 public:
  /// At most `max_running` of its tasks run at the same time (0: as many as there are threads).
  explicit Group(Executor& executor, unsigned max_running = 0);
  /// Cancels the group and waits for its tasks under way.
  ~Group();
  Group(const Group&) = delete;
  Group& operator=(const Group&) = delete;

  Executor& executor() const { return executor_; }

  /// Queues a task. Tasks may run in any order and at the same time as each other.
  void submit(std::function<void()> task);
  /// Returns once every task of the group has finished, running queued ones on this thread
  /// meanwhile. Rethrows the first exception a task let out since the last wait (the other
  /// tasks still ran). A task must not wait for its own group.
  void wait();
  /// Returns once done() is true, or once no task of the group is left to make it so; runs
  /// queued tasks of the group on this thread meanwhile. done() is asked with the executor's
  /// lock held, whenever a task ends: it reads what the tasks set and must not block. A failure
  /// a task let out stays for wait().
  void wait_until(const std::function<bool()>& done);
  /// Drops the tasks not yet started; the ones under way finish. Returns at once.
  void cancel();
  /// Tasks of the group queued or running.
  std::size_t pending() const;

 private:
  // With the executor's lock held: runs queued tasks of the group until done() or none is left.
  void run_until(std::unique_lock<std::mutex>& lock, const std::function<bool()>& done);

  Executor& executor_;
  GroupState state_;
};

/// A job handed to a group, as its owner keeps it: it can be cancelled (the job is dropped when
/// it has not started, and sees the flag when it has) and asked whether it is finished.
class Job {
 public:
  Job() = default;

  /// Starts body on the group; body gets the job's cancel flag to look at as it goes.
  static Job start(Executor::Group& group, std::function<void(const std::atomic<bool>&)> body);

  void cancel() const;
  bool cancelled() const;
  /// Whether it ran to its end or was dropped; true for a job never started.
  bool finished() const;

 private:
  struct State {
    std::atomic<bool> cancel{false};
    std::atomic<bool> finished{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace base
