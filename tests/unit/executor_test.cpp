/*
 * Checks how base::Executor, its groups and its jobs run, drop and wait for tasks, with worker
 * counts from zero to six. Where order matters, a test parks a running task at a Gate, learns that
 * it has started, and opens the gate only after looking at the state it wanted to hold still.
 * Tasks capture the test's locals by reference, so those locals must outlive the tasks that use
 * them. Results come back through atomics, or through slots that one task each writes.
 */
#include "base/executor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using base::Executor;
using base::Job;

// A gate that tasks wait at until the test opens it.
class Gate {
 public:
  // The gate stays open once opened, so a task that arrives later passes at once and open() may
  // come before pass().
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  // The predicate is tested under the lock before sleeping and after each wakeup, which covers
  // both an earlier open() and a spurious wakeup.
  void pass() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

// There is no timeout: the condition must be made true by another thread, which is why callers use
// it only with at least one worker.
void spin_until(const std::function<bool()>& done) {
  while (!done()) std::this_thread::yield();
}

TEST(Executor, EveryTaskOfAGroupRunsBeforeItsWaitReturns) {
  // With zero workers the tasks can only run on the calling thread, so the same expectations also
  // cover a wait that does the work itself.
  for (unsigned threads : {0u, 1u, 4u}) {
    SCOPED_TRACE(threads);
    Executor executor(threads);
    EXPECT_EQ(executor.threads(), threads);
    Executor::Group group(executor);
    for (int round = 0; round < 3; ++round) {
      // Plain ints suffice because task i alone writes slot i and the vector is read only after
      // the wait. The vector belongs to one round, so a task outliving the wait would write to a
      // dead object. Three rounds show that a group can be used again after waiting.
      std::vector<int> done(50, 0);
      for (int i = 0; i < 50; ++i) group.submit([&done, i] { done[i] += 1; });
      group.wait();
      EXPECT_EQ(done, std::vector<int>(50, 1));
      EXPECT_EQ(group.pending(), 0u);
    }
  }
}

TEST(Executor, WaitingForOneGroupLeavesAnotherGroupsTaskRunning) {
  Executor executor(2);
  Executor::Group slow(executor), quick(executor);
  Gate gate;
  std::atomic<bool> slow_done{false};
  slow.submit([&] {
    gate.pass();
    slow_done = true;
  });
  std::atomic<int> quick_done{0};
  for (int i = 0; i < 10; ++i) quick.submit([&] { ++quick_done; });
  // The gate is still closed here and this thread is the one that opens it, so if this wait took
  // the slow task it would block for good.
  quick.wait();
  EXPECT_EQ(quick_done.load(), 10);
  EXPECT_FALSE(slow_done.load());
  EXPECT_EQ(slow.pending(), 1u);
  // The executor's count covers both groups: none left in quick plus the one gated task in slow.
  EXPECT_EQ(executor.pending(), 1u);
  gate.open();
  slow.wait();
  EXPECT_TRUE(slow_done.load());
  EXPECT_EQ(executor.pending(), 0u);
}

TEST(Executor, WaitUntilReturnsOnceItsTasksAreDoneWhileLaterOnesOfTheGroupRun) {
  for (unsigned threads : {0u, 2u}) {
    SCOPED_TRACE(threads);
    Executor executor(threads);
    Executor::Group group(executor);
    Gate gate;
    std::atomic<bool> started{false};
    // Without workers the gated task would have to run on this thread, which would then block
    // before reaching its own gate.open().
    if (threads > 0) {
      // Under way on a worker before the others are queued, so that the waiter never takes it.
      group.submit([&] {
        started = true;
        gate.pass();
      });
      spin_until([&] { return started.load(); });
    }
    std::atomic<int> first{0};
    for (int i = 0; i < 6; ++i) group.submit([&] { ++first; });
    // The gated task is still pending in the two-worker run, so a plain wait() would hang here;
    // only the condition can end this one.
    group.wait_until([&] { return first.load() == 6; });
    EXPECT_EQ(first.load(), 6);
    if (threads > 0) {
      EXPECT_GE(group.pending(), 1u) << "the gated task still waits";
    }
    gate.open();
    // A condition nothing left in the group can make true ends the wait too.
    group.wait_until([] { return false; });
    EXPECT_EQ(group.pending(), 0u);
  }
}

TEST(Executor, CancelDropsTheGroupsUnstartedTasksOnly) {
  Executor executor(1);
  Executor::Group busy(executor), other(executor);
  Gate gate;
  std::atomic<bool> started{false};
  busy.submit([&] {
    started = true;
    gate.pass();
  });
  spin_until([&] { return started.load(); });
  // The one thread is held: these stay queued.
  std::atomic<int> dropped_ran{0}, other_ran{0};
  for (int i = 0; i < 5; ++i) busy.submit([&] { ++dropped_ran; });
  for (int i = 0; i < 3; ++i) other.submit([&] { ++other_ran; });
  // Six tasks of this group are pending before the call, five queued and one at the gate, and one
  // afterwards. The three of the other group share the queue time but must survive.
  busy.cancel();
  EXPECT_EQ(busy.pending(), 1u) << "the task under way";
  gate.open();
  busy.wait();
  other.wait();
  EXPECT_EQ(dropped_ran.load(), 0);
  EXPECT_EQ(other_ran.load(), 3);
}

TEST(Executor, ATaskWaitingForAnotherGroupDoesNotDeadlockWhenEveryThreadWaits) {
  for (unsigned threads : {0u, 1u, 3u}) {
    SCOPED_TRACE(threads);
    Executor executor(threads);
    Executor::Group outer(executor);
    std::atomic<int> leaves{0};
    // Each outer task takes a thread and waits for inner tasks that no free thread is left for.
    for (int i = 0; i < 6; ++i) {
      // The inner group lives on the task's own stack. With three workers, three outer tasks can
      // hold them all while their inner tasks are queued, so inner.wait() must get those run on
      // waiting threads. The total is 6 outer times 8 inner, 48.
      outer.submit([&] {
        Executor::Group inner(executor);
        for (int k = 0; k < 8; ++k) inner.submit([&] { ++leaves; });
        inner.wait();
      });
    }
    outer.wait();
    EXPECT_EQ(leaves.load(), 48);
  }
}

TEST(Executor, AThrowingTaskReachesTheWaiterOnceAndTheOthersStillRun) {
  for (unsigned threads : {0u, 4u}) {
    SCOPED_TRACE(threads);
    Executor executor(threads);
    Executor::Group group(executor), bystander(executor);
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i) {
      // The index is captured by value because the loop moves on while tasks run. The count goes
      // up before the throw, so the throwing task is among the 20.
      group.submit([&ran, i] {
        ++ran;
        if (i == 7) throw std::runtime_error("tile 7");
      });
    }
    bystander.submit([] {});
    try {
      group.wait();
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "tile 7");
    }
    EXPECT_EQ(ran.load(), 20);
    // The first wait handed the exception over, so a second one on the same group has nothing left
    // to throw.
    EXPECT_NO_THROW(group.wait());
    EXPECT_NO_THROW(bystander.wait());
  }
}

