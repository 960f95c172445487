/*
 * Carries one string from a forked child to the parent over a pipe. The child runs the job, writes
 * its text and leaves through _exit; the parent reads to the end, reaps the child and hands the
 * text on only if the exit code was 0.
 */
#include "testkit/child_report.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "testkit/reap_child.h"

namespace merix::testing {

namespace {

void WriteAll(int fd, const std::string& text) {
  std::size_t sent = 0;
  while (sent < text.size()) {
    const ssize_t n = ::write(fd, text.data() + sent, text.size() - sent);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::string ReadAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<std::string> ReportFromChild(const std::function<std::string()>& job) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    return std::nullopt;
  }
  if (child == 0) {
    ::close(pipeFds[0]);
    int code = 0;
    try {
      WriteAll(pipeFds[1], job());
    } catch (...) {
      // The nonzero code makes the parent return nullopt when the job throws.
      code = 3;
    }
    ::_exit(code);
  }
  ::close(pipeFds[1]);
  std::string text = ReadAll(pipeFds[0]);
  ::close(pipeFds[0]);
  // Reaping comes after reading: a child whose report overfills the pipe cannot exit until the
  // parent drains it.
  const int status = ReapChild(child);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

}  // namespace merix::testing
