/*
 * Holds the pool to the same promises with and without threads: a task runs once, its Wait returns
 * after it ran, and its exception surfaces there. Loops over thread counts repeat the same steps,
 * with 0 covering tasks run by the waiting thread.
 */
#include "support/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace merix::support {
namespace {

TEST(TaskPool, EveryTaskRunsOnceWhateverOrderTheyFinishIn) {
  for (unsigned threads : {0u, 1u, 3u}) {
    SCOPED_TRACE(threads);
    TaskPool pool(threads);
    // Sized once, since atomics cannot be moved when a vector grows.
    std::vector<std::atomic<int>> runs(40);
    std::vector<std::uint64_t> tickets;
    for (int i = 0; i < 40; ++i) {
      tickets.push_back(pool.Submit([&runs, i, threads](unsigned worker) {
        EXPECT_LT(worker, threads == 0 ? 1u : threads);
        // Early tasks take longer, so that later ones finish first.
        if (i < 4) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        runs[static_cast<std::size_t>(i)].fetch_add(1);
      }));
    }
    // Waited for from the last to the first.
    for (int i = 39; i >= 0; --i) {
      // Without threads the first wait, for task 39, runs all 40 in order; the other waits find
      // their task done.
      pool.Wait(tickets[static_cast<std::size_t>(i)]);
      EXPECT_TRUE(pool.Finished(tickets[static_cast<std::size_t>(i)]));
      EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << i;
    }
  }
}

TEST(TaskPool, WithoutThreadsATaskRunsWhenWaitedForAndThoseBeforeItFirst) {
  TaskPool pool(0);
  std::vector<int> order;
  const std::uint64_t first = pool.Submit([&](unsigned) { order.push_back(1); });
  const std::uint64_t second = pool.Submit([&](unsigned) { order.push_back(2); });
  const std::uint64_t third = pool.Submit([&](unsigned) { order.push_back(3); });
  EXPECT_FALSE(pool.Finished(first)) << "nothing runs before a wait";
  // Runs the queue from its front up to the second task and stops, leaving the third queued.
  pool.Wait(second);
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(pool.Finished(first));
  EXPECT_FALSE(pool.Finished(third));
  pool.Wait(third);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(TaskPool, WhatATaskThrowsIsThrownByItsWait) {
  for (unsigned threads : {0u, 2u}) {
    SCOPED_TRACE(threads);
    TaskPool pool(threads);
    const std::uint64_t failing = pool.Submit([](unsigned) { throw std::runtime_error("no memory"); });
    const std::uint64_t fine = pool.Submit([](unsigned) {});
    EXPECT_THROW(pool.Wait(failing), std::runtime_error);
    // The task after the failing one still runs, and the exception does not leak into its wait.
    EXPECT_NO_THROW(pool.Wait(fine));
  }
}

}  // namespace
}  // namespace merix::support
