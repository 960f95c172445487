// The DIR rewrite loop.
//
// Each DIR file is read by whole physical lines, so a line longer than the
// 100 characters the listing format allows comes out byte for byte; the
// entry key and the screen echo look at the first 100 characters only. An
// entry keeps every line it has, however many.
//
// The temp file is written through a large buffer and reaches the disk in
// full (flushed and synced) before it takes the DIR file's name, so the
// listing is safe without flushing after every entry.
//
// The status screen of each entry, with the echo of a matched entry, is a
// deferred drawing of the console: it is drawn before the screen is next
// looked at or shown, so every frame shows exactly the screen of the entry
// at hand, and a large listing costs a drawing per frame, not per entry.

#include "dirs/annotate.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "console/phase_screens.h"
#include "console/screen_ops.h"
#include "dirs/annotation.h"
#include "dirs/finish.h"
#include "platform/dos_chars.h"
#include "platform/dos_codes.h"
#include "run/annotation_line.h"
#include "run/end_run.h"
#include "run/path_hint.h"
#include "run/run_context.h"
#include "support/error_text.h"
#include "support/resilient_files.h"
#include "support/termination.h"
#include "support/text_file.h"

namespace merix::dirs {

namespace {

constexpr std::size_t kShownChars = 100;  // what the screen echo looks at
constexpr std::size_t kReadBufferSize = 32 * 1024;
constexpr std::size_t kWriteBufferSize = 64 * 1024;
constexpr int kFirstEchoRow = 5;
constexpr int kLastEchoRow = 10;
constexpr int kAbortRow = 19;

// Reads a DIR file by whole physical lines: LF ends a line, CR is dropped,
// the physical end ends the file. A Ctrl-Z with nothing but CR, LF and
// Ctrl-Z after it ends the file too; one with more text after it (a DOS
// tool appends entries behind the mark) is dropped, and the lines after it
// are read as part of the listing.
class DirLineReader {
 public:
  explicit DirLineReader(support::TextFile& file) : file_(file) {}

  // The next line into line; false when the file has no line left.
  bool Next(std::string& line) {
    line.clear();
    if (emptyLinesDue_ > 0) {
      --emptyLinesDue_;
      return true;
    }
    if (ended_) return false;
    for (;;) {
      std::size_t& next = file_.NextIndex();
      const std::size_t valid = file_.ValidCount();
      if (next >= valid) {
        next = valid;
        if (!file_.Refill()) {
          ended_ = true;
          return Finish(line, false);
        }
        continue;
      }
      const char* buffer = file_.Buffer().data();
      const char* from = buffer + next;
      const char* end = buffer + valid;
      const char* lf =
          static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(end - from)));
      const char* stop = lf != nullptr ? lf : end;
      const char* z =
          static_cast<const char*>(std::memchr(from, dos::kCtrlZ,
                                               static_cast<std::size_t>(stop - from)));
      if (z != nullptr) {
        line.append(from, z);
        next = static_cast<std::size_t>(z + 1 - buffer);
        std::size_t lineEnds = 0;
        if (!TextAfterMark(lineEnds)) {
          ended_ = true;
          return Finish(line, false);
        }
        if (lineEnds == 0) continue;  // the line goes on behind the mark
        emptyLinesDue_ = lineEnds - 1;
        return Finish(line, true);
      }
      line.append(from, stop);
      if (lf == nullptr) {
        next = valid;
        continue;
      }
      next = static_cast<std::size_t>(lf + 1 - buffer);
      return Finish(line, true);
    }
  }

 private:
  // Drops the CRs of a finished line. A line ended by a LF always counts;
  // at the end of the file only one that holds characters.
  static bool Finish(std::string& line, bool endedByLf) {
    const std::size_t cr = line.find('\r');
    if (cr == std::string::npos) return endedByLf || !line.empty();
    if (cr + 1 == line.size()) {
      line.pop_back();  // the usual CR before the LF, and no other
    } else {
      std::size_t kept = cr;
      for (std::size_t i = cr + 1; i < line.size(); ++i) {
        if (line[i] != '\r') line[kept++] = line[i];
      }
      line.resize(kept);
    }
    return endedByLf || !line.empty();
  }

