// Resilient DOS file access: handle-level calls that retry failing opens and
// reads, report each DOS failure on the console in one fixed line and pause
// three seconds, and set a file's date and time.
//
// The report line is
//   " DOS error [" text "] on file [" name "] during [" operation "]"
// with text "FILE NOT FOUND" (2), "DIR NOT FOUND" (3), "ACCESS DENIED" (5)
// or the code in decimal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "support/report_screen.h"
#include "support/status.h"

namespace merix::support {

// The word a report shows for an operation: OPEN, CREAT, READ, WRITE,
// LSEEK or LOCK for those a run reports.
std::string_view OperationName(platform::DosOperation operation);

// RETRY_COUNT as the program reads it: absent, not a number or 0 gives 5.
std::int16_t RetryCountFromEnvironment(const std::optional<std::string>& value);

// An open's handle together with how it ended: kNoHandle unless status is
// ok.
struct Opened {
  platform::Handle handle = platform::kNoHandle;
  Status status;
};

class ResilientFiles {
 public:
  ResilientFiles(platform::DosFiles& files, ReportScreen& screen, platform::Clock& clock,
                 std::int16_t retryCount);

  // The services beneath, each call tried once.
  platform::DosFiles& FilesOnce() { return files_; }
  std::int16_t RetryCount() const { return retryCount_; }

  // Every failure is reported, except an open's "file not found" (2) and a
  // call not tried (no attempts allowed, an empty name). A handle keeps the
  // name it was opened by until it is closed: a report on a call through it
  // names that file.
  Opened OpenWithRetry(std::string_view name, platform::OpenMode mode);
  Opened CreateFile(std::string_view name);
  // Creates a file that does not exist yet (DOS "create new file"); an
  // existing one fails (80, reported) and is left as it is. With
  // removeLeftover a file left at the name is removed first (unreported).
  Opened CreateNewFile(std::string_view name, bool removeLeftover = false);
  Status ReadBlock(platform::Handle handle, void* buffer, std::size_t count, std::size_t* got);
  // *written below count with an ok status means the disk is full.
  Status WriteBlock(platform::Handle handle, const void* buffer, std::size_t count,
                    std::size_t* written);
  Status SeekFile(platform::Handle handle, std::int64_t offset, platform::SeekMethod method,
                  std::uint64_t* position);
  // Puts the position on the first Ctrl-Z of the last 128-byte block, or
  // at the end of the file; a failed seek (reported) means nothing may be
  // written through the handle.
  Status SeekToEofMarker(platform::Handle handle);
  // Puts what was written durably on disk; a failure is reported as a write.
  Status SyncFile(platform::Handle handle);
  void CloseHandle(platform::Handle handle);
  bool FileExists(std::string_view name);
  Status SetFileStamp(std::string_view name, int month, int day, int year, int hour, int minute,
                      int second);
  // The same stamp on a file held open (the handle stays open).
  Status SetOpenFileStamp(platform::Handle handle, int month, int day, int year, int hour,
                          int minute, int second);

  // Writes the report line on the named file when code is not 0, then
  // waits three seconds: for a call made on the services beneath.
  Status ReportDosError(platform::DosOperation operation, std::uint16_t code,
                        std::string_view name);

 private:
  Status ReportOn(platform::Handle handle, platform::DosOperation operation, std::uint16_t code);
  Opened Keep(platform::Handle handle, std::string_view name);

  platform::DosFiles& files_;
  ReportScreen& screen_;
  platform::Clock& clock_;
  std::int16_t retryCount_;
  // The name each open handle was opened by.
  std::unordered_map<platform::Handle, std::string> names_;
};

}  // namespace merix::support
