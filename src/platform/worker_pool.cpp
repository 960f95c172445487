#include "platform/worker_pool.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/signals.h"

namespace merix::platform {
namespace {

// Indexes a thread takes at a time: few enough that the threads end
// together, enough that taking them costs nothing beside a system call each.
constexpr std::size_t kChunk = 16;

}  // namespace

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

void WorkerPool::StartHelpers(int wanted) {
  const std::uint64_t now = generation_;
  while (Started() < wanted) {
    const int index = Started();
    std::optional<std::thread> thread =
        StartThreadWithoutSignals([this, index, now] { HelperLoop(index, now); });
    if (!thread) break;  // the host gives no more threads: fewer helpers do it
    threads_.push_back(std::move(*thread));
  }
}

void WorkerPool::Run(std::size_t count, int helpers, RangeFn fn, void* context) {
  helpers = std::min(helpers, maxHelpers_);
  if (helpers > Started()) StartHelpers(helpers);
  helpers = std::min(helpers, Started());
  if (helpers <= 0) {
    if (count != 0) fn(context, 0, count);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fn_ = fn;
    context_ = context;
    count_ = count;
    next_.store(0, std::memory_order_relaxed);
    called_ = helpers;
    busy_ = helpers;
    ++generation_;
  }
  wake_.notify_all();
  TakeChunks();
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return busy_ == 0; });
}

void WorkerPool::TakeChunks() {
  for (;;) {
    const std::size_t begin = next_.fetch_add(kChunk, std::memory_order_relaxed);
    if (begin >= count_) return;
    fn_(context_, begin, std::min(begin + kChunk, count_));
  }
}

// `seen` is the call the helper was started after: it takes part only in
// later ones.
void WorkerPool::HelperLoop(int index, std::uint64_t seen) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this, seen] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    if (index >= called_) continue;  // this call asked for fewer helpers
    lock.unlock();
    TakeChunks();
    lock.lock();
    if (--busy_ == 0) idle_.notify_one();
  }
}

}  // namespace merix::platform
