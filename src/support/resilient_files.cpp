// Resilient DOS file access on top of the DOS file services.
//
// Choices made here:
// - RETRY_COUNT outside the signed 16-bit range is clamped to it (32767 or
//   -32768), so a huge value means "very many attempts" and a hugely
//   negative one "no attempt", as the sign says.
// - CurrentFileName keeps the whole name: on a host file system a name cut
//   to 64 characters names another file, and the report must name the file
//   that failed.
// - OpenWithRetry leaves in LastDosError the code of its last open attempt
//   (0 success, 2 file not found, or the reported code), and 0 when it made
//   no attempt; the text driver tells "did not exist" from "reported" by it.
// - SeekToEofMarker leaves the position at the end of the file when its read
//   of the last block fails, so that appended text never overwrites data.
// - SetFileStamp keeps the year within what the DOS date word can hold
//   (1980 to 2107).
#include "support/resilient_files.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/dos_chars.h"
#include "platform/dos_codes.h"
#include "support/delay.h"

namespace merix::support {

namespace {

constexpr std::int16_t kDefaultRetryCount = 5;
constexpr std::int32_t kReportPauseMs = 3000;
constexpr std::uint8_t kFindAnyEntry = 0x3F;  // read-only, hidden, system, volume, directory, archive
constexpr std::size_t kMarkerBlock = 128;

// Cuts trailing characters of code 0x20 or below (blanks, CR, LF, NUL, ...).
std::string_view TrimTrailingControls(std::string_view name) {
  while (!name.empty() && static_cast<unsigned char>(name.back()) <= 0x20) name.remove_suffix(1);
  return name;
}

std::string ErrorWord(std::uint16_t code) {
  switch (code) {
    case dos::kFileNotFound:
      return "FILE NOT FOUND";
    case dos::kPathNotFound:
      return "DIR NOT FOUND";
    case dos::kAccessDenied:
      return "ACCESS DENIED";
    default:
      return std::to_string(code);
  }
}

}  // namespace

std::string_view OperationName(platform::DosOperation operation) {
  switch (operation) {
    case platform::DosOperation::kOpen:
      return "OPEN";
    case platform::DosOperation::kCreate:
      return "CREAT";
    case platform::DosOperation::kRead:
      return "READ";
    case platform::DosOperation::kWrite:
      return "WRITE";
    case platform::DosOperation::kSeek:
      return "LSEEK";
    case platform::DosOperation::kLockForRewrite:
      return "LOCK";
    default:
      return "?";
  }
}

std::int16_t RetryCountFromEnvironment(const std::optional<std::string>& value) {
  if (!value) return kDefaultRetryCount;
  std::string_view text(*value);
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return kDefaultRetryCount;
  std::int64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultRetryCount;
    // Saturate well above the 16-bit range; the clamp below does the rest.
    if (magnitude < 1000000) magnitude = magnitude * 10 + (c - '0');
  }
  std::int64_t number = negative ? -magnitude : magnitude;
  if (number == 0) return kDefaultRetryCount;
  if (number > std::numeric_limits<std::int16_t>::max()) return std::numeric_limits<std::int16_t>::max();
  if (number < std::numeric_limits<std::int16_t>::min()) return std::numeric_limits<std::int16_t>::min();
  return static_cast<std::int16_t>(number);
}

ResilientFiles::ResilientFiles(platform::DosFiles& files, ReportScreen& screen,
                               platform::Clock& clock, std::int16_t retryCount)
    : files_(files), screen_(screen), clock_(clock), retryCount_(retryCount) {}

bool ResilientFiles::ReportDosError(platform::DosOperation operation, std::uint16_t code) {
  lastDosError_ = code;
  if (code == dos::kOk) return false;
  screen_.SetErrorText(true);
  screen_.Out(" DOS error [" + ErrorWord(code) + "] on file [");
  screen_.OutLiteral(currentFileName_);
  screen_.Out("] during [" + std::string(OperationName(operation)) + "]\r\n");
  screen_.SetErrorText(false);
  ErrorPause(screen_, clock_, kReportPauseMs);
  return true;
}

platform::Handle ResilientFiles::OpenWithRetry(std::string_view name, platform::OpenMode mode) {
  if (retryCount_ < 1) {
    lastDosError_ = dos::kOk;
    return platform::kNoHandle;
  }
  std::string_view trimmed = TrimTrailingControls(name);
  currentFileName_ = std::string(trimmed);
  if (trimmed.empty()) {
    lastDosError_ = dos::kOk;
    return platform::kNoHandle;
  }
  for (int attempt = 1; attempt <= retryCount_; ++attempt) {
    platform::Handle handle = platform::kNoHandle;
    std::uint16_t code = files_.Open(currentFileName_, mode, &handle);
    if (code == dos::kOk) {
      lastDosError_ = dos::kOk;
      return handle;
    }
    if (code == dos::kFileNotFound) {
      lastDosError_ = code;
      return platform::kNoHandle;
    }
    ReportDosError(platform::DosOperation::kOpen, code);
    if (code == dos::kPathNotFound) return platform::kNoHandle;
  }
  return platform::kNoHandle;
}

