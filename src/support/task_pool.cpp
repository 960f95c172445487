/*
 * Runs queued tasks on worker threads, or on the waiting thread when there are none. Submit gives
 * each task a ticket that indexes both its done flag and its stored exception; Work fills them in
 * and Wait collects them. With threads, one mutex guards the queue and both vectors.
 */
#include "support/task_pool.h"

#include <optional>
#include <utility>

#include "platform/signals.h"

namespace merix::support {

TaskPool::TaskPool(unsigned threads) {
  // With the room reserved, adding a thread cannot fail after it was started; a running thread
  // dropped unjoined would end the program.
  threads_.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    std::optional<std::thread> thread = platform::StartThreadWithoutSignals([this, i] { Work(i); });
    if (!thread) break;
    threads_.push_back(std::move(*thread));
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  queued_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

std::uint64_t TaskPool::Submit(Task task) {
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

bool TaskPool::IsDone(std::uint64_t ticket) const {
  return ticket < done_.size() && done_[ticket];
}

void TaskPool::Wait(std::uint64_t ticket) {
  if (threads_.empty()) {
    RunInline(ticket);
  } else {
    std::unique_lock<std::mutex> lock(mutex_);
    finished_.wait(lock, [&] { return IsDone(ticket); });
  }
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Taking the exception out means a second Wait on the same ticket does not throw it again.
    if (ticket < failures_.size()) failure = std::exchange(failures_[ticket], nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

bool TaskPool::Finished(std::uint64_t ticket) {
  std::lock_guard<std::mutex> lock(mutex_);
  return IsDone(ticket);
}

void TaskPool::RunInline(std::uint64_t ticket) {
  while (!IsDone(ticket) && !queue_.empty()) {
    Queued next = std::move(queue_.front());
    queue_.pop_front();
    try {
      next.task(0);
    } catch (...) {
      // Kept for the task's own Wait, which may not be the one running it now.
      failures_[next.ticket] = std::current_exception();
    }
    done_[next.ticket] = true;
  }
}

void TaskPool::Work(unsigned worker) {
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
      std::lock_guard<std::mutex> lock(mutex_);
      // Flag and exception change under one lock, so a waiter never sees a task done without its
      // failure.
      done_[next.ticket] = true;
      failures_[next.ticket] = failure;
    }
    // Waiters share this condition but want different tickets, so all are woken.
    finished_.notify_all();
  }
}

}  // namespace merix::support