  // Steps over the CRs, LFs and Ctrl-Zs after an end-of-file mark, counting
  // the LFs; true when other text follows them (left unread), false when
  // the file ends first.
  bool TextAfterMark(std::size_t& lineEnds) {
    for (;;) {
      std::size_t& next = file_.NextIndex();
      if (next >= file_.ValidCount()) {
        if (!file_.Refill()) return false;
        continue;
      }
      const char c = file_.Buffer()[next];
      if (c != '\r' && c != '\n' && c != dos::kCtrlZ) return true;
      if (c == '\n') ++lineEnds;
      ++next;
    }
  }

  support::TextFile& file_;
  bool ended_ = false;
  std::size_t emptyLinesDue_ = 0;  // lines of only CR and LF behind a mark
};

// One entry's lines in one buffer, each followed by a LF (a line read holds
// none), so an entry costs its bytes, not a string per line: a million empty
// lines take a megabyte. The buffer is kept from entry to entry, so that
// gathering does not allocate once the largest entry was seen.
class EntryLines {
 public:
  void Clear() { text_.clear(); }
  void Take(const std::string& line) {
    text_ += line;
    text_ += '\n';
  }
  std::string_view First() const { return std::string_view(text_).substr(0, text_.find('\n')); }
  // Calls visit(line, index) for every line in order.
  template <typename Visit>
  void ForEach(Visit visit) const {
    std::size_t index = 0;
    for (std::size_t at = 0; at < text_.size(); ++index) {
      const std::size_t end = text_.find('\n', at);
      visit(std::string_view(text_).substr(at, end - at), index);
      at = end + 1;
    }
  }

 private:
  std::string text_;
};

bool EscPressed(console::ConsoleKit& kit) {
  if (!kit.KeyWaiting()) return false;
  return kit.ReadKeyChar() == dos::kEsc;
}

void UpdateElapsedTime(run::RunCounters& counters, platform::Clock& clock) {
  console::UpdateElapsed(counters.elapsed, counters.runStartSeconds, run::TimeOfDaySeconds(clock));
}

// The message of a file that could not be opened or created, then the end.
[[noreturn]] void FailOpen(run::RunContext& ctx, const support::TextFile& file,
                           std::uint16_t ioResult, const std::string& name, std::uint16_t code) {
  // A failure with a DOS code is shown with it.
  if (file.DosCode() != dos::kOk) ioResult = file.DosCode();
  support::CountedString<80> text = support::ErrorText(static_cast<std::int16_t>(ioResult));
  ctx.console.SetErrorText(true);
  ctx.console.Out(text.str() + " ");
  ctx.console.OutLiteral(name);
  ctx.console.OutLiteral(run::NotFoundHint(ctx.filesOnce, ctx.system, name, ioResult));
  ctx.console.Out("\r\n");
  console::ShowCursor(ctx.console);
  run::EndRun(code);
}

// What the screen shows of an entry line, into text: without its first
// "@X" colour code and without its last four characters when it has one.
void SetEchoText(std::string& text, std::string_view line) {
  text.assign(line.substr(0, kShownChars));
  std::size_t at = text.find("@X");
  if (at != std::string::npos) {
    text.erase(at, 4);
    text.resize(text.size() > 4 ? text.size() - 4 : 0);
  }
}

// What one rewrite of a listing counted. The run's counters take it only
// when the rewrite is done: an attempt that is given up counts nothing.
struct ListingCounts {
  std::uint32_t entriesUpdated = 0;
  // The numbers of the work records this rewrite matched first in the run.
  std::vector<std::int64_t> newlyMatched;
};

