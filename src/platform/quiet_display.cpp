#include "platform/quiet_display.h"

#include "platform/cp437.h"
#include "platform/host_display.h"

namespace merix::platform {

namespace {

void AppendLine(std::string& out, std::string_view cp437) {
  AppendCp437AsUtf8(out, cp437);
  out += '\n';
}

}  // namespace

void QuietDisplay::LogLine(std::string_view cp437) {
  AppendLine(log_, cp437);
  if (returned_) AppendLine(end_, cp437);
}

void QuietDisplay::ShowLastText(const std::deque<std::string>& lines) {
  end_.clear();
  for (const std::string& line : lines) AppendLine(end_, line);
}

void QuietDisplay::ReturnToShell() {
  if (returned_) return;
  returned_ = true;
  // Without the screen, everything so far was in sight of the shell.
  if (!screenShown_) end_ = log_;
}

void QuietDisplay::Finish(bool abnormal) {
  if (!abnormal) return;
  WriteStandardOutput(log_);
  WriteStandardError(end_);
}

}  // namespace merix::platform
