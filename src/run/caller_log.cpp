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

// Also the length of the closing row of asterisks, which therefore fills its line exactly.
constexpr int kCallerLogWidth = 62;

void WriteLine(support::TextFile& log, std::string_view text) {
  support::CountedString<80> cut = text;
  support::Text255 line = support::FitRight(cut.view(), kCallerLogWidth);
  // The nodes log their calls in the same file while the run goes on.
  log.FollowAppends();
  log.WriteLine(line.view());
  log.Flush();
  log.CheckIo("WRITE");
}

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

void OpenCallerLog(support::TextFile& log, support::ResilientFiles& files, console::ConsoleKit& kit,
                   const std::string& path, const ClockTexts& start) {
  log.AssignResilient(files, path);
  // A terminal (a stopped one blocks every write), a pipe or a device is
  // no log: it is refused before anything is read from it or written.
  log.SetRegularOnly();
  std::uint16_t result = log.OpenForAppend();
  if (log.NotRegular()) {
    EndRunNotRegular(kit, path, exit_code::kCallerLogNotRegular);
  }
  if (result != 0) {
    support::CountedString<80> text = support::ErrorText(static_cast<std::int16_t>(result));
    kit.SetErrorText(true);
    kit.Out(std::string(text.view()) + " ");
    kit.OutLiteral(path);
    kit.Out("\r\n");
    console::ShowCursor(kit);
    EndRun(result);
  }
  WriteLine(log, std::string(start.date.view()) + " " + std::string(start.time.view()) + " " +
                     std::string(support::kVersionText) + " DL/Count Processing.");
}

void WriteCallerLogLine(RunContext& ctx, std::string_view text) {
  if (!ctx.settings.callerLogEnabled) return;
  WriteLine(ctx.callerLog, text);
}

void CloseCallerLog(support::TextFile& log, platform::Clock& clock, std::uint32_t entriesUpdated) {
  const ClockTexts end = ClockTextsNow(clock);
  WriteLine(log, "      " + std::to_string(entriesUpdated) + " Total Records Updated.");
  WriteLine(log, std::string(end.date.view()) + " " + std::string(end.time.view()) + " " +
                     std::string(support::kVersionText) + " Processing Completed");
  WriteLine(log, std::string(kCallerLogWidth, '*'));
  log.Close();
  log.CheckIo("CLOSE");
}

}  // namespace merix::run
