// QuietDisplay: the display of a run for cron. While the run goes nothing
// is shown (no screen, no log) and the plain log is kept; Finish then
// writes nothing after a normal end, and after an abnormal one the whole
// plain log to standard output and the text of the end to standard error:
// what the screen showed last (as a terminal run repeats it for the shell)
// and everything written after it.
#pragma once

#include <string>
#include <vector>

#include "platform/display.h"

namespace merix::platform {

class QuietDisplay : public Display {
 public:
  // Keys still come from `keys` (piped answers, ESC on a terminal).
  explicit QuietDisplay(Display& keys) : keys_(keys) {}

  bool Interactive() const override { return false; }
  bool FrameDue() override { return false; }
  void Present(const std::uint8_t*, int, int, bool, bool) override {}
  void LogLine(std::string_view cp437) override;
  void ShowLastText(const std::deque<std::string>& lines) override;
  void EnterFullScreen() override { screenShown_ = true; }
  void ReturnToShell() override;
  bool KeyWaiting() override { return keys_.KeyWaiting(); }
  int ReadKey() override { return keys_.ReadKey(); }
  void Bell() override {}

  // The plain log and the end text so far, as UTF-8 lines.
  const std::string& LogText() const { return log_; }
  const std::string& EndText() const { return end_; }
  // Writes them out as above.
  void Finish(bool abnormal);

 private:
  Display& keys_;
  std::string log_;
  std::string end_;
  std::vector<std::string> lines_;  // the plain log, code page 437
  bool screenShown_ = false;
  bool returned_ = false;
};

}  // namespace merix::platform
