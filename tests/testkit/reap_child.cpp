/*
 * Waits for the child twice, first leaving it unreaped and then collecting its status, with the
 * removal by PID in between; a wait interrupted by a signal is repeated.
 */
#include "testkit/reap_child.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace merix::testing {

int ReapChild(pid_t pid, rusage* usage) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  const std::string id = std::to_string(pid);
  ::unlink(("/dev/shm/faketime_shm_" + id).c_str());
  ::unlink(("/dev/shm/sem.faketime_sem_" + id).c_str());
  int status = 0;
  while (::wait4(pid, &status, 0, usage) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace merix::testing
