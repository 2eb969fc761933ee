/*
 * Checks the pool's contract from the caller's side: tasks are submitted in batches, and wait()
 * ends a batch, so results are read only after it. Zero threads is a valid setup in which wait()
 * itself does the work. The cases also cover an exception passing from a task to the waiter and
 * the hook run as threads end.
 */
#include "base/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

TEST(WorkerPool, EveryTaskOfEachBatchRunsBeforeWaitReturns) {
  for (unsigned threads : {0u, 1u, 4u}) {
    SCOPED_TRACE(threads);
    base::WorkerPool pool(threads);
    EXPECT_EQ(pool.threads(), threads);
    for (int batch = 0; batch < 3; ++batch) {
      std::vector<int> done(50, 0);
      for (int i = 0; i < 50; ++i) {
        // Each task writes its own element, so no lock is needed; a task run twice would leave 2.
        pool.submit([&done, i] { done[i] += 1; });
      }
      pool.wait();
      EXPECT_EQ(done, std::vector<int>(50, 1));
    }
    pool.wait();  // an empty batch returns at once
  }
}

TEST(WorkerPool, WithoutThreadsTheWaitingThreadRunsTheTasks) {
  base::WorkerPool pool(0);
  std::thread::id ran_on;
  pool.submit([&ran_on] { ran_on = std::this_thread::get_id(); });
  // A default id stands for no thread, so submit() has not run the task yet.
  EXPECT_EQ(ran_on, std::thread::id());
  pool.wait();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(WorkerPool, TasksRunOnThePoolThreads) {
  base::WorkerPool pool(3);
  std::mutex mutex;
  std::set<std::thread::id> seen;
  for (int i = 0; i < 30; ++i) {
    pool.submit([&] {
      std::lock_guard lock(mutex);
      seen.insert(std::this_thread::get_id());
    });
  }
  pool.wait();
  EXPECT_FALSE(seen.count(std::this_thread::get_id()));
  // Only an upper bound holds, since one quick thread may take several tasks.
  EXPECT_LE(seen.size(), 3u);
}

TEST(WorkerPool, AThrowingTaskReachesTheWaiterAndTheOthersStillRun) {
  for (unsigned threads : {0u, 4u}) {
    SCOPED_TRACE(threads);
    base::WorkerPool pool(threads);
    std::atomic<int> ran{0};
    for (int i = 0; i < 10; ++i) {
      pool.submit([&ran, i] {
        // Counting comes before the throw, so the failing task is included in the 10.
        ++ran;
        if (i == 3) throw std::runtime_error("task 3");
      });
    }
    EXPECT_THROW(pool.wait(), std::runtime_error);
    EXPECT_EQ(ran.load(), 10);
    // The next batch starts clean.
    pool.submit([&ran] { ++ran; });
    EXPECT_NO_THROW(pool.wait());
    EXPECT_EQ(ran.load(), 11);
  }
}

TEST(WorkerPool, EachThreadRunsTheExitHookOnce) {
  std::mutex mutex;
  std::multiset<std::thread::id> exits;
  {
    base::WorkerPool pool(4, [&] {
      std::lock_guard lock(mutex);
      exits.insert(std::this_thread::get_id());
    });
    // One task for four threads: at least three end without having run any, yet all four must call
    // the hook.
    pool.submit([] {});
    pool.wait();
  }
  // The pool is destroyed by now, so its hooks have finished and the set is read without the lock.
  EXPECT_EQ(exits.size(), 4u);
  EXPECT_EQ(std::set<std::thread::id>(exits.begin(), exits.end()).size(), 4u);
  EXPECT_FALSE(exits.count(std::this_thread::get_id()));
}

}  // namespace