// The DIR-phase screen of the entry at hand, and the echo of the last
// matched entry, as they wait to be drawn. Both are drawn whole each time,
// so the last of each stands for all before it; only their order matters
// for the cursor they leave (the echo of an earlier entry goes first).
class DirScreen : public console::DeferredDrawing {
 public:
  // dirIndex: the DIR file's place in ctx.dirTable.
  DirScreen(run::RunContext& ctx, int dirIndex) : ctx_(ctx), dirIndex_(dirIndex) {}
  ~DirScreen() { ctx_.console.Withdraw(this); }
  DirScreen(const DirScreen&) = delete;
  DirScreen& operator=(const DirScreen&) = delete;

  // The run's counters are shown with what this listing counted so far.
  void SetStatus(std::uint64_t entry, const support::CountedString<12>& entryKey,
                 const ListingCounts& counts) {
    const int i = dirIndex_;
    status_.elapsed = ctx_.counters.elapsed;
    status_.entriesUpdatedInFile = counts.entriesUpdated;
    status_.entriesUpdatedTotal = ctx_.counters.entriesUpdatedTotal + counts.entriesUpdated;
    status_.recordsLeftToMatch = ctx_.counters.recordsLeftToMatch -
                                 static_cast<std::int32_t>(counts.newlyMatched.size());
    status_.dirFilePath = ctx_.dirTable.dirFilePath[static_cast<std::size_t>(i)].view();
    status_.dirDescription = ctx_.dirTable.dirDescription[static_cast<std::size_t>(i)].view();
    status_.conferenceName = ctx_.conference.name.view();
    key_ = entryKey;
    statusEntry_ = entry;
    statusPending_ = true;
    ctx_.console.Defer(this);
  }

  // The echo of a matched entry, its lines added by AddEcho.
  void StartEcho(std::uint64_t entry) {
    // The echo is drawn over the screen of its own entry.
    echoStatus_ = status_;
    echoKey_ = key_;
    echoEntry_ = entry;
    echoPending_ = true;
    echoCount_ = 0;
    ctx_.console.Defer(this);
  }

  // Another line of the echo; the echo keeps to its rows, so lines past
  // them are not kept. The strings are kept from echo to echo.
  void AddEcho(std::string_view line) {
    if (echoCount_ > static_cast<std::size_t>(kLastEchoRow - kFirstEchoRow)) return;
    if (echoCount_ == echoLines_.size()) echoLines_.emplace_back();
    SetEchoText(echoLines_[echoCount_++], line);
  }

  void Draw(console::ConsoleKit& kit) override {
    console::ScreenOnly screenOnly(kit);
    if (echoPending_ && statusPending_ && echoEntry_ < statusEntry_) {
      // An earlier entry's echo: its own screen first, as it was drawn then.
      echoStatus_.entryKey = echoKey_.view();
      console::ShowDirStatus(kit, echoStatus_);
      DrawEcho(kit);
    }
    if (statusPending_) {
      status_.entryKey = key_.view();
      console::ShowDirStatus(kit, status_);
      statusPending_ = false;
    }
    if (echoPending_) DrawEcho(kit);
  }

 private:
  void DrawEcho(console::ConsoleKit& kit) {
    echoPending_ = false;
    kit.MoveCursor(1, kFirstEchoRow);
    console::ShowCursor(kit);
    for (int row = kFirstEchoRow; row <= kLastEchoRow; ++row) {
      kit.MoveCursor(1, row);
      kit.ClearToLineEnd();
    }
    kit.MoveCursor(1, kFirstEchoRow);
    // The echo keeps to its rows, however long the entry.
    for (std::size_t i = 0; i < echoCount_; ++i) {
      if (kit.CursorRow() > kLastEchoRow) break;
      kit.OutLiteral(echoLines_[i]);
      kit.Out("\r\n");
    }
  }

  run::RunContext& ctx_;
  const int dirIndex_;
  console::DirStatus status_;
  support::CountedString<12> key_;
  std::uint64_t statusEntry_ = 0;
  bool statusPending_ = false;
  std::vector<std::string> echoLines_;
  std::size_t echoCount_ = 0;
  console::DirStatus echoStatus_;
  support::CountedString<12> echoKey_;
  std::uint64_t echoEntry_ = 0;
  bool echoPending_ = false;
};

