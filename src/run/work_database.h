// The work database: the OUTFILE file of 43-byte WorkRecords sorted by name
// (see work_record.h), written by the download-log phase and searched by
// bisection during the DIR phase.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "run/work_record.h"

namespace merix {

struct RunContext;

class WorkDatabase {
 public:
  bool IsOpen() const { return handle_ != platform::kNoHandle; }
  std::int64_t RecordCount() const { return recordCount_; }

  // Opens the existing file for reading and writing and takes its record
  // count (the DIR phase). A failure raises the run-time error report.
  void OpenExisting(RunContext& ctx);
  // Bisection search for key: the record found, or none; with /DB marks a
  // found record on disk (byte 42 only).
  std::optional<WorkRecord> FindWorkRecord(RunContext& ctx, std::string_view key);
  void Close(RunContext& ctx);

 private:
  platform::Handle handle_ = platform::kNoHandle;
  std::int64_t recordCount_ = 0;
  std::string path_;
  // Records already read during this DIR phase (by record number); keeps the
  // bisection from costing a read per step once the file is large.
  std::vector<WorkRecord> cache_;
  std::vector<bool> cached_;

  void ReadRecord(platform::DosFiles& files, std::int64_t number, WorkRecord& record);
  void LoadAll(platform::DosFiles& files);
};

// The file the new work database is written to before it takes its place.
std::string WorkDatabaseTempPath(std::string_view path);

// Name order: bytes compared as unsigned values, a shorter name before a
// longer one that starts with it, case significant.
int CompareNames(std::string_view a, std::string_view b);

}  // namespace merix
