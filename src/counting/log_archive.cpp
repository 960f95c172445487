/*
 * Finds the rotated parts of the download log that the settings name and reads them as one
 * continuous text, whether plain or gzip. FindLogParts turns the settings into a sorted list of
 * measured parts with no file twice; LogPartsReader takes such a list and opens one part at a
 * time, as Read comes to it. Read looks after the seams between parts, ReadPart only after the
 * bytes of the open one. A part that cannot be identified or opened ends the run, while a failure
 * in the middle of reading is kept and returned to the caller.
 */
#include "counting/log_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "console/screen_ops.h"
#include "platform/dos_chars.h"
#include "platform/dos_codes.h"
#include "platform/host_glob.h"
#include "run/end_run.h"
#include "run/path_hint.h"
#include "run/run_context.h"
#include "support/error_text.h"

namespace merix::counting {

namespace {

constexpr std::size_t kInputBytes = 64 * 1024;

// The run ends as for a live log that cannot be opened: the error and the
// path, exit code 87.
[[noreturn]] void PartUnreadable(run::RunContext& ctx, const std::string& path, std::uint16_t code) {
  ctx.console.SetErrorText(true);
  ctx.console.Out(support::ErrorText(static_cast<std::int16_t>(code)) + " " + path +
                  run::NotFoundHint(ctx.filesOnce, ctx.system, path, code) + "\r\n");
  console::ShowCursor(ctx.console);
  run::EndRun(run::exit_code::kDownloadLogOpenFailed);
}

// The files one DLLOG_ARCHIVE value names: itself, or what its last
// component matches in its directory, named by that directory as written.
std::vector<std::string> NamedFiles(platform::DosFiles& files, const std::string& value) {
  const std::size_t cut = value.find_last_of("\\/:");
  const std::string last = cut == std::string::npos ? value : value.substr(cut + 1);
  // A name without a wildcard is passed on unchecked; if it does not exist, FindLogParts ends the
  // run when it identifies it.
  if (!platform::HasWildcard(last)) return {value};
  std::string directory = cut == std::string::npos ? "." : value.substr(0, cut + 1);
  // The trailing separator goes, except where it is the root: "C:\LOGS\" becomes "C:\LOGS", but
  // "C:\" and "\" stay, as "C:" would mean the drive's current directory.
  if (directory.size() > 1 && (directory.back() == '\\' || directory.back() == '/') &&
      directory[directory.size() - 2] != ':') {
    directory.pop_back();
  }
  std::string hostDirectory;
  // A pattern whose directory cannot be resolved adds no parts and does not end the run.
  if (files.HostPath(directory, &hostDirectory) != dos::kOk) return {};
  std::vector<std::string> paths = platform::MatchNamesInDirectory(hostDirectory, last);
  // With no separator in the value, cut + 1 wraps to 0 and the names stay bare.
  for (std::string& path : paths) path = value.substr(0, cut + 1) + path;
  return paths;
}

// Opens, tells gzip from plain text and measures one part.
LogPart Measure(run::RunContext& ctx, const std::string& path, const platform::FileIdentity& identity) {
  // The file size is already the text size of a plain part; only gzip replaces it below.
  LogPart part{path, false, identity.size};
  platform::Handle handle = platform::kNoHandle;
  if (std::uint16_t code = ctx.filesOnce.Open(path, platform::OpenMode::kRead, &handle)) {
    PartUnreadable(ctx, path, code);
  }
  unsigned char magic[2] = {0, 0};
  std::size_t got = 0;
  std::uint16_t code = ctx.filesOnce.Read(handle, magic, 2, &got);
  // A part shorter than two bytes, or one whose first bytes cannot be read, counts as plain text.
  part.compressed = code == dos::kOk && got == 2 && magic[0] == 0x1F && magic[1] == 0x8B;
  if (part.compressed) {
    // The last member's trailer holds its text's size (modulo 2^32): an
    // estimate for the progress display, nothing more.
    unsigned char trailer[4] = {0, 0, 0, 0};
    std::uint64_t at = 0;
    part.textBytes = 0;
    if (identity.size >= 4 &&
        ctx.filesOnce.Seek(handle, -4, platform::SeekMethod::kFromEnd, &at) == dos::kOk &&
        ctx.filesOnce.Read(handle, trailer, 4, &got) == dos::kOk && got == 4) {
      // The trailer is little-endian: 00 10 00 00 gives 4096. The top byte is widened before its
      // shift so that it cannot land in an int's sign bit.
      part.textBytes = trailer[0] | (trailer[1] << 8) | (trailer[2] << 16) |
                       (std::uint64_t{trailer[3]} << 24);
      // No deflate data grows more than about 1032 times: a larger size is
      // no trailer (a cut file).
      part.textBytes = std::min(part.textBytes, identity.size * 1032);
    }
  }
  (void)ctx.filesOnce.Close(handle);
  return part;
}

// Where a part stands in the rotation, from its file name.
struct RotationKey {
  // The order of these values is the order in which FindLogParts puts the kinds.
  enum Kind { kUnnumbered, kDated, kNumbered } kind = kUnnumbered;
  std::string number;  // digits, compared as numbers (same length first)
};

// Right only for digits without leading zeros, which KeyOf strips: "9" is less than "10" by its
// length, where a plain string compare would say otherwise.
bool Less(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Takes the last date in the file name or, if there is none, the last run of digits.
// "LOG-2027-01-02.gz" is dated 20270102, "LOG.TXT.3.gz" is numbered 3. A number after a date does
// not replace the date. Only the last path component is read, so digits in directory names do not
// matter.
RotationKey KeyOf(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  RotationKey key;
  std::string run, date, last;
  // Goes one step past the end so that a run of digits closing the name, as in "LOG.12", is
  // finished too.
  for (std::size_t i = 0; i <= name.size(); ++i) {
    const bool digit = i < name.size() && name[i] >= '0' && name[i] <= '9';
    if (digit) {
      run += name[i];
      continue;
    }
    if (run.empty()) continue;
    // Digits joined by "-" make one date: 2027-01-02.
    const bool joined = i + 1 < name.size() && name[i] == '-' && name[i + 1] >= '0' && name[i + 1] <= '9';
    date += run;
    if (!joined) {
      // A date is eight digits or more in all, or at least two runs joined by "-"; a shorter
      // single run is a rotation number.
      if (date.size() >= 8 || date.size() > run.size()) key.kind = RotationKey::kDated, key.number = date;
      last = run;
      date.clear();
    }
    run.clear();
  }
  if (key.kind == RotationKey::kUnnumbered && !last.empty()) {
    key.kind = RotationKey::kNumbered;
    key.number = last;
  }
  // Leading zeros do not count.
  key.number.erase(0, std::min(key.number.find_first_not_of('0'), key.number.size()));
  return key;
}

}  // namespace

std::vector<LogPart> FindLogParts(run::RunContext& ctx) {
  std::vector<LogPart> parts;
  if (ctx.settings.downloadLogArchives.empty()) return parts;
  std::set<std::pair<std::uint64_t, std::uint64_t>> seen;
  platform::FileIdentity live;
  if (ctx.filesOnce.IdentifyPath(ctx.settings.downloadLogPath, &live) == dos::kOk) {
    // The live log counts as seen from the start, so a pattern that also matches it does not have
    // it counted twice.
    seen.insert({live.device, live.inode});
  }
  for (const std::string& value : ctx.settings.downloadLogArchives) {
    for (const std::string& path : NamedFiles(ctx.filesOnce, value)) {
      platform::FileIdentity identity;
      if (std::uint16_t code = ctx.filesOnce.IdentifyPath(path, &identity)) {
        PartUnreadable(ctx, path, code);
      }
      // Must come before the check for regular files: a directory met through a pattern is passed
      // over, while one named outright ends the run.
      if (identity.directory && path != value) continue;  // a pattern's directory entry
      if (!identity.regular) {
        run::EndRunNotRegular(ctx.console, path, run::exit_code::kDownloadLogOpenFailed);
      }
      // Files are told apart by device and inode, so a file reached by two patterns or through a
      // link is taken once, under the first path that led to it.
      if (!seen.insert({identity.device, identity.inode}).second) continue;
      parts.push_back(Measure(ctx, path, identity));
    }
  }
  std::stable_sort(parts.begin(), parts.end(), [](const LogPart& a, const LogPart& b) {
    const RotationKey ka = KeyOf(a.path), kb = KeyOf(b.path);
    if (ka.kind != kb.kind) return ka.kind < kb.kind;
    if (ka.number != kb.number) {
      // Dates go up and rotation numbers go down: LOG.10, LOG.9, LOG.1. In both cases the older
      // part comes first, as rotation raises a file's number with age.
      return ka.kind == RotationKey::kNumbered ? Less(kb.number, ka.number) : Less(ka.number, kb.number);
    }
    return a.path < b.path;
  });
  return parts;
}

// Inflate state for one compressed part; ClosePart drops it, so the next part starts afresh. If
// the constructor throws, the destructor does not run, and inflateEnd never sees a stream that was
// not set up.
struct LogPartsReader::Inflater {
  z_stream stream{};
  unsigned char input[kInputBytes];
  bool inputEnded = false;
  bool memberEnded = false;

