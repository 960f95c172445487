/*
 * Ends a run by throwing support::RunEnded, after any last message and the normal cursor have been
 * put on the screen.
 */
#include "run/end_run.h"

#include <string>

#include "console/screen_ops.h"
#include "support/termination.h"

namespace merix::run {

void ShowAborted(console::ConsoleKit& kit, int row) {
  kit.MoveCursor(1, row);
  kit.CurrentAttribute() = console::kBlinkingLightRed;
  kit.SetErrorText(true);
  kit.Out("Program Aborted!\r\n");
  console::ShowCursor(kit);
}

void EndRun(std::uint16_t code) { throw support::RunEnded{code}; }

// The cursor must come back before EndRun, since nothing after the throw runs.
void EndRunNotRegular(console::ConsoleKit& kit, const std::string& path, std::uint16_t code) {
  kit.SetErrorText(true);
  kit.Out("Not a regular file: ");
  kit.OutLiteral(path);
  kit.Out("\r\n");
  console::ShowCursor(kit);
  EndRun(code);
}

}  // namespace merix::run