platform::Handle ResilientFiles::CreateFile(std::string_view name) {
  std::string_view trimmed = TrimTrailingControls(name);
  currentFileName_ = std::string(trimmed);
  if (trimmed.empty()) return platform::kNoHandle;
  platform::Handle handle = platform::kNoHandle;
  std::uint16_t code = files_.Create(currentFileName_, &handle);
  if (ReportDosError(platform::DosOperation::kCreate, code)) return platform::kNoHandle;
  return handle;
}

platform::Handle ResilientFiles::CreateNewFile(std::string_view name, bool removeLeftover) {
  std::string_view trimmed = TrimTrailingControls(name);
  currentFileName_ = std::string(trimmed);
  if (trimmed.empty()) return platform::kNoHandle;
  platform::Handle handle = platform::kNoHandle;
  std::uint16_t code = removeLeftover ? files_.RemoveThenCreateNew(currentFileName_, &handle)
                                      : files_.CreateNew(currentFileName_, &handle);
  if (ReportDosError(platform::DosOperation::kCreate, code)) return platform::kNoHandle;
  return handle;
}

long ResilientFiles::ReadBlock(platform::Handle handle, void* buffer, std::size_t count) {
  for (int attempt = 1; attempt <= retryCount_; ++attempt) {
    std::size_t bytesRead = 0;
    std::uint16_t code = files_.Read(handle, buffer, count, &bytesRead);
    if (code == dos::kOk) return static_cast<long>(bytesRead);
    ReportDosError(platform::DosOperation::kRead, code);
    if (code != dos::kAccessDenied) return -1;
  }
  return -1;
}

std::size_t ResilientFiles::WriteBlock(platform::Handle handle, const void* buffer,
                                       std::size_t count) {
  std::size_t written = 0;
  std::uint16_t code = files_.Write(handle, buffer, count, &written);
  ReportDosError(platform::DosOperation::kWrite, code);
  if (code != dos::kOk && written > count) written = 0;
  return written;
}

std::int64_t ResilientFiles::SeekFile(platform::Handle handle, std::int64_t offset,
                                      platform::SeekMethod method) {
  std::uint64_t position = 0;
  std::uint16_t code = files_.Seek(handle, offset, method, &position);
  if (ReportDosError(platform::DosOperation::kSeek, code)) return -1;
  return static_cast<std::int64_t>(position);
}

bool ResilientFiles::SeekToEofMarker(platform::Handle handle) {
  std::int64_t size = SeekFile(handle, 0, platform::SeekMethod::kFromEnd);
  if (size < 0) return false;
  if (size == 0) return true;
  auto block = (size - 1) / static_cast<std::int64_t>(kMarkerBlock) *
               static_cast<std::int64_t>(kMarkerBlock);
  if (SeekFile(handle, block, platform::SeekMethod::kFromStart) < 0) return false;
  std::array<char, kMarkerBlock> bytes{};
  long got = ReadBlock(handle, bytes.data(), bytes.size());
  std::int64_t position = size;  // a failed read must not let new text overwrite data
  if (got >= 0) {
    auto n = static_cast<std::size_t>(got);
    std::size_t index = 0;
    while (index < n && bytes[index] != dos::kCtrlZ) ++index;
    position = block + static_cast<std::int64_t>(index);
  }
  return SeekFile(handle, position, platform::SeekMethod::kFromStart) >= 0;
}

void ResilientFiles::CloseHandle(platform::Handle handle) {
  if (handle == platform::kNoHandle) return;
  files_.Close(handle);
}

bool ResilientFiles::FileExists(std::string_view name) {
  std::string_view trimmed = TrimTrailingControls(name);
  currentFileName_ = std::string(trimmed);
  if (trimmed.empty()) return false;
  // The search takes a name without wildcards as the one entry an open
  // would reach, so a host name no DOS listing shows still counts: appending
  // to it must not create it anew.
  std::vector<platform::FoundFile> found;
  return files_.Find(currentFileName_, kFindAnyEntry, &found) == dos::kOk && !found.empty();
}

std::uint16_t ResilientFiles::SetFileStamp(std::string_view name, int month, int day, int year,
                                           int hour, int minute, int second) {
  platform::Handle handle = OpenWithRetry(name, platform::OpenMode::kRead);
  if (handle == platform::kNoHandle) {
    return lastDosError_ != dos::kOk ? lastDosError_ : dos::kFileNotFound;
  }
  if (year < 1980) year = 1980;
  if (year > 2107) year = 2107;
  const std::uint16_t code =
      files_.SetStamp(handle, platform::EncodeStamp(year, month, day, hour, minute, second));
  CloseHandle(handle);
  return code;
}

}  // namespace merix::support
