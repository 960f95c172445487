/*
 * Starts the merix binary on three pipes and lets the test steer it while it runs. Output collects
 * in out_ and err_: WaitForOutput reads only standard output as far as the test needs, and Finish
 * drains both pipes and reaps the child. Once exit_ is set the process is gone, which is what
 * Finish and the destructor check.
 */
#include "testkit/child_merix.h"

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "testkit/reap_child.h"

namespace merix::testing {

ChildMerix::ChildMerix(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env,
                       const std::vector<int>& ignored, bool envOnly) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // A copy of in[1] left open in the child would keep its own standard input from ever reaching
    // its end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (envOnly) {
      std::map<std::string, std::string> kept;
      // The sanitizers' options, and the test program's own run-lock place.
      for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "MERIX_LOCK_DIR"}) {
        if (const char* value = getenv(name)) kept[name] = value;
      }
      clearenv();
      for (const auto& [k, v] : kept) setenv(k.c_str(), v.c_str(), 1);
    }
    // Set after the kept variables, so a value in env wins over one carried across clearenv.
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    const rlimit noCore{0, 0};  // a test's fatal signal leaves no core file
    setrlimit(RLIMIT_CORE, &noCore);
    // Whatever the test was started with (a shell's background job ignores
    // SIGINT and SIGQUIT), the signals take their default course.
    for (int s : {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE}) signal(s, SIG_DFL);
    // An ignored signal stays ignored across execv, so the binary starts with it that way.
    for (int s : ignored) signal(s, SIG_IGN);
    std::string binary = MERIX_BINARY;
    std::vector<std::string> copy = args;
    std::vector<char*> argv{binary.data()};
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  outFd_ = out[0];
  errFd_ = err[0];
}

ChildMerix::~ChildMerix() {
  if (exit_ < 0 && pid_ > 0) {
    kill(pid_, SIGKILL);
    Finish();
  }
}

bool ChildMerix::WaitForOutput(const std::string& text) {
  char buffer[4096];
  // The search covers everything read so far, so text that arrived during an earlier wait is found
  // without another read.
  while (out_.find(text) == std::string::npos) {
    ssize_t n = read(outFd_, buffer, sizeof buffer);
    if (n <= 0) return false;
    out_.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

void ChildMerix::Signal(int signalNumber) { kill(pid_, signalNumber); }

void ChildMerix::Input(const std::string& bytes) {
  ssize_t ignored = write(in_, bytes.data(), bytes.size());
  (void)ignored;
}

void ChildMerix::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

int ChildMerix::Finish() {
  if (exit_ >= 0) return exit_;
  CloseInput();
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  std::string* sinks[2] = {&out_, &err_};
  int open = 2;
  while (open > 0) {
    // Both pipes are watched together, because a child blocked on a full standard error pipe would
    // never end its standard output. An interrupted poll is simply repeated.
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe drops out while the other is still
        // read.
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  status = ReapChild(pid_);
  // A child ended by SIGTERM, 15, gives 143.
  exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return exit_;
}

}  // namespace merix::testing
