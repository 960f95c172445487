// A run context on a temp directory mapped as drive C:, for the tests of the
// DIR phase: real files through the POSIX file services (wrapped so a test
// can make operations fail), a recording display, a clock set by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dirs/finish.h"
#include "platform/dos_files_posix.h"
#include "run/run_context.h"
#include "support/text_file.h"
#include "testkit/fakes.h"
#include "testkit/faulty_dos_files.h"
#include "testkit/run_rig.h"
#include "testkit/work_records.h"

namespace merix::dirs::testing {

// One work-database record, byte for byte: name, count, date, time.
struct Record {
  std::string name;
  std::uint16_t count = 0;
  std::string date = "05-16-1993";
  std::string time = "10:15";
};

inline std::string RecordBytes(const Record& r) {
  return merix::testing::WorkRecordBytes(r.name, r.count, r.date, r.time, "93/05/01");
}

struct DirsTestBed : merix::testing::RunRig {
  DirsTestBed() {
    system.env["MERIX_DRIVE_C"] = dir.str();
    ctx.settings.workDatabasePath = "C:\\MERIX.DAT";
  }

  // Writes the work database (records in name order) and opens it as the
  // driver does before the DIR phase.
  void OpenWorkDatabase(const std::vector<Record>& records) {
    std::string bytes;
    for (const Record& r : records) bytes += RecordBytes(r);
    dir.Write("MERIX.DAT", bytes);
    ctx.workDb.OpenExisting(ctx.filesOnce, ctx.settings.workDatabasePath,
                            ctx.switches.markDatabase);
    ctx.counters.recordsLeftToMatch = static_cast<std::int32_t>(ctx.workDb.RecordCount());
  }

  // The conference's DIR files, as DOS paths below C:.
  void SetDirFiles(const std::vector<std::string>& names) {
    ctx.dirTable.dirFileCount = static_cast<std::uint16_t>(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      ctx.dirTable.dirFilePath[i + 1] = names[i].empty() ? std::string() : "C:\\" + names[i];
      ctx.dirTable.dirDescription[i + 1] = "Listing " + std::to_string(i + 1);
    }
  }
};

// The end of one DIR file's rewrite as the DIR phase makes it, on files a
// test opened itself (dirFile for input, tempFile for output, holding
// entriesUpdated annotated entries): the listing is held through dirFile
// and its identity taken now, then FinishHeldDirFile.
FinishOutcome FinishDirFile(run::RunContext& ctx, support::TextFile& dirFile,
                            support::TextFile& tempFile, const std::string& dirName,
                            const std::string& tempName, std::uint32_t entriesUpdated);

}  // namespace merix::dirs::testing
