// Resilient DOS file access on top of the DOS file services.
//
// Choices made here:
// - RETRY_COUNT outside the signed 16-bit range is clamped to it (32767 or
//   -32768), so a huge value means "very many attempts" and a hugely
//   negative one "no attempt", as the sign says.
// - A report keeps the whole name: on a host file system a name cut to 64
//   characters names another file, and the report must name the file that
//   failed. An open's report names the file as it was opened (trailing
//   blanks and controls cut); a report on a call through a handle names it
//   as the open was given it.
// - OpenWithRetry's status is that of its last attempt (2: the file did not
//   exist, unreported), or NotTried when it made none.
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

Status ResilientFiles::ReportDosError(platform::DosOperation operation, std::uint16_t code,
                                     std::string_view name) {
  if (code == dos::kOk) return Status();
  screen_.SetErrorText(true);
  screen_.Out(" DOS error [" + ErrorWord(code) + "] on file [");
  screen_.OutLiteral(name);
  screen_.Out("] during [" + std::string(OperationName(operation)) + "]\r\n");
  screen_.SetErrorText(false);
  ErrorPause(screen_, clock_, kReportPauseMs);
  return Status::Failed(code);
}

Status ResilientFiles::ReportOn(platform::Handle handle, platform::DosOperation operation,
                                std::uint16_t code) {
  if (code == dos::kOk) return Status();
  const auto found = names_.find(handle);
  return ReportDosError(operation, code, found == names_.end() ? std::string() : found->second);
}

Opened ResilientFiles::Keep(platform::Handle handle, std::string_view name) {
  names_[handle] = std::string(name);
  return Opened{handle, Status()};
}

Opened ResilientFiles::OpenWithRetry(std::string_view name, platform::OpenMode mode) {
  if (retryCount_ < 1) return Opened{platform::kNoHandle, Status::NotTried()};
  const std::string trimmed(TrimTrailingControls(name));
  if (trimmed.empty()) return Opened{platform::kNoHandle, Status::NotTried()};
  Status status = Status::NotTried();
  for (int attempt = 1; attempt <= retryCount_; ++attempt) {
    platform::Handle handle = platform::kNoHandle;
    std::uint16_t code = files_.Open(trimmed, mode, &handle);
    if (code == dos::kOk) return Keep(handle, name);
    if (code == dos::kFileNotFound) return Opened{platform::kNoHandle, Status::Failed(code)};
    status = ReportDosError(platform::DosOperation::kOpen, code, trimmed);
    if (code == dos::kPathNotFound) break;
  }
  return Opened{platform::kNoHandle, status};
}

Opened ResilientFiles::CreateFile(std::string_view name) {
  const std::string trimmed(TrimTrailingControls(name));
  if (trimmed.empty()) return Opened{platform::kNoHandle, Status::NotTried()};
  platform::Handle handle = platform::kNoHandle;
  std::uint16_t code = files_.Create(trimmed, &handle);
  if (code != dos::kOk) {
    return Opened{platform::kNoHandle,
                  ReportDosError(platform::DosOperation::kCreate, code, trimmed)};
  }
  return Keep(handle, name);
}

Opened ResilientFiles::CreateNewFile(std::string_view name, bool removeLeftover) {
  const std::string trimmed(TrimTrailingControls(name));
  if (trimmed.empty()) return Opened{platform::kNoHandle, Status::NotTried()};
  platform::Handle handle = platform::kNoHandle;
  std::uint16_t code = removeLeftover ? files_.RemoveThenCreateNew(trimmed, &handle)
                                      : files_.CreateNew(trimmed, &handle);
  if (code != dos::kOk) {
    return Opened{platform::kNoHandle,
                  ReportDosError(platform::DosOperation::kCreate, code, trimmed)};
  }
  return Keep(handle, name);
}

