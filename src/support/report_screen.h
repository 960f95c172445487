// ReportScreen: what the support layer needs of the screen to report a
// failure and to wait: text written at the cursor, a frame shown, and a
// pause a person can read. The console kit implements it; support code
// reaches the screen through nothing else.
#pragma once

#include <string_view>

namespace merix::support {

class ReportScreen {
 public:
  // Text at the cursor, with CR, LF, BS and BEL as the console treats them.
  virtual void Out(std::string_view text) = 0;
  // Text read from a file, every byte one character (no control acts).
  virtual void OutLiteral(std::string_view text) = 0;
  // Offers the screen to the display; force shows a frame now.
  virtual void Present(bool force) = 0;
  // A pause for a person to read the screen; none without one watching.
  virtual void PauseMs(int milliseconds) = 0;
  // While on, the text is an error message: its log lines go where errors
  // go (standard error), not with the run's log.
  virtual void SetErrorText(bool on) = 0;

 protected:
  ~ReportScreen() = default;
};

}  // namespace merix::support
