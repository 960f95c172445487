// Caller-log entries. Every line is 62 characters and CR LF, flushed as it
// is written, so a run that stops abnormally loses none of its lines.
#include "run/caller_log.h"

#include <string>

#include "console/screen_ops.h"
#include "run/end_run.h"
#include "run/run_context.h"
#include "support/error_text.h"
#include "support/text.h"
#include "support/version.h"

namespace merix::run {
namespace {

constexpr int kCallerLogWidth = 62;

}  // namespace

ClockTexts ClockTextsNow(platform::Clock& clock) {
  platform::DosDate today = clock.Today();
  platform::DosTime now = clock.TimeOfDay();
  support::Text255 year = support::WordToText(static_cast<std::uint16_t>(today.year));
  ClockTexts texts;
  texts.date = support::TwoDigits(today.month) + "-" + support::TwoDigits(today.day) + "-" +
               support::CopyText(year.view(), 3, 255).str();
  texts.time = "(" + support::TwoDigits(now.hour) + ":" + support::TwoDigits(now.minute) + ")";
  return texts;
}

void OpenCallerLog(RunContext& ctx) {
  const std::string& path = ctx.settings.callerLogPath;
  ctx.callerLog.AssignResilient(ctx.filesWithRetry, path);
  // A terminal (a stopped one blocks every write), a pipe or a device is
  // no log: it is refused before anything is read from it or written.
  ctx.callerLog.SetRegularOnly();
  std::uint16_t result = ctx.callerLog.OpenForAppend();
  if (ctx.callerLog.NotRegular()) {
    EndRunNotRegular(ctx.console, path, exit_code::kCallerLogNotRegular);
  }
  if (result != 0) {
    support::CountedString<80> text = support::ErrorText(static_cast<std::int16_t>(result));
    ctx.console.SetErrorText(true);
    ctx.console.Out(std::string(text.view()) + " ");
    ctx.console.OutLiteral(path);
    ctx.console.Out("\r\n");
    console::ShowCursor(ctx.console);
    EndRun(result);
  }
  WriteCallerLogLine(ctx, std::string(ctx.start.date.view()) + " " +
                              std::string(ctx.start.time.view()) + " " +
                              std::string(support::kVersionText) + " DL/Count Processing.");
}

void WriteCallerLogLine(RunContext& ctx, std::string_view text) {
  if (!ctx.settings.callerLogEnabled) return;
  support::CountedString<80> cut = text;
  support::Text255 line = support::FitRight(cut.view(), kCallerLogWidth);
  // The nodes log their calls in the same file while the run goes on.
  ctx.callerLog.FollowAppends();
  ctx.callerLog.WriteLine(line.view());
  ctx.callerLog.Flush();
  ctx.callerLog.CheckIo("WRITE");
}

void CloseCallerLog(RunContext& ctx) {
  const ClockTexts end = ClockTextsNow(ctx.clock);
  WriteCallerLogLine(ctx, "      " + std::to_string(ctx.counters.entriesUpdatedTotal) +
                              " Total Records Updated.");
  WriteCallerLogLine(ctx, std::string(end.date.view()) + " " + std::string(end.time.view()) + " " +
                              std::string(support::kVersionText) + " Processing Completed");
  WriteCallerLogLine(ctx, std::string(kCallerLogWidth, '*'));
  ctx.callerLog.Close();
  ctx.callerLog.CheckIo("CLOSE");
}

}  // namespace merix::run
