// The older parts of the download log: the files that DLLOG_ARCHIVE lines
// name (a path, or a pattern in the last component such as
// C:\PCB\MAIN\DOWNLOAD.TXT.*), as log rotation leaves them, plain or
// gzip-compressed (told by their first bytes, not their names). They are
// counted ahead of the live log, oldest first, as one log with it:
//   - order, oldest first, by the numbers in the file names as log rotation
//     writes them: a name without a number first, then dated names
//     (a run of 8 or more digits, or digits joined by "-": -20270102,
//     -2027-01-02) in date order, then numbered ones (DOWNLOAD.TXT.3.gz,
//     .2.gz, .1) highest number first; names alike in that by path. The
//     files' dates are not used: logrotate's delayed compression re-dates
//     the older part;
//   - a file matched twice, or the live log itself, is counted once;
//   - each part is read to its end, or up to a Ctrl-Z at the start of a
//     line (a DOS end-of-file mark); a part whose last line has no line end
//     gets one, so no line runs into the next part's first;
//   - a gzip part may hold several members (as `cat a.gz b.gz` makes them).
// A named file that is missing, cannot be opened or is no regular file
// stops the run as the live log does (its message and exit code 87); data
// that cannot be read or decompressed stops it with run-time error 100 at
// "READ path", before the bulletin or the work database is touched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "support/status.h"

namespace merix::run {
struct RunContext;
}

namespace merix::counting {

struct LogPart {
  std::string path;
  bool compressed = false;
  std::uint64_t textBytes = 0;  // its size; for gzip, the size its trailer gives
};

// The parts the configuration names, oldest first (see above).
std::vector<LogPart> FindLogParts(run::RunContext& ctx);

// Reads the parts one after the other as one text.
class LogPartsReader {
 public:
  LogPartsReader(run::RunContext& ctx, std::vector<LogPart> parts);
  ~LogPartsReader();
  LogPartsReader(const LogPartsReader&) = delete;
  LogPartsReader& operator=(const LogPartsReader&) = delete;

  // Up to count bytes of text into *got, 0 after the last part. Once a read
  // has failed, this and every later call fails with that read's status.
  support::Status Read(char* into, std::size_t count, std::size_t* got);
  const std::vector<LogPart>& Parts() const { return parts_; }
  std::uint64_t TextBytes() const {
    std::uint64_t total = 0;
    for (const LogPart& part : parts_) total += part.textBytes;
    return total;
  }
  // The first failed read (ok while none failed) and its part.
  const support::Status& Failure() const { return failure_; }
  const std::string& FailedPart() const { return failedPart_; }

 private:
  struct Inflater;
  bool OpenNext();
  void ClosePart();
  support::Status ReadPart(char* into, std::size_t count, std::size_t* got);
  support::Status Fail(std::uint16_t code);

  run::RunContext& ctx_;
  std::vector<LogPart> parts_;
  std::size_t next_ = 0;
  platform::Handle handle_ = platform::kNoHandle;
  std::unique_ptr<Inflater> inflater_;
  bool open_ = false;
  bool lineStart_ = true;   // the last byte given was a line end (or none yet)
  bool owesLineEnd_ = false;
  support::Status failure_;
  std::string failedPart_;
};

}  // namespace merix::counting
