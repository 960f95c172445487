#include "app/driver.h"

#include <memory>
#include <new>
#include <optional>
#include <string>

#include "app/configuration.h"
#include "app/dry_run_report.h"
#include "app/run_dating.h"
#include "app/run_end.h"
#include "app/sysop_files.h"
#include "app/system_files.h"
#include "console/console_kit.h"
#include "console/screen_ops.h"
#include "console/strip_dialog.h"
#include "counting/download_log.h"
#include "dirs/annotate.h"
#include "platform/dos_codes.h"
#include "platform/file_trust.h"
#include "platform/host_display.h"
#include "platform/overlay_dos_files.h"
#include "platform/quiet_display.h"
#include "platform/signals.h"
#include "run/caller_log.h"
#include "run/end_run.h"
#include "run/path_hint.h"
#include "run/run_context.h"
#include "support/error_text.h"
#include "support/resilient_files.h"
#include "support/termination.h"
#include "support/text.h"

namespace merix::app {

namespace {

void ReadSwitches(const std::vector<std::string>& args, run::RunSwitches& switches) {
  for (const std::string& arg : args) {
    support::Text255 word = support::UpcaseText(arg);
    if (word == "/DB") switches.markDatabase = true;
    if (word == "/NEW") switches.forceRecreate = true;
    if (word == "/NOTAG") switches.noTag = true;
    if (word == "/CLEAR") switches.stripCounts = true;
  }
}

// Saves the cursor and the whole screen, takes the terminal over, hides
// the cursor and clears the screen.
void SetUpScreen(console::ConsoleKit& kit) {
  kit.SaveStartScreen();
  kit.EnterFullScreen();
  console::HideCursor(kit);
  kit.ClearWindow();
  kit.SetBackground(console::kBlack);
}

// One run at a time on a board, whichever configuration file names it: the
// run takes the board's run lock, told by the directory of the download log
// (else of the system file, when that directory is missing), once the run
// knows the board and before it changes any of it. A second run stops
// here. A lock whose place is refused or cannot be made stops the run too.
void HoldTheBbs(run::RunContext& ctx) {
  platform::RunLockReport report;
  std::uint16_t code = ctx.filesOnce.LockRunMarker(ctx.settings.downloadLogPath, &report);
  if (code == dos::kPathNotFound || code == dos::kFileNotFound) {
    code = ctx.filesOnce.LockRunMarker(ctx.settings.systemFilePath, &report);
  }
  if (code == dos::kOk) return;
  console::ConsoleKit& kit = ctx.console;
  kit.CurrentAttribute() = console::kBlinkingLightRed;
  kit.SetErrorText(true);
  if (code == dos::kLockViolation) {
    const int holder = report.holderPid;
    std::string who = holder > 0 ? "(PID " + std::to_string(holder) + ")" : "(PID not known)";
    kit.Out("\x07" "Another MERIX run " + who + " is working on this BBS: ");
    kit.OutLiteral(ctx.args[0]);
    kit.Out("\r\n");
    console::ShowCursor(kit);
    run::EndRun(run::exit_code::kAnotherRunActive);
  }
  const std::string why = report.fault.empty() ? support::ErrorText(static_cast<std::int16_t>(code))
                                               : report.fault;
  kit.Out("\x07" "Cannot take the run lock: ");
  kit.OutLiteral(report.place.empty() ? ctx.settings.downloadLogPath : report.place);
  kit.Out("\r\n");
  kit.OutLiteral(why);
  kit.Out("\r\n");
  console::ShowCursor(kit);
  run::EndRun(run::exit_code::kRunLockUnavailable);
}

void ShowDirPhaseHeading(run::RunContext& ctx) {
  console::ConsoleKit& kit = ctx.console;
  ctx.counters.runStartSeconds = run::TimeOfDaySeconds(ctx.clock);
  console::UpdateElapsed(ctx.counters.elapsed, ctx.counters.runStartSeconds,
                         run::TimeOfDaySeconds(ctx.clock));
  ctx.counters.elapsed.minutes = 0;
  console::ShowBanner(kit);
  kit.MoveCursor(1, 24);
  kit.SetForeground(console::kLightRed);
  kit.OutLiteral(ctx.settings.boardTitle.view());
  kit.Out(" - Dir File Processing.\r\n");
}

void RequireConfigArgument(const std::vector<std::string>& args, console::ConsoleKit& kit) {
  if (!args.empty() && !args[0].empty()) return;
  kit.CurrentAttribute() = console::kBlinkingLightRed;
  kit.SetErrorText(true);
  kit.Out("\x07" "Error...Config File not specified!\r\n");
  console::ShowCursor(kit);
  run::EndRun(run::exit_code::kNoConfigArgument);
}

// The caller log's start texts, and the log itself when CALLERLOG asks.
void StartCallerLog(run::RunContext& ctx) {
  ctx.start = run::ClockTextsNow(ctx.clock);
  if (ctx.settings.callerLogEnabled) {
    run::OpenCallerLog(ctx.callerLog, ctx.filesWithRetry, ctx.console, ctx.settings.callerLogPath,
                       ctx.start);
  }
}

// The DIR phase's banner and heading, and the work database it reads.
void StartDirPhase(run::RunContext& ctx) {
  ShowDirPhaseHeading(ctx);
  ctx.workDb.OpenExisting(ctx.filesOnce, ctx.settings.workDatabasePath,
                         ctx.switches.markDatabase);
  ctx.counters.recordsLeftToMatch = static_cast<std::int32_t>(ctx.workDb.RecordCount());
}

// The /CLEAR warning: go on stripping, go on without, or quit.
void AskStripWarning(console::ConsoleKit& kit, run::RunSwitches& switches) {
  if (!switches.stripCounts) return;
  switch (console::StripWarningDialog(kit)) {
    case console::StripAnswer::kContinue:
      break;
    case console::StripAnswer::kWithoutStripping:
      switches.stripCounts = false;
      // An interrupt signal ended the question: the DIR phase stops
      // before its first file, whatever the conferences hold.
      if (platform::InterruptPending()) dirs::AbortBetweenFiles(kit);
      break;
    case console::StripAnswer::kQuit:
      run::EndRun(run::exit_code::kNormal);
  }
}

void AnnotateConferences(run::RunContext& ctx) {
  for (int p = 1; p <= ctx.settings.conferenceCount; ++p) {
    ReadConferenceRecord(ctx, ctx.settings.conferenceList[static_cast<std::size_t>(p - 1)]);
    ReadDirList(ctx);
    dirs::AnnotateConference(ctx);
  }
}

// The run, phase by phase, to its last. Any phase may end it before
// (EndRun, a run-time error); RunProgram alone turns either into the end
// of the run.
void RunPhases(run::RunContext& ctx) {
  RequireConfigArgument(ctx.args, ctx.console);
  RefuseUnlessTheSysops(ctx, ctx.args[0], ctx.switches.configChecked);
  ctx.switches.pathsOnTheBoard = platform::RunningAsRoot();
  BecomeTheBoardsUser(ctx, UserStage::kStart);
  ReadSwitches(ctx.args, ctx.switches);
  SetUpScreen(ctx.console);

  LoadConfiguration(ctx);
  RefuseUnlessTheSysops(ctx, ctx.settings.systemFilePath, ctx.switches.systemFileChecked);
  BecomeTheBoardsUser(ctx, UserStage::kBeforeSystemFile);
  ReadSystemFile(ctx);
  BecomeTheBoardsUser(ctx, UserStage::kBeforeBoardFiles);
  HoldTheBbs(ctx);
  StartCallerLog(ctx);
  const run::RunMode mode = DecideRunMode(ctx);
  if (mode.ReadsLog()) counting::ProcessDownloadLog(ctx, mode);
  StartDirPhase(ctx);
  AskStripWarning(ctx.console, ctx.switches);
  AnnotateConferences(ctx);
}

// The code the run ends with: 0 once its last phase is done, or the code
// an end from within threw, once the phases have unwound.
std::uint16_t RunUntilItEnds(run::RunContext& ctx) {
  try {
    RunPhases(ctx);
  } catch (const support::RunEnded& end) {
    return end.code;
  }
  return run::exit_code::kNormal;
}

// Where the dry run's overlay and the quiet run's log are kept.
std::string TempDirectory(platform::System& system) {
  const std::string directory = system.GetEnv("TMPDIR").value_or("");
  return directory.empty() ? "/tmp" : directory;
}

}  // namespace

int RunProgram(Services services, const std::vector<std::string>& args,
               const RunOptions& options) {
  const std::string tempDirectory = TempDirectory(services.system);
  std::optional<platform::QuietDisplay> quiet;
  platform::Display& display =
      options.quiet ? quiet.emplace(services.display, tempDirectory) : services.display;
  // A dry run never touches the real files for writing: without its
  // overlay it does not start.
  std::unique_ptr<platform::OverlayDosFiles> overlay;
  std::uint16_t overlayCode = dos::kOk;
  if (options.dryRun) {
    overlay = platform::OverlayDosFiles::Make(services.files, tempDirectory, &overlayCode);
  }

  console::ConsoleKit kit(display, services.clock);
  std::int16_t retries = support::RetryCountFromEnvironment(services.system.GetEnv("RETRY_COUNT"));
  run::RunContext ctx(overlay ? *overlay : services.files, services.clock, services.system, kit,
                      retries);
  ctx.args = args;
  ctx.switches.userOption = options.user;
  ctx.switches.keepRoot = options.dryRun;

  std::uint16_t code = 0;
  try {
    try {
      if (options.dryRun && !overlay)
        support::RaiseRuntimeError(overlayCode, "DRY RUN " + tempDirectory);
      code = FinishRun(ctx, RunUntilItEnds(ctx));
    } catch (const std::bad_alloc&) {
      support::RaiseRuntimeError(dos::kHeapOverflow, "heap allocation");
    }
  } catch (const support::RuntimeErrorExit& error) {
    // The run-time error report: the saved screen is not put back.
    kit.ReturnToShell(true);
    support::ShowRuntimeErrorBox(kit, error.number, error.location);
    // The plain log has the whole place, and where a missing path was
    // looked for.
    const std::string path = error.location.substr(std::min(error.location.find(' ') + 1,
                                                             error.location.size()));
    const std::string hint = run::NotFoundHint(ctx.filesOnce, ctx.system, path, error.number);
    if (support::BoxLocation(error.location) != error.location || !hint.empty()) {
      kit.LogOnly("At location " + error.location + hint);
    }
    code = error.number;
    // A dry run without its private directory has its own code.
    if (options.dryRun && !overlay) code = run::exit_code::kDryRunUnavailable;
  }
  kit.Present(true);
  if (quiet) quiet->Finish(code != 0);
  if (overlay) {
    platform::WriteStandardOutput(
        DryRunReport(overlay->Changes(ctx.listingsUnchanged), options.dryRunDetail,
                     {ctx.settings.bulletinPath, ctx.settings.bulletinHtmlPath}));
  }
  return code & 0xFF;
}

}  // namespace merix::app
