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

#include "platform/clock.h"
#include "platform/dos_files.h"
#include "support/report_screen.h"

namespace merix::support {

// The word a report shows for an operation: OPEN, CREAT, READ, WRITE,
// LSEEK or LOCK for those a run reports.
std::string_view OperationName(platform::DosOperation operation);

// RETRY_COUNT as the program reads it: absent, not a number or 0 gives 5.
std::int16_t RetryCountFromEnvironment(const std::optional<std::string>& value);

class ResilientFiles {
 public:
  ResilientFiles(platform::DosFiles& files, ReportScreen& screen, platform::Clock& clock,
                 std::int16_t retryCount);

  // The services beneath, each call tried once.
  platform::DosFiles& FilesOnce() { return files_; }
  void SetRetryCount(std::int16_t count) { retryCount_ = count; }
  std::int16_t RetryCount() const { return retryCount_; }

  // All return -1 (or do nothing) on failure, after the report.
  platform::Handle OpenWithRetry(std::string_view name, platform::OpenMode mode);
  platform::Handle CreateFile(std::string_view name);
  // Creates a file that does not exist yet (DOS "create new file"); an
  // existing one fails (80, reported) and is left as it is. With
  // removeLeftover a file left at the name is removed first (unreported).
  platform::Handle CreateNewFile(std::string_view name, bool removeLeftover = false);
  long ReadBlock(platform::Handle handle, void* buffer, std::size_t count);
  // Returns the bytes written; fewer than count means the write failed
  // (reported) or the disk is full.
  std::size_t WriteBlock(platform::Handle handle, const void* buffer, std::size_t count);
  std::int64_t SeekFile(platform::Handle handle, std::int64_t offset, platform::SeekMethod method);
  // Puts the position on the first Ctrl-Z of the last 128-byte block, or
  // at the end of the file; false when a seek fails (reported), and then
  // nothing may be written through the handle.
  bool SeekToEofMarker(platform::Handle handle);
  void CloseHandle(platform::Handle handle);
  bool FileExists(std::string_view name);
  // Returns the DOS code of a failure (the open's is reported), else 0.
  std::uint16_t SetFileStamp(std::string_view name, int month, int day, int year, int hour,
                             int minute, int second);

  // The name most recently handed to an operation (reports show it), and the
  // result of the last reported DOS call.
  const std::string& CurrentFileName() const { return currentFileName_; }
  void SetCurrentFileName(std::string_view name) { currentFileName_ = std::string(name); }
  std::uint16_t LastDosError() const { return lastDosError_; }

  // Writes the report line when code is not 0, then waits three seconds.
  // Returns whether it reported.
  bool ReportDosError(platform::DosOperation operation, std::uint16_t code);

 private:
  platform::DosFiles& files_;
  ReportScreen& screen_;
  platform::Clock& clock_;
  std::int16_t retryCount_;
  std::string currentFileName_;
  std::uint16_t lastDosError_ = 0;
};

}  // namespace merix::support