TEST(Executor, AGroupRunsNoMoreTasksAtOnceThanItsBound) {
  Executor executor(6);
  Executor::Group group(executor, 2);
  std::atomic<int> now{0}, most{0};
  for (int i = 0; i < 40; ++i) {
    group.submit([&] {
      const int running = ++now;
      int seen = most.load();
      // Raises the recorded peak without a lock. A failed exchange reloads seen, so the loop ends
      // when this value is stored or another task has recorded one at least as high.
      while (running > seen && !most.compare_exchange_weak(seen, running)) {
      }
      // Keeps tasks overlapping for a while, so that six workers would show a peak above 2 if the
      // bound were not held.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      --now;
    });
  }
  group.wait();
  EXPECT_LE(most.load(), 2);
  EXPECT_GE(most.load(), 1);
}

TEST(Executor, DestructionDropsQueuedTasksAndJoinsAfterTheRunningOne) {
  // The counters, gate and thread handle are declared outside the block because the worker and the
  // opener still use them while the block's destructors run.
  std::atomic<int> ran{0}, exits{0};
  Gate gate;
  std::atomic<bool> started{false};
  std::thread opener;
  {
    Executor executor(1, [&] { ++exits; });
    Executor::Group group(executor);
    group.submit([&] {
      started = true;
      gate.pass();
      ++ran;
    });
    for (int i = 0; i < 5; ++i) group.submit([&] { ++ran; });
    spin_until([&] { return started.load(); });
    group.cancel();
    // This thread goes straight on to destructors that block until the gated task ends, so another
    // thread has to open the gate. The queued tasks are cancelled first, which leaves ran at 1.
    opener = std::thread([&] { gate.open(); });
    // The group waits for its task under way, then the executor joins its thread.
  }
  opener.join();
  EXPECT_EQ(ran.load(), 1);
  EXPECT_EQ(exits.load(), 1);
}

TEST(Job, CancelBeforeItStartsDropsItAndAfterwardsItSeesTheFlag) {
  Executor executor(1);
  Executor::Group group(executor);
  // The first job opens hold to report that it is running, then stays at release. The only worker
  // is thus taken, and the second job is still queued when it is cancelled.
  Gate hold, release;
  std::atomic<bool> saw_cancel{false}, second_ran{false};
  Job first = Job::start(group, [&](const std::atomic<bool>& cancel) {
    hold.open();
    release.pass();
    saw_cancel = cancel.load();
  });
  hold.pass();
  Job second = Job::start(group, [&](const std::atomic<bool>&) { second_ran = true; });
  EXPECT_FALSE(second.finished());
  second.cancel();
  // The flag must be set before release opens, since the job reads it just after passing.
  first.cancel();
  release.open();
  group.wait();
  EXPECT_TRUE(saw_cancel.load());
  EXPECT_FALSE(second_ran.load());
  EXPECT_TRUE(first.finished());
  EXPECT_TRUE(second.finished());
  EXPECT_TRUE(second.cancelled());
  EXPECT_TRUE(Job().finished());
}

}  // namespace
