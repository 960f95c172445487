#include "app/run_end.h"

#include <string>
#include <vector>

#include "console/screen_ops.h"
#include "platform/dos_codes.h"
#include "platform/stamp_right.h"
#include "run/caller_log.h"
#include "run/config_stamp.h"
#include "run/end_run.h"
#include "support/termination.h"

namespace merix::app {

namespace {

// Puts back the screen saved at start-up and the cursor where it was, then
// hands the terminal back to the shell, where the end message follows.
void RestoreStartScreen(console::ConsoleKit& kit, bool abnormal) {
  kit.RestoreStartScreen();
  kit.ReturnToShell(abnormal);
}

// The end line of a run that went through but left listings or extra
// outputs behind, after the names of what it left (the lists the run
// context keeps for its end).
void ShowWhatWasLeft(console::ConsoleKit& kit, const std::vector<std::string>& filesLeftBusy,
                     const std::vector<std::string>& filesLeftReadOnly,
                     const std::vector<std::string>& extraOutputsFailed) {
  kit.SetErrorText(true);
  kit.SetForeground(console::kLightRed);
  for (const std::string& name : filesLeftBusy) {
    kit.Out("Left unchanged, held by another process: " + name + "\r\n");
  }
  for (const std::string& name : filesLeftReadOnly) {
    kit.Out("Left unchanged, read-only: " + name + "\r\n");
  }
  for (const std::string& failure : extraOutputsFailed) {
    kit.Out("Not written: " + failure + "\r\n");
  }
  const std::size_t left = filesLeftBusy.size() + filesLeftReadOnly.size();
  std::string end = "Program Completed";
  if (left != 0) end += ", " + std::to_string(left) + " DIR file(s) left unchanged";
  if (!extraOutputsFailed.empty()) {
    end += ", " + std::to_string(extraOutputsFailed.size()) + " extra output(s) not written";
  }
  kit.Out(end + "\r\n");
}

// The configuration file held for its stamp goes, and with it the one
// privilege kept for the stamp, whether the run used it or not.
void ReleaseTheStampRight(run::RunContext& ctx) {
  platform::DropStampRight();
  if (ctx.switches.configForStamp == platform::kNoHandle) return;
  ctx.filesOnce.Close(ctx.switches.configForStamp);
  ctx.switches.configForStamp = platform::kNoHandle;
}

}  // namespace

std::uint16_t FinishRun(run::RunContext& ctx, std::uint16_t code) {
  console::ConsoleKit& kit = ctx.console;
  if (code != run::exit_code::kNormal) {
    ReleaseTheStampRight(ctx);
    // The end of an abnormal run is error text, as what led to it.
    kit.SetErrorText(true);
    RestoreStartScreen(kit, true);
    kit.Out("Program Ended abnormally... Error code " + std::to_string(code) + " returned.\r\n");
    return code;
  }

  // A run that left listings as they were does not count as the last run:
  // the next one takes the downloads since the last complete run.
  const bool filesLeft = !ctx.filesLeftBusy.empty() || !ctx.filesLeftReadOnly.empty();
  const bool outputsFailed = !ctx.extraOutputsFailed.empty();
  std::uint16_t stampCode = dos::kOk;
  if (ctx.counters.entriesUpdatedTotal > 0 && ctx.settings.conferenceCount != 0 && !filesLeft) {
    stampCode = run::StampConfigFile(ctx.filesWithRetry, ctx.clock, ctx.settings.configPath,
                                     ctx.switches.configForStamp);
  }
  ReleaseTheStampRight(ctx);
  RestoreStartScreen(kit, false);
  // A stamp that failed leaves the run without its record: the caller log
  // gets its end all the same, then the run-time error report names the
  // configuration file instead of an end line.
  if (stampCode != dos::kOk) {
    kit.SetErrorText(true);
  } else if (filesLeft || outputsFailed) {
    ShowWhatWasLeft(kit, ctx.filesLeftBusy, ctx.filesLeftReadOnly, ctx.extraOutputsFailed);
  } else {
    kit.SetForeground(console::kLightMagenta);
    kit.Out("Program Completed Normally\r\n");
  }
  if (ctx.settings.callerLogEnabled && ctx.callerLog.IsOpen()) {
    run::CloseCallerLog(ctx.callerLog, ctx.clock, ctx.counters.entriesUpdatedTotal);
  }
  if (ctx.workDb.IsOpen()) ctx.workDb.Close(ctx.filesOnce);
  console::ShowCursor(kit);
  if (ctx.switches.stripCounts && !ctx.settings.workDatabasePath.empty()) {
    ctx.filesOnce.Remove(ctx.settings.workDatabasePath);  // a failure is ignored
  }
  if (stampCode != dos::kOk) {
    support::RaiseRuntimeError(stampCode, "STAMP " + ctx.settings.configPath);
  }
  kit.Present(true);
  return outputsFailed ? run::exit_code::kExtraOutputFailed
         : filesLeft   ? run::exit_code::kFilesLeftBusy
                       : run::exit_code::kNormal;
}

}  // namespace merix::app
