// The work database: the OUTFILE file of 43-byte WorkRecords sorted by name
// (see work_record.h), written by the download-log phase and searched by
// bisection during the DIR phase.
//
// The search finds what a bisection of the file finds. Once the records are
// read, a file whose names (blanks trimmed) rise strictly, as every file this
// program writes does, is searched through a hash of those names instead:
// on such a file a bisection finds a name exactly when it is there, so the
// two agree. Any other file (out of order, a name twice) is bisected.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_files.h"
#include "run/work_record.h"
#include "support/name_index.h"

namespace merix::run {

class WorkDatabase {
 public:
  bool IsOpen() const { return handle_ != platform::kNoHandle; }
  std::int64_t RecordCount() const { return recordCount_; }

  // Opens the existing file at path and takes its record count (the DIR
  // phase): for reading and writing when the records found are to be marked
  // (/DB), else for reading only. A failure raises the run-time error report.
  void OpenExisting(platform::DosFiles& files, const std::string& path, bool markFound);
  // Bisection search for key: the record found, or none; a file opened to
  // mark them has a found record marked on disk (byte 42 only). number, when
  // given, gets the record's number in the file.
  std::optional<WorkRecord> FindWorkRecord(platform::DosFiles& files, std::string_view key,
                                           std::int64_t* number = nullptr);
  // A failure of the close raises the run-time error report.
  void Close(platform::DosFiles& files);

  // The records found in a DIR file so far in this run, by number (a record
  // counts against the records left to match only at its first match):
  // NoteMatched is true the first time; ForgetMatched takes a note back, for
  // an attempt that is given up.
  bool NoteMatched(std::int64_t number);
  void ForgetMatched(std::int64_t number);

 private:
  platform::Handle handle_ = platform::kNoHandle;
  std::int64_t recordCount_ = 0;
  std::string path_;
  bool markFound_ = false;
  // Every record, read once at the first search (none when the file is too
  // large to keep); keeps the search from costing a read per step.
  std::vector<WorkRecord> cache_;
  bool loaded_ = false;
  // Trimmed name -> record number, when the names rise strictly.
  support::NameIndex index_;
  bool indexed_ = false;
  std::vector<bool> matched_;

  bool Caching() const;
  void ReadRecord(platform::DosFiles& files, std::int64_t number, WorkRecord& record);
  void LoadAll(platform::DosFiles& files);
  void BuildIndex();
  std::int64_t Bisect(platform::DosFiles& files, std::string_view key, WorkRecord& record);
};

// Name order: bytes compared as unsigned values, a shorter name before a
// longer one that starts with it, case significant.
int CompareNames(std::string_view a, std::string_view b);

}  // namespace merix::run
