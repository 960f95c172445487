// WorkerPool: a few helper threads that share one call's work with the
// calling thread, for system calls that are many and independent (the stat
// of every entry of a large directory).
//
// The work is a range of indexes handed out in small chunks; each index is
// done exactly once, by whichever thread takes its chunk, so results stored
// by index come out the same whatever the threads do. The helpers start
// with every signal blocked (signals stay with the main thread) and wait
// between calls; the destructor ends them. Used from one thread at a time.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace merix::platform {

class WorkerPool {
 public:
  // A pool of at most `helpers` threads besides the caller; none start
  // until a call asks for them.
  explicit WorkerPool(int helpers) : maxHelpers_(helpers < 0 ? 0 : helpers) {}
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Calls work(begin, end) on consecutive ranges that cover [0, count) once
  // each, on the caller and on up to `helpers` helper threads, and returns
  // when every range is done. work must not throw. When no helper can be
  // started the caller does it all.
  template <typename Work>
  void ForEachRange(std::size_t count, int helpers, Work& work) {
    Run(count, helpers, [](void* context, std::size_t begin, std::size_t end) {
      (*static_cast<Work*>(context))(begin, end);
    }, &work);
  }

  // The helper threads started so far.
  int Started() const { return static_cast<int>(threads_.size()); }

 private:
  using RangeFn = void (*)(void* context, std::size_t begin, std::size_t end);

  void Run(std::size_t count, int helpers, RangeFn fn, void* context);
  void StartHelpers(int wanted);
  void HelperLoop(int index, std::uint64_t seen);
  void TakeChunks();

  const int maxHelpers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::uint64_t generation_ = 0;  // one more for every call that uses helpers
  int called_ = 0;                // helpers taking part in the current call
  int busy_ = 0;                  // of those, the ones not finished yet
  bool stopping_ = false;
  RangeFn fn_ = nullptr;
  void* context_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
};

}  // namespace merix::platform
