// The built merix binary as a child process the test steers: standard
// output and standard error apart, standard input held open until the test
// closes it, signals sent when the output shows the run has reached a
// chosen point (never after a sleep).
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace merix::testing {

class ChildMerix {
 public:
  // The child starts with the signals of `ignored` ignored (as under nohup,
  // or as a shell's background job), every other one at its default. With
  // `envOnly` it gets `env` alone, as cron's `env -i` would give (the
  // sanitizers' options stay, for the instrumented builds).
  ChildMerix(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const std::vector<int>& ignored = {}, bool envOnly = false);
  ~ChildMerix();
  ChildMerix(const ChildMerix&) = delete;
  ChildMerix& operator=(const ChildMerix&) = delete;

  // Reads standard output until it holds text (true), or it ends (false).
  bool WaitForOutput(const std::string& text);
  void Signal(int signalNumber);
  void Input(const std::string& bytes);
  void CloseInput();
  // Closes the input, reads both outputs to their end and waits; the exit
  // code, or 128 + the signal that ended the process.
  int Finish();

  const std::string& Output() const { return out_; }
  const std::string& Errors() const { return err_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1, outFd_ = -1, errFd_ = -1;
  std::string out_, err_;
  int exit_ = -1;
};

}  // namespace merix::testing