  Inflater() {
    // 15 + 16: gzip members only, with their header and trailer checked.
    if (inflateInit2(&stream, 15 + 16) != Z_OK) throw std::bad_alloc();
  }
  ~Inflater() { inflateEnd(&stream); }
};

LogPartsReader::LogPartsReader(run::RunContext& ctx, std::vector<LogPart> parts)
    : ctx_(ctx), parts_(std::move(parts)) {}

LogPartsReader::~LogPartsReader() { ClosePart(); }

// Leaves next_ alone, so OpenNext goes on with the part after this one. It may run again after the
// part is closed, as when Fail is followed by the destructor.
void LogPartsReader::ClosePart() {
  ctx_.filesWithRetry.CloseHandle(handle_);
  handle_ = platform::kNoHandle;
  inflater_.reset();
  open_ = false;
}

support::Status LogPartsReader::Fail(std::uint16_t code) {
  if (failure_.ok()) {
    failure_ = support::Status::Failed(code);
    // OpenNext has already moved next_ past the open part, hence the - 1.
    failedPart_ = parts_[next_ - 1].path;
  }
  ClosePart();
  return failure_;
}

bool LogPartsReader::OpenNext() {
  if (next_ == parts_.size()) return false;
  const LogPart& part = parts_[next_++];
  const support::Opened opened = ctx_.filesWithRetry.OpenWithRetry(part.path, platform::OpenMode::kRead);
  handle_ = opened.handle;
  if (!opened.status.ok()) PartUnreadable(ctx_, part.path, opened.status.code());
  if (part.compressed) inflater_ = std::make_unique<Inflater>();
  open_ = true;
  lineStart_ = true;
  return true;
}

// Hands out text from one part at a time, so a short read does not mean the end; only an OK status
// with *got at 0 does. Parts "A\r\nB" and "C\r\n" come as "A\r\nB", then "\n", then "C\r\n". After
// a failure each call returns that same failure and no further part is opened.
support::Status LogPartsReader::Read(char* into, std::size_t count, std::size_t* got) {
  *got = 0;
  if (!failure_.ok()) return failure_;
  for (;;) {
    if (owesLineEnd_ && count > 0) {
      owesLineEnd_ = false;
      *into = '\n';
      *got = 1;
      return support::Status();
    }
    if (!open_ && !OpenNext()) return support::Status();
    std::size_t read = 0;
    if (const support::Status status = ReadPart(into, count, &read); !status.ok()) return status;
    // A Ctrl-Z at the start of a line ends the part.
    for (std::size_t i = 0; i < read; ++i) {
      // The first byte of a block has no byte before it here, so lineStart_ carries the answer
      // over from the last read. A Ctrl-Z inside a line is ordinary text.
      const bool atStart = i == 0 ? lineStart_ : into[i - 1] == '\n';
      if (into[i] == dos::kCtrlZ && atStart) {
        // Cuts the block before the Ctrl-Z. The rest of the part is never read, so for gzip its
        // remaining data and trailer go unchecked.
        read = i;
        ClosePart();
        break;
      }
    }
    if (read > 0) {
      lineStart_ = into[read - 1] == '\n';
      *got = read;
      return support::Status();
    }
    // The part's end: its last line is ended before the next part.
    if (open_) ClosePart();
    // Without this the first line of the next part would be glued to an unfinished last line. It
    // holds for the last part as well, so the whole text ends with a line end.
    if (!lineStart_) owesLineEnd_ = true;
    lineStart_ = true;
  }
}

// An OK status with *got at 0 tells Read that the part is at its end.
support::Status LogPartsReader::ReadPart(char* into, std::size_t count, std::size_t* got) {
  *got = 0;
  if (!open_) return support::Status();
  if (!inflater_) {
    if (std::uint16_t code = ctx_.filesOnce.Read(handle_, into, count, got)) return Fail(code);
    return support::Status();
  }
  Inflater& z = *inflater_;
  const auto room = static_cast<uInt>(std::min<std::size_t>(count, 1u << 30));
  z.stream.next_out = reinterpret_cast<Bytef*>(into);
  z.stream.avail_out = room;
  // Inflate can take in input, such as a member's header, without giving out a byte. Returning
  // then would look like the part's end, so the loop runs until there is output, the data ends or
  // an error comes.
  while (z.stream.avail_out == room) {
    if (z.stream.avail_in == 0 && !z.inputEnded) {
      std::size_t read = 0;
      if (std::uint16_t code = ctx_.filesOnce.Read(handle_, z.input, sizeof z.input, &read)) {
        return Fail(code);
      }
      z.stream.next_in = z.input;
      z.stream.avail_in = static_cast<uInt>(read);
      z.inputEnded = read == 0;
    }
    if (z.stream.avail_in == 0 && z.inputEnded) {
      // The data ended: complete only right after a member's end.
      if (!z.memberEnded) return Fail(dos::kDiskReadError);
      return support::Status();
    }
    if (z.memberEnded) {
      // Another member follows.
      if (inflateReset(&z.stream) != Z_OK) return Fail(dos::kDiskReadError);
      z.memberEnded = false;
    }
    // Z_BUF_ERROR only says that no progress was possible, so the loop goes on; other results mean
    // damaged data and are reported as a disk read error.
    const int result = inflate(&z.stream, Z_NO_FLUSH);
    if (result == Z_STREAM_END) {
      z.memberEnded = true;
    } else if (result != Z_OK && result != Z_BUF_ERROR) {
      return Fail(dos::kDiskReadError);
    }
  }
  *got = room - z.stream.avail_out;
  return support::Status();
}

}  // namespace merix::counting
