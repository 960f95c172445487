// Run dating: the configuration file's date and time stamp is the record of
// the last run. A run reads the download log again when the work database
// is missing or empty, under /NEW, or when the configuration file is dated
// before today.
#include "app/run_dating.h"

#include <cmath>
#include <string>
#include <vector>

#include "counting/download_log.h"
#include "platform/dos_codes.h"
#include "run/run_context.h"
#include "support/text.h"

namespace merix {
namespace {

constexpr std::uint8_t kOrdinaryFiles = dos::kAttrReadOnly | dos::kAttrArchive;

// "0" in front of values below 10.
Text255 TwoDigitText(int value) {
  Text255 text = WordToText(static_cast<std::uint16_t>(value));
  if (value < 10) {
    Text255 padded = "0";
    padded += text.view();
    return padded;
  }
  return text;
}

// Size in bytes of the first ordinary file matching path; 0 when none.
std::uint32_t FileSizeOf(RunContext& ctx, std::string_view path) {
  std::vector<platform::FoundFile> found;
  if (ctx.files.Find(path, kOrdinaryFiles, &found) != dos::kOk || found.empty()) return 0;
  return found.front().size;
}

}  // namespace

double FileStampNumber(RunContext& ctx, std::string_view path) {
  std::vector<platform::FoundFile> found;
  if (ctx.files.Find(path, kOrdinaryFiles, &found) != dos::kOk || found.empty()) return 0;
  platform::DosStamp stamp = found.front().stamp;
  int year = 1980 + (stamp.date >> 9);
  int month = (stamp.date >> 5) & 0x0F;
  int day = stamp.date & 0x1F;
  int hour = stamp.time >> 11;
  int minute = (stamp.time >> 5) & 0x3F;
  int second = (stamp.time & 0x1F) * 2;
  return year * 10000.0 + month * 100.0 + day + hour / 100.0 + minute / 10000.0 +
         second / 1000000.0;
}

void DecideRunMode(RunContext& ctx) {
  RunDates& dates = ctx.dates;
  const RunSettings& s = ctx.settings;
  if (ctx.switches.forceRecreate) dates.recreate = true;

  platform::DosDate today = ctx.clock.Today();
  Text255 month = TwoDigitText(today.month);
  Text255 day = TwoDigitText(today.day);
  Text255 year = WordToText(static_cast<std::uint16_t>(today.year));
  dates.todayText = std::string(month.view()) + "-" + std::string(day.view()) + "-" +
                    std::string(year.view());
  dates.todayNumber =
      TextToReal(std::string(year.view()) + std::string(month.view()) + std::string(day.view()));

  dates.configStamp = FileStampNumber(ctx, s.configPath);
  if (!ctx.resilient.FileExists(s.workDatabasePath)) dates.recreate = true;
  if (std::round(dates.configStamp) < std::round(dates.todayNumber)) dates.update = true;
  if (FileSizeOf(ctx, s.workDatabasePath) < 1) dates.recreate = true;

  Text255 stampText = RealToText(dates.configStamp, 4, 0);
  dates.lastRunText = std::string(CopyText(stampText.view(), 5, 2).view()) + "-" +
                      std::string(CopyText(stampText.view(), 7, 2).view()) + "-" +
                      std::string(CopyText(stampText.view(), 1, 4).view());

  if (dates.recreate || dates.update) counting::ProcessDownloadLog(ctx);
}

}  // namespace merix