class DirFileRewrite {
 public:
  DirFileRewrite(run::RunContext& ctx, int dirIndex, support::TextFile& dir,
                 support::TextFile& temp, const std::string& tempName)
      : ctx_(ctx), dir_(dir), temp_(temp), tempName_(tempName), reader_(dir),
        screen_(ctx, dirIndex) {}

  void Run() {
    bool more = reader_.Next(current_);
    // The header: every line up to the first that begins an entry.
    while (more && !(!current_.empty() && IsEntryStartChar(current_[0]))) {
      temp_.WriteLine(current_);
      more = reader_.Next(current_);
    }
    while (more) {
      entry_.Clear();
      Note(current_);
      entry_.Take(current_);
      for (;;) {
        more = reader_.Next(current_);
        if (!more) break;
        // An empty line goes with the nearest non-empty line above it.
        bool continues = current_.empty() ? aboveBeganBlank_ : current_[0] == ' ';
        Note(current_);
        if (!continues) break;
        entry_.Take(current_);
      }
      ProcessEntry();
    }
  }

  const ListingCounts& Counts() const { return counts_; }

 private:
  void Note(const std::string& line) {
    if (!line.empty()) aboveBeganBlank_ = line[0] == ' ';
  }

  void ProcessEntry() {
    if (EscPressed(ctx_.console)) {
      DiscardTempFile(ctx_.filesOnce, dir_, temp_, tempName_);
      run::ShowAborted(ctx_.console, kAbortRow);
      run::EndRun(run::exit_code::kAbortInDirFile);
    }
    UpdateElapsedTime(ctx_.counters, ctx_.clock);
    const support::CountedString<12> entryKey = EntryKeyOf(entry_.First());

    std::optional<run::WorkRecord> found;
    std::int64_t number = 0;
    if (!entryKey.empty()) found = ctx_.workDb.FindWorkRecord(ctx_.filesOnce, entryKey.view(), &number);
    screen_.SetStatus(++entriesSeen_, entryKey, counts_);
    if (found) {
      WriteMatched(number, *found);
    } else {
      entry_.ForEach([this](std::string_view line, std::size_t) { temp_.WriteLine(line); });
    }
    dir_.CheckIo("READ");
    temp_.CheckIo("WRITE");
  }

  void WriteMatched(std::int64_t number, const run::WorkRecord& record) {
    ++counts_.entriesUpdated;
    if (ctx_.workDb.NoteMatched(number)) counts_.newlyMatched.push_back(number);

    const support::CountedString<100> annotationLine = run::BuildAnnotation(ctx_.settings, record);
    const std::string_view annotation = annotationLine.view();
    const bool strip = ctx_.switches.stripCounts;
    OldAnnotationTest isOldAnnotation(annotation);
    screen_.StartEcho(entriesSeen_);

    bool oldFound = false;
    entry_.ForEach([&](std::string_view line, std::size_t k) {
      // The entry's own file line is never taken for an old annotation.
      if (k > 0 && isOldAnnotation(line)) {
        oldFound = true;
        if (strip) return;
        line = annotation;
      }
      temp_.WriteLine(line);
      screen_.AddEcho(line);
    });
    if (!oldFound && !strip) temp_.WriteLine(annotation);
  }

  run::RunContext& ctx_;
  support::TextFile& dir_;
  support::TextFile& temp_;
  const std::string& tempName_;
  DirLineReader reader_;
  EntryLines entry_;
  std::string current_;
  bool aboveBeganBlank_ = false;
  DirScreen screen_;
  std::uint64_t entriesSeen_ = 0;
  ListingCounts counts_;
};

