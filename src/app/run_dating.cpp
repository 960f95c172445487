// Run dating: the configuration file's date and time stamp is the record of
// the last run. A run reads the download log again when the work database
// is missing or empty, under /NEW, or when the configuration file is dated
// before today.
#include "app/run_dating.h"

#include <cmath>
#include <string>
#include <vector>

#include "platform/dos_codes.h"
#include "run/run_context.h"
#include "support/text.h"

namespace merix::app {
namespace {

constexpr std::uint8_t kOrdinaryFiles = dos::kAttrReadOnly | dos::kAttrArchive;

// Size in bytes of the first ordinary file matching path; 0 when none.
std::uint32_t FileSizeOf(platform::DosFiles& files, std::string_view path) {
  std::vector<platform::FoundFile> found;
  if (files.Find(path, kOrdinaryFiles, &found) != dos::kOk || found.empty()) return 0;
  return found.front().size;
}

}  // namespace

double FileStampNumber(platform::DosFiles& files, std::string_view path) {
  std::vector<platform::FoundFile> found;
  if (files.Find(path, kOrdinaryFiles, &found) != dos::kOk || found.empty()) return 0;
  const platform::StampFields f = platform::DecodeStamp(found.front().stamp);
  return f.year * 10000.0 + f.month * 100.0 + f.day + f.hour / 100.0 + f.minute / 10000.0 +
         f.second / 1000000.0;
}

double TodayNumber(const platform::DosDate& today) {
  const std::string year(support::WordToText(static_cast<std::uint16_t>(today.year)).view());
  return support::TextToReal(year + support::TwoDigits(today.month) +
                             support::TwoDigits(today.day));
}

run::RunMode DecideRunMode(run::RunContext& ctx) {
  run::RunDates& dates = ctx.dates;
  const run::RunSettings& s = ctx.settings;
  run::RunMode mode;
  if (ctx.switches.forceRecreate) mode.recreate = true;

  const platform::DosDate today = ctx.clock.Today();
  const std::string month = support::TwoDigits(today.month);
  const std::string day = support::TwoDigits(today.day);
  const std::string year(support::WordToText(static_cast<std::uint16_t>(today.year)).view());
  dates.todayText = month + "-" + day + "-" + year;
  const double todayNumber = TodayNumber(today);

  const double configStamp = FileStampNumber(ctx.filesOnce, s.configPath);
  if (!ctx.filesWithRetry.FileExists(s.workDatabasePath)) mode.recreate = true;
  if (std::round(configStamp) < std::round(todayNumber)) mode.update = true;
  if (FileSizeOf(ctx.filesOnce, s.workDatabasePath) < 1) mode.recreate = true;

  support::Text255 stampText = support::RealToText(configStamp, 4, 0);
  dates.lastRunText = std::string(support::CopyText(stampText.view(), 5, 2).view()) + "-" +
                      std::string(support::CopyText(stampText.view(), 7, 2).view()) + "-" +
                      std::string(support::CopyText(stampText.view(), 1, 4).view());
  return mode;
}

}  // namespace merix::app
