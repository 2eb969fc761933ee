/*
 * Tasks of all groups share one queue, one mutex and one condition variable. Group::submit()
 * appends an entry, and a worker or a thread waiting on that group takes the first entry whose
 * group is under its bound and passes it to run_entry(), which runs it unlocked and then updates
 * the counts. Entries point to their group's state, so a group has to outlive its tasks. Job
 * builds on this with a shared state that outlasts the task.
 */
#include "base/executor.h"

#include <system_error>
#include <utility>

namespace base {

// Workers start in the body, once every member they use is initialised. Reserving first keeps a
// started thread from being moved by a reallocation.
Executor::Executor(unsigned threads, std::function<void()> at_thread_exit)
    : at_thread_exit_(std::move(at_thread_exit)) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      threads_.emplace_back([this] { run_worker(); });
    } catch (const std::system_error&) {
      // Fewer threads only make the work slower; none at all still runs on the waiters.
      break;
    }
  }
}

// The dropped tasks are destroyed when the function returns, after the joins and outside the lock,
// so destructors of their captures may take the mutex.
Executor::~Executor() {
  std::deque<Entry> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Entry& entry : queue_) --entry.group->queued;
    dropped.swap(queue_);
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::size_t Executor::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size() + running_;
}

// Skipping entries of groups at their bound keeps them from holding up others: with A limited to 1
// and running, the queue A, A, B yields B. The iterator is good only while the lock is held.
std::deque<Executor::Entry>::iterator Executor::next_runnable(const GroupState* only) {
  for (auto it = queue_.begin(); it != queue_.end(); ++it) {
    if (only != nullptr && it->group != only) continue;
    const GroupState& group = *it->group;
    if (group.max_running == 0 || group.running < group.max_running) return it;
  }
  return queue_.end();
}

void Executor::run_entry(std::unique_lock<std::mutex>& lock, Entry entry) {
  GroupState& group = *entry.group;
  --group.queued;
  ++group.running;
  ++running_;
  lock.unlock();
  std::exception_ptr failure;
  try {
    entry.task();
  } catch (...) {
    failure = std::current_exception();
  }
  // The task's captures go before the task counts as done: they may refer to its submitter.
  entry.task = nullptr;
  lock.lock();
  // Only the first failure is kept; later ones are discarded until wait() takes it.
  if (failure && !group.failure) group.failure = failure;
  --group.running;
  --running_;
  // From here on the group may be destroyed by a waiter that sees no task left, so only executor
  // members are touched below.
  lock.unlock();
  changed_.notify_all();
  lock.lock();
}

void Executor::run_worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    auto next = queue_.end();
    changed_.wait(lock, [&] {
      if (stopping_) return true;
      next = next_runnable(nullptr);
      return next != queue_.end();
    });
    // Stopping comes before any use of next, which the predicate leaves unset in that case.
    if (stopping_) break;
    Entry entry = std::move(*next);
    queue_.erase(next);
    run_entry(lock, std::move(entry));
  }
  lock.unlock();
  if (at_thread_exit_) at_thread_exit_();
}

Executor::Group::Group(Executor& executor, unsigned max_running) : executor_(executor) {
  state_.max_running = max_running;
}

Executor::Group::~Group() {
  cancel();
  try {
    wait();
  } catch (...) {
    // Nobody waits for the result any more.
  }
}

void Executor::Group::submit(std::function<void()> task) {
  {
    std::lock_guard lock(executor_.mutex_);
    executor_.queue_.push_back({&state_, std::move(task)});
    ++state_.queued;
  }
  // Workers and waiters of different groups sleep on the same condition, so waking just one could
  // reach a thread that cannot run this task.
  executor_.changed_.notify_all();
}

void Executor::Group::wait() {
  std::unique_lock lock(executor_.mutex_);
  run_until(lock, [] { return false; });
  if (state_.failure) std::rethrow_exception(std::exchange(state_.failure, nullptr));
}

void Executor::Group::wait_until(const std::function<bool()>& done) {
  std::unique_lock lock(executor_.mutex_);
  run_until(lock, done);
}

void Executor::Group::run_until(std::unique_lock<std::mutex>& lock,
                                const std::function<bool()>& done) {
  for (;;) {
    if (done() || (state_.queued == 0 && state_.running == 0)) return;
    auto next = executor_.next_runnable(&state_);
    if (next != executor_.queue_.end()) {
      Entry entry = std::move(*next);
      executor_.queue_.erase(next);
      executor_.run_entry(lock, std::move(entry));
      continue;
    }
    executor_.changed_.wait(lock);
  }
}

void Executor::Group::cancel() {
  // Tasks are destroyed after the lock is released, as their captures' destructors may call back
  // into the executor.
  std::vector<std::function<void()>> dropped;
  {
    std::lock_guard lock(executor_.mutex_);
    auto& queue = executor_.queue_;
    for (auto it = queue.begin(); it != queue.end();) {
      if (it->group != &state_) {
        ++it;
        continue;
      }
      dropped.push_back(std::move(it->task));
      it = queue.erase(it);
      --state_.queued;
    }
  }
  // Waiters of the group may be done now.
  executor_.changed_.notify_all();
}

std::size_t Executor::Group::pending() const {
  std::lock_guard lock(executor_.mutex_);
  return state_.queued + state_.running;
}

Job Job::start(Executor::Group& group, std::function<void(const std::atomic<bool>&)> body) {
  Job job;
  job.state_ = std::make_shared<State>();
  // Finished once the task is gone, whether it ran or was dropped unstarted.
  struct Finisher {
    std::shared_ptr<State> state;
    ~Finisher() {
      if (state) state->finished.store(true);
    }
  };
  // std::function needs a copyable callable, so the Finisher is shared and its destructor runs
  // once, with the last copy of the task.
  auto finisher = std::make_shared<Finisher>();
  finisher->state = job.state_;
  group.submit([finish = std::move(finisher), body = std::move(body)] {
    State& state = *finish->state;
    // Cancelling leaves the task in the queue; when its turn comes it returns without calling
    // body.
    if (!state.cancel.load()) body(state.cancel);
  });
  return job;
}

void Job::cancel() const {
  if (state_) state_->cancel.store(true);
}

bool Job::cancelled() const { return state_ && state_->cancel.load(); }

bool Job::finished() const { return !state_ || state_->finished.load(); }

}  // namespace base
