// Reaping a child process of a test.
//
// Under libfaketime (the faketime stage, and the runs the tests give a fixed
// clock) every process gets a semaphore and a shared-memory file in
// /dev/shm named by its PID, which the library's exit handler removes. A
// child the test kills, or one that dies of a signal, leaves them behind.
// ReapChild removes them while the child is still a zombie, so that its PID
// cannot yet name another process's files.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

namespace merix::testing {

// Waits for pid to end, removes what libfaketime left for it, and reaps it.
// Returns the wait status (as waitpid gives it); usage, when given, gets the
// child's resource usage.
int ReapChild(pid_t pid, rusage* usage = nullptr);

}  // namespace merix::testing