Status ResilientFiles::ReadBlock(platform::Handle handle, void* buffer, std::size_t count,
                                 std::size_t* got) {
  *got = 0;
  Status status = Status::NotTried();
  for (int attempt = 1; attempt <= retryCount_; ++attempt) {
    std::size_t bytesRead = 0;
    std::uint16_t code = files_.Read(handle, buffer, count, &bytesRead);
    if (code == dos::kOk) {
      *got = bytesRead;
      return Status();
    }
    status = ReportOn(handle, platform::DosOperation::kRead, code);
    if (code != dos::kAccessDenied) break;
  }
  return status;
}

Status ResilientFiles::WriteBlock(platform::Handle handle, const void* buffer, std::size_t count,
                                  std::size_t* written) {
  *written = 0;
  std::uint16_t code = files_.Write(handle, buffer, count, written);
  if (code != dos::kOk && *written > count) *written = 0;
  return ReportOn(handle, platform::DosOperation::kWrite, code);
}

Status ResilientFiles::SeekFile(platform::Handle handle, std::int64_t offset,
                                platform::SeekMethod method, std::uint64_t* position) {
  *position = 0;
  return ReportOn(handle, platform::DosOperation::kSeek,
                  files_.Seek(handle, offset, method, position));
}

Status ResilientFiles::SeekToEofMarker(platform::Handle handle) {
  std::uint64_t size = 0;
  Status status = SeekFile(handle, 0, platform::SeekMethod::kFromEnd, &size);
  if (!status.ok() || size == 0) return status;
  const std::uint64_t block = (size - 1) / kMarkerBlock * kMarkerBlock;
  std::uint64_t at = 0;
  status = SeekFile(handle, static_cast<std::int64_t>(block), platform::SeekMethod::kFromStart, &at);
  if (!status.ok()) return status;
  std::array<char, kMarkerBlock> bytes{};
  std::size_t got = 0;
  std::uint64_t position = size;  // a failed read must not let new text overwrite data
  if (ReadBlock(handle, bytes.data(), bytes.size(), &got).ok()) {
    std::size_t index = 0;
    while (index < got && bytes[index] != dos::kCtrlZ) ++index;
    position = block + index;
  }
  return SeekFile(handle, static_cast<std::int64_t>(position), platform::SeekMethod::kFromStart,
                  &at);
}

Status ResilientFiles::SyncFile(platform::Handle handle) {
  return ReportOn(handle, platform::DosOperation::kWrite, files_.Sync(handle));
}

void ResilientFiles::CloseHandle(platform::Handle handle) {
  if (handle == platform::kNoHandle) return;
  names_.erase(handle);
  files_.Close(handle);
}

bool ResilientFiles::FileExists(std::string_view name) {
  const std::string trimmed(TrimTrailingControls(name));
  if (trimmed.empty()) return false;
  // The search takes a name without wildcards as the one entry an open
  // would reach, so a host name no DOS listing shows still counts: appending
  // to it must not create it anew.
  std::vector<platform::FoundFile> found;
  return files_.Find(trimmed, kFindAnyEntry, &found) == dos::kOk && !found.empty();
}

Status ResilientFiles::SetFileStamp(std::string_view name, int month, int day, int year, int hour,
                                    int minute, int second) {
  const Opened opened = OpenWithRetry(name, platform::OpenMode::kRead);
  if (!opened.status.ok()) {
    return opened.status.code() != dos::kOk ? opened.status : Status::Failed(dos::kFileNotFound);
  }
  const Status stamped = SetOpenFileStamp(opened.handle, month, day, year, hour, minute, second);
  CloseHandle(opened.handle);
  return stamped;
}

Status ResilientFiles::SetOpenFileStamp(platform::Handle handle, int month, int day, int year,
                                        int hour, int minute, int second) {
  if (year < 1980) year = 1980;
  if (year > 2107) year = 2107;
  return Status::FromCode(
      files_.SetStamp(handle, platform::EncodeStamp(year, month, day, hour, minute, second)));
}

}  // namespace merix::support
