/*
 * Runs submitted tasks on a fixed set of threads, or, with zero threads, on the caller's own
 * thread inside Wait. A ticket is the index of its task in done_ and failures_, which share mutex_
 * with the queue. An exception thrown by a task is stored under its ticket and rethrown by Wait.
 */
#include "support/worker_pool.h"

#include <utility>

#include "platform/signals.h"

namespace merix {

WorkerPool::WorkerPool(unsigned threads) {
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this, i] { Work(i); });
}

// Drops tasks not yet started; join lets running ones finish.
WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::uint64_t WorkerPool::Submit(Task task) {
  std::uint64_t ticket = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ticket = nextTicket_++;
    done_.push_back(false);
    failures_.emplace_back();
    queue_.push_back(Queued{ticket, std::move(task)});
  }
  queued_.notify_one();
  return ticket;
}

// Takes no lock itself: with worker threads, the caller must hold mutex_.
bool WorkerPool::IsDone(std::uint64_t ticket) const {
  return ticket < done_.size() && done_[ticket];
}

void WorkerPool::Wait(std::uint64_t ticket) {
  if (threads_.empty()) {
    RunInline(ticket);
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return IsDone(ticket); });
  }
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the exception out means a second Wait on this ticket returns normally.
    if (ticket < failures_.size()) failure = std::exchange(failures_[ticket], nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

bool WorkerPool::Finished(std::uint64_t ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  return IsDone(ticket);
}

// Runs in queue order up to the ticket: with 0 to 3 queued, Wait(2) runs 0, 1 and 2 and leaves 3.
void WorkerPool::RunInline(std::uint64_t ticket) {
  while (!IsDone(ticket) && !queue_.empty()) {
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    try {
      next.task(0);
    } catch (...) {
      failures_[next.ticket] = std::current_exception();
    }
    done_[next.ticket] = true;
  }
}

void WorkerPool::Work(unsigned worker) {
  platform::BlockSignalsInThisThread();
  for (;;) {
    Queued next;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      next = std::move(queue_.front());
      queue_.pop_front();
    }
    std::exception_ptr failure;
    try {
      next.task(worker);
    } catch (...) {
      failure = std::current_exception();
    }
    {
      // Both are set under one lock, so no waiter sees a finished task without its failure.
      std::lock_guard<std::mutex> lock(mutex_);
      done_[next.ticket] = true;
      failures_[next.ticket] = failure;
    }
    // Waiters may want different tickets; waking just one could pick the wrong one.
    finished_.notify_all();
  }
}

}  // namespace merix
