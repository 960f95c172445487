#include "platform/worker_pool.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace merix::platform {
namespace {

// Every index is done exactly once, whatever the count and the helpers a
// call asks for, also when one pool serves calls that ask for more, fewer
// and no helpers in turn.
TEST(WorkerPoolTest, EveryIndexIsDoneOnceInEachCall) {
  struct Case {
    const char* label;
    std::size_t count;
    int helpers;
  } cases[] = {
      {"nothing to do", 0, 3},
      {"less than a chunk, helpers asked", 5, 3},
      {"one chunk exactly", 16, 2},
      {"a chunk and one", 17, 3},
      {"many chunks", 1000, 3},
      {"fewer helpers than before", 999, 1},
      {"no helpers: the caller alone", 333, 0},
      {"more helpers than the pool holds", 700, 9},
      {"many chunks again", 4097, 3},
  };
  WorkerPool pool(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<std::atomic<int>> done(c.count);
    auto work = [&done](std::size_t begin, std::size_t end) {
      ASSERT_LT(begin, end);
      for (std::size_t i = begin; i < end; ++i) done[i].fetch_add(1);
    };
    pool.ForEachRange(c.count, c.helpers, work);
    for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(done[i].load(), 1) << "index " << i;
    EXPECT_LE(pool.Started(), 3);
  }
}

// The helpers leave every signal to the main thread, and take part in the
// work (a call of many slow chunks is shared).
TEST(WorkerPoolTest, HelpersShareTheWorkWithEverySignalBlocked) {
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  WorkerPool pool(3);
  const std::thread::id caller = std::this_thread::get_id();
  std::mutex mutex;
  std::set<std::thread::id> threads;
  bool helperTakesSignals = false;
  auto work = [&](std::size_t, std::size_t) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::lock_guard<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
    if (std::this_thread::get_id() != caller &&
        (!sigismember(&mask, SIGINT) || !sigismember(&mask, SIGTERM) ||
         !sigismember(&mask, SIGHUP))) {
      helperTakesSignals = true;
    }
  };
  pool.ForEachRange(16 * 100, 3, work);
  EXPECT_EQ(pool.Started(), 3);
  EXPECT_GT(threads.size(), 1u) << "the helpers did some of the chunks";
  EXPECT_FALSE(helperTakesSignals);
  sigset_t after;
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) {
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal))
        << "the caller's mask is as it was, signal " << signal;
  }
}

}  // namespace
}  // namespace merix::platform