// ---- One DIR file next to a live BBS ----------------------------------------
//
// The listing is held with the rewrite lock from before its first line is
// read until its new contents are in place, so a node that asks (every DOS
// write under dosemu2, every open under DOSBox-X, Linux programs that lock)
// cannot add an entry in between. A process that takes no lock can still
// append: the listing's identity (inode, size, modification time) is
// compared just before the replacement, and a listing that changed is
// rewritten again from what it holds now. Its temp file is touched only
// while the listing is held, so two runs never meet in one temp file.
// Waits happen only while nothing is held. A listing that stays busy past
// the retries, or keeps changing, is left as it is and named at the end of
// the run.

constexpr int kMaxRewrites = 3;  // rewrites of a listing that keeps changing

enum class Attempt {
  kDone,
  kOpenBusy,        // the open was refused past the retries (reported)
  kLockBusy,        // the lock was refused past the retries (reported)
  kWriterElsewhere, // another process has it open for writing
  kChanged,         // it changed while it was rewritten
};

// A file that is no listing at all (a device, a pipe, a socket) is refused
// at once: waiting does not turn it into one, and reading it may never end.
// A directory is refused by the open, as any file that cannot be opened.
void RefuseUnlessRegular(console::ConsoleKit& kit, const platform::FileIdentity& identity,
                         const std::string& dirName, support::TextFile& dir) {
  if (identity.regular || identity.directory) return;
  if (dir.IsOpen()) dir.Close();
  (void)dir.TakeIoResult();
  run::EndRunNotRegular(kit, dirName, run::exit_code::kDirFileOpenFailed);
}

// The rewrite lock, tried RetryCount times; every refusal is reported and
// followed by the report's pause (nothing is held meanwhile).
std::uint16_t LockListing(support::ResilientFiles& files, support::TextFile& dir) {
  std::uint16_t code = dos::kLockViolation;
  for (int attempt = 1; attempt <= files.RetryCount(); ++attempt) {
    code = files.FilesOnce().LockForRewrite(dir.DosHandle());
    if (code == dos::kOk) return code;
    (void)files.ReportDosError(platform::DosOperation::kLockForRewrite, code, dir.Name());
  }
  return code;
}

// counts: what the rewrite counted, also when it is given up (its matches
// are then taken back).
Attempt RewriteOnce(run::RunContext& ctx, int dirIndex, const std::string& dirName,
                    const std::string& tempName, ListingCounts* counts) {
  support::TextFile dir;
  support::TextFile temp;
  platform::FileIdentity identity;
  if (ctx.filesOnce.IdentifyPath(dirName, &identity) == dos::kOk) {
    RefuseUnlessRegular(ctx.console, identity, dirName, dir);
  }
  dir.AssignResilient(ctx.filesWithRetry, dirName);
  dir.SetBuffer(kReadBufferSize);
  std::uint16_t result = dir.OpenForInput();
  if (result != 0) {
    const bool busy = dir.DosCode() == dos::kSharingViolation;
    if (busy) return Attempt::kOpenBusy;
    FailOpen(ctx, dir, result, dirName, run::exit_code::kDirFileOpenFailed);
  }
  if (LockListing(ctx.filesWithRetry, dir) != dos::kOk) {
    dir.Close();
    (void)dir.TakeIoResult();
    return Attempt::kLockBusy;
  }
  if (ctx.filesOnce.Identify(dir.DosHandle(), &identity) != dos::kOk) identity = {};
  RefuseUnlessRegular(ctx.console, identity, dirName, dir);

  // Only now, with the listing held, is its temp file touched: another run
  // that writes one holds the listing too. A temp file left behind by a run
  // that was stopped is of no use, and is never emptied in place: it goes,
  // and the new one is created afresh, in one call. (The text file cuts a
  // name at a NUL: such a name is removed as spelled, on its own.)
  const bool removeWithCreate = tempName.find('\0') == std::string::npos;
  if (!removeWithCreate) (void)ctx.filesOnce.Remove(tempName);
  temp.AssignResilient(ctx.filesWithRetry, tempName);
  temp.SetBuffer(kWriteBufferSize);
  result = temp.CreateNewForOutput(removeWithCreate);
  if (result != 0) {
    dir.Close();
    (void)dir.TakeIoResult();
    FailOpen(ctx, temp, result, tempName, run::exit_code::kTempFileCreateFailed);
  }

  FinishOutcome outcome = FinishOutcome::kDone;
  try {
    DirFileRewrite rewrite(ctx, dirIndex, dir, temp, tempName);
    rewrite.Run();
    *counts = rewrite.Counts();
    outcome = FinishHeldDirFile(ctx, dir, temp, dirName, tempName, identity, counts->entriesUpdated);
  } catch (...) {
    // Whatever stops the run here, the listing stays as it was.
    DiscardTempFile(ctx.filesOnce, dir, temp, tempName);
    throw;
  }
  switch (outcome) {
    case FinishOutcome::kDone:
      return Attempt::kDone;
    case FinishOutcome::kChangedMeanwhile:
      return Attempt::kChanged;
    case FinishOutcome::kWrittenElsewhere:
      return Attempt::kWriterElsewhere;
  }
  return Attempt::kDone;
}

