/*
 * Keeps a run's log twice: in two strings, which Finish writes out after an abnormal end, and in a
 * nameless file, which the emergency cleanup copies out if the process ends first. The flag
 * finished_ lets just one of the two act, so Finish must be called even after a normal end, or the
 * cleanup at exit would print the log.
 */
#include "platform/quiet_display.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/cp437.h"
#include "platform/host_display.h"
#include "platform/signals.h"

namespace merix::platform {

namespace {

void AppendLine(std::string& out, std::string_view cp437) {
  AppendCp437AsUtf8(out, cp437);
  out += '\n';
}

void WriteWhole(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A short write goes on with the rest; an error other than EINTR drops the remainder silently,
    // as the callers have nowhere to report it.
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// An open file without a name: nothing is left on disk however the
// process ends.
int UnnamedFile(const std::string& directory) {
  // Where the file system has no O_TMPFILE, a named file is made and unlinked at once; -1 when
  // that fails too.
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string pattern = directory + "/merix-log.XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd >= 0) ::unlink(pattern.c_str());
  return fd;
}

}  // namespace

QuietDisplay::QuietDisplay(Display& keys, const std::string& tempDirectory) : keys_(keys) {
  logFile_ = UnnamedFile(tempDirectory);
  if (logFile_ >= 0 && logFile_ <= 2) {
    // Never in place of a standard stream.
    int moved = ::fcntl(logFile_, F_DUPFD_CLOEXEC, 3);
    ::close(logFile_);
    logFile_ = moved;
  }
  if (logFile_ >= 0) cleanupSlot_ = AddEmergencyCleanup(&QuietDisplay::WriteOutOnSignal, this);
}

QuietDisplay::~QuietDisplay() {
  // Unregistered before the close, so that a later signal cannot read a closed or reused
  // descriptor through this object.
  RemoveEmergencyCleanup(cleanupSlot_);
  if (logFile_ >= 0) ::close(logFile_);
}

void QuietDisplay::WriteOutOnSignal(void* display) noexcept {
  auto* self = static_cast<QuietDisplay*>(display);
  if (self->finished_.exchange(true)) return;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // The handler reads the file and not the strings, which a signal may catch in the middle of
    // growing. pread takes its own offset because the file position stands at the end after the
    // writes.
    ssize_t n = ::pread(self->logFile_, buffer, sizeof buffer, offset);
    if (n <= 0) break;
    WriteWhole(1, buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  static const char kNote[] = "merix: the run was ended by a signal; its log is on standard output\n";
  WriteWhole(2, kNote, sizeof kNote - 1);
}

void QuietDisplay::LogLine(std::string_view cp437) {
  // Only the new tail goes to the file; its length is taken from the string, since a CP437 byte
  // can become several in UTF-8.
  const std::size_t start = log_.size();
  AppendLine(log_, cp437);
  if (logFile_ >= 0) WriteWhole(logFile_, log_.data() + start, log_.size() - start);
}

void QuietDisplay::LogErrorLine(std::string_view cp437) {
  const std::size_t start = errors_.size();
  AppendLine(errors_, cp437);
  if (logFile_ >= 0) WriteWhole(logFile_, errors_.data() + start, errors_.size() - start);
}

void QuietDisplay::Finish(bool abnormal) {
  // The exchange comes first so that a normal end sets the flag too.
  if (finished_.exchange(true) || !abnormal) return;
  WriteStandardOutput(log_);
  WriteStandardError(errors_);
}

}  // namespace merix::platform
