#include "run/end_run.h"

#include <string>

#include "console/screen_ops.h"
#include "platform/dos_codes.h"
#include "run/caller_log.h"
#include "run/config_stamp.h"
#include "run/run_context.h"
#include "support/termination.h"

namespace merix::run {

namespace {

// Puts back the screen saved at start-up and the cursor where it was, then
// hands the terminal back to the shell, where the end message follows.
void RestoreStartScreen(RunContext& ctx, bool abnormal) {
  console::ConsoleKit& kit = ctx.console;
  kit.RestoreStartScreen();
  kit.ReturnToShell(abnormal);
}

}  // namespace

void ShowAborted(RunContext& ctx, int row) {
  console::ConsoleKit& kit = ctx.console;
  kit.MoveCursor(1, row);
  kit.CurrentAttribute() = console::kBlinkingLightRed;
  kit.SetErrorText(true);
  kit.Out("Program Aborted!\r\n");
  console::ShowCursor(kit);
}

void EndRun(RunContext& ctx, std::uint16_t code) {
  console::ConsoleKit& kit = ctx.console;
  if (code != exit_code::kNormal) {
    // The end of an abnormal run is error text, as what led to it.
    kit.SetErrorText(true);
    RestoreStartScreen(ctx, true);
    kit.Out("Program Ended abnormally... Error code " + std::to_string(code) + " returned.\r\n");
    throw support::RunEnded{code};
  }

  // A run that left listings as they were does not count as the last run:
  // the next one takes the downloads since the last complete run.
  const std::size_t left = ctx.filesLeftBusy.size() + ctx.filesLeftReadOnly.size();
  const bool filesLeft = left != 0;
  const bool outputsFailed = !ctx.extraOutputsFailed.empty();
  std::uint16_t stampCode = dos::kOk;
  if (ctx.counters.entriesUpdatedTotal > 0 && ctx.settings.conferenceCount != 0 && !filesLeft) {
    stampCode = StampConfigFile(ctx);
  }
  RestoreStartScreen(ctx, false);
  // A stamp that failed leaves the run without its record: the caller log
  // gets its end all the same, then the run-time error report names the
  // configuration file instead of an end line.
  if (stampCode != dos::kOk) {
    kit.SetErrorText(true);
  } else if (filesLeft || outputsFailed) {
    kit.SetErrorText(true);
    kit.SetForeground(console::kLightRed);
    for (const std::string& name : ctx.filesLeftBusy) {
      kit.Out("Left unchanged, held by another process: " + name + "\r\n");
    }
    for (const std::string& name : ctx.filesLeftReadOnly) {
      kit.Out("Left unchanged, read-only: " + name + "\r\n");
    }
    for (const std::string& failure : ctx.extraOutputsFailed) {
      kit.Out("Not written: " + failure + "\r\n");
    }
    std::string end = "Program Completed";
    if (filesLeft) end += ", " + std::to_string(left) + " DIR file(s) left unchanged";
    if (outputsFailed) {
      end += ", " + std::to_string(ctx.extraOutputsFailed.size()) + " extra output(s) not written";
    }
    kit.Out(end + "\r\n");
  } else {
    kit.SetForeground(console::kLightMagenta);
    kit.Out("Program Completed Normally\r\n");
  }
  if (ctx.settings.callerLogEnabled && ctx.callerLog.IsOpen()) CloseCallerLog(ctx);
  if (ctx.workDb.IsOpen()) ctx.workDb.Close(ctx.filesOnce);
  console::ShowCursor(kit);
  if (ctx.switches.stripCounts && !ctx.settings.workDatabasePath.empty()) {
    ctx.filesOnce.Remove(ctx.settings.workDatabasePath);  // a failure is ignored
  }
  if (stampCode != dos::kOk) {
    support::RaiseRuntimeError(stampCode, "STAMP " + ctx.settings.configPath);
  }
  kit.Present(true);
  throw support::RunEnded{outputsFailed ? exit_code::kExtraOutputFailed
                 : filesLeft   ? exit_code::kFilesLeftBusy
                               : exit_code::kNormal};
}

void EndRunNotRegular(RunContext& ctx, const std::string& path, std::uint16_t code) {
  ctx.console.SetErrorText(true);
  ctx.console.Out("Not a regular file: ");
  ctx.console.OutLiteral(path);
  ctx.console.Out("\r\n");
  console::ShowCursor(ctx.console);
  EndRun(ctx, code);
}

}  // namespace merix::run
