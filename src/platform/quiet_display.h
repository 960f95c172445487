// QuietDisplay: the display of a run for cron. While the run goes nothing
// is shown (no screen, no log) and the plain log is kept; Finish then
// writes nothing after a normal end, and after an abnormal one what a run
// without it writes: the plain log to standard output, the error messages
// and the text of the end to standard error, each line once. The log (both
// kinds of line, in order) is also kept in an unnamed
// temp file, so that a process ended by a signal (a crash, a second
// Ctrl-C) still gives its log on standard output, with a line on standard
// error that says so.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/display.h"

namespace merix::platform {

class QuietDisplay : public Display {
 public:
  // Keys still come from `keys` (piped answers, ESC on a terminal); the
  // temp file goes in tempDirectory (without one, a signal loses the log).
  QuietDisplay(Display& keys, const std::string& tempDirectory);
  ~QuietDisplay() override;
  QuietDisplay(const QuietDisplay&) = delete;
  QuietDisplay& operator=(const QuietDisplay&) = delete;

  bool Interactive() const override { return false; }
  bool FrameDue() override { return false; }
  void Present(const std::uint8_t*, int, int, bool, bool) override {}
  void LogLine(std::string_view cp437) override;
  void LogErrorLine(std::string_view cp437) override;
  void ReturnToShell() override {}
  bool KeyWaiting() override { return keys_.KeyWaiting(); }
  int ReadKey() override { return keys_.ReadKey(); }
  void Bell() override {}

  // Writes the plain log and the error text out as above.
  void Finish(bool abnormal);

 private:
  // The log from the temp file, when the process ends before Finish.
  static void WriteOutOnSignal(void* display) noexcept;

  Display& keys_;
  int logFile_ = -1;
  int cleanupSlot_ = -1;
  std::atomic<bool> finished_{false};
  std::string log_;     // the plain log so far, as UTF-8 lines
  std::string errors_;  // the error text so far, likewise
};

}  // namespace merix::platform