// dirIndex: the DIR file's place in ctx.dirTable.
void AnnotateDirFile(run::RunContext& ctx, int dirIndex, const std::string& dirName) {
  const std::string tempName = dirName + ".$$$";
  int writerWaits = 0;
  int rewrites = 0;
  for (;;) {
    ListingCounts counts;
    const Attempt attempt = RewriteOnce(ctx, dirIndex, dirName, tempName, &counts);
    if (attempt == Attempt::kDone) {
      ctx.counters.entriesUpdatedTotal += counts.entriesUpdated;
      ctx.counters.recordsLeftToMatch -= static_cast<std::int32_t>(counts.newlyMatched.size());
      return;
    }
    // An attempt that is given up counts nothing.
    for (std::int64_t number : counts.newlyMatched) ctx.workDb.ForgetMatched(number);

    if (attempt == Attempt::kChanged && ++rewrites < kMaxRewrites) continue;
    if (attempt == Attempt::kWriterElsewhere) {
      (void)ctx.filesWithRetry.ReportDosError(platform::DosOperation::kLockForRewrite,
                                              dos::kSharingViolation, dirName);
      if (++writerWaits < ctx.filesWithRetry.RetryCount()) continue;
    }
    LeaveBusy(ctx.console, ctx.filesLeftBusy, dirName);
    return;
  }
}

}  // namespace

bool IsEntryStartChar(char c) {
  switch (c) {
    case '!': case '#': case '$': case '&': case '(': case ')': case '*': case '^':
      return true;
    default:
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
  }
}

support::CountedString<12> EntryKeyOf(std::string_view firstLine) {
  std::string_view key = firstLine.substr(0, 12);
  std::size_t dot = key.find('.');
  if (dot != std::string_view::npos) key = key.substr(0, dot + 4);
  while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
  while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
  return support::CountedString<12>(key);
}

void AbortBetweenFiles(console::ConsoleKit& kit) {
  run::ShowAborted(kit, kAbortRow);
  run::EndRun(run::exit_code::kAbortBetweenDirFiles);
}

void AnnotateConference(run::RunContext& ctx) {
  const int dirCount = ctx.dirTable.dirFileCount;  // the bound is taken once
  for (int i = 1; i <= dirCount && i <= run::kMaxDirFiles; ++i) {
    // Every work record has been found: no later DIR file is opened.
    if (ctx.counters.recordsLeftToMatch <= 0) return;
    if (EscPressed(ctx.console)) AbortBetweenFiles(ctx.console);
    UpdateElapsedTime(ctx.counters, ctx.clock);
    const std::string dirName = ctx.dirTable.dirFilePath[static_cast<std::size_t>(i)].str();
    // A conference without an upload directory has an empty last entry.
    if (dirName.empty()) continue;
    AnnotateDirFile(ctx, i, dirName);
  }
}

}  // namespace merix::dirs
