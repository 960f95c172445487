// TaskPool: a few threads that run tasks for the one thread that owns them
// while it goes on with its own work (the download log is read and counted
// there while chunks of it are parsed here), whose results the owner then
// takes in its own order. Tasks may finish in any order; Wait returns when
// the task asked for has run. A pool of no threads, or one the host gave no
// thread, runs each task itself, in the order submitted, when it is waited
// for, so the same code serves one processor and many.
//
// The threads take no signal: signals stay with the owning thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace merix::support {

class TaskPool {
 public:
  // The task gets the number of the thread that runs it (0..threads-1; 0
  // in a pool of no threads), e.g. to use that thread's own scratch space.
  using Task = std::function<void(unsigned worker)>;

  // Up to `threads` threads: fewer when the host gives no more.
  explicit TaskPool(unsigned threads);
  ~TaskPool();  // lets running tasks end, drops the others, joins
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  unsigned Threads() const { return static_cast<unsigned>(threads_.size()); }
  // Queues the task; the ticket returned is for Wait.
  std::uint64_t Submit(Task task);
  // Returns once the task has run; an exception it threw is thrown here.
  void Wait(std::uint64_t ticket);
  // Whether the task has run (without waiting; in a pool of no threads only
  // once it was waited for).
  bool Finished(std::uint64_t ticket);

 private:
  struct Queued {
    std::uint64_t ticket;
    Task task;
  };
  void Work(unsigned worker);
  void RunInline(std::uint64_t ticket);
  bool IsDone(std::uint64_t ticket) const;

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable finished_;
  std::deque<Queued> queue_;
  std::vector<bool> done_;  // by ticket
  std::vector<std::exception_ptr> failures_;  // by ticket, when one threw
  std::uint64_t nextTicket_ = 0;
  bool stopping_ = false;
};

}  // namespace merix::support
