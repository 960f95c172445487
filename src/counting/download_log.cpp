#include "counting/download_log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "console/phase_screens.h"
#include "console/screen_ops.h"
#include "counting/bulletin.h"
#include "counting/download_tree.h"
#include "counting/log_archive.h"
#include "counting/log_chunk.h"
#include "counting/work_database_writer.h"
#include "platform/dos_chars.h"
#include "platform/dos_codes.h"
#include "platform/dos_files.h"
#include "run/caller_log.h"
#include "run/end_run.h"
#include "run/path_hint.h"
#include "run/run_context.h"
#include "support/delay.h"
#include "support/error_text.h"
#include "support/text.h"
#include "support/termination.h"
#include "support/text_file.h"
#include "support/task_pool.h"

namespace merix::counting {

namespace {

// The log is read and parsed in chunks, each cut after its last LF; chunks
// are parsed on worker threads when the log is long enough and the run may
// use more than one processor, and counted on this thread in log order.
// This thread mostly waits for the parsers, so there is a worker for every
// processor the run may use, up to a bound.
constexpr unsigned kMostWorkers = 32;
// The keyboard is asked at the first line and then once per this many
// lines: a few microseconds apart, far below what a frame or a key press
// can tell apart, and a frame drawn there shows the screen as it stands
// after that line.
constexpr std::uint64_t kKeyPollLines = 64;

// A log that is no file at all (a device, a pipe, a socket) is refused at
// once: it might never end. A directory is refused by the open, as any
// file that cannot be opened.
void RefuseUnlessRegular(console::ConsoleKit& kit, const platform::FileIdentity& identity,
                         const std::string& path) {
  if (identity.regular || identity.directory) return;
  run::EndRunNotRegular(kit, path, run::exit_code::kDownloadLogOpenFailed);
}

// Opens the log and measures it through that one open, so what is measured
// is what is read: a regular file (a swap to a terminal or a pipe between
// two opens could block the reading for ever). Ends the run with 88 when it
// cannot be opened or measured, with 87 when it is no regular file. The log is read up
// to this size only: what the BBS appends meanwhile is counted by the next
// run, never half a line of it.
std::uint64_t OpenAndMeasureLog(run::RunContext& ctx, support::TextFile& log, const std::string& path) {
  platform::FileIdentity identity;
  if (ctx.filesOnce.IdentifyPath(path, &identity) == dos::kOk) {
    RefuseUnlessRegular(ctx.console, identity, path);
  }
  log.AssignResilient(ctx.filesWithRetry, path);
  log.SetRegularOnly();
  const std::uint16_t result = log.OpenForInput();
  if (log.NotRegular()) {
    run::EndRunNotRegular(ctx.console, path, run::exit_code::kDownloadLogOpenFailed);
  }
  if (result != 0) {
    (void)log.TakeIoResult();
    ctx.console.SetErrorText(true);
    // Without its size the log would count as empty: the work database and
    // the bulletin would lose every entry.
    ctx.console.Out(log.Unmeasured() ? "Cant measure the file " : "Cant open the file ");
    ctx.console.OutLiteral(path);
    ctx.console.OutLiteral(
        run::NotFoundHint(ctx.filesOnce, ctx.system, path, log.DosCode()));
    ctx.console.Out("\r\n");
    console::ShowCursor(ctx.console);
    run::EndRun(run::exit_code::kDownloadLogMeasureFailed);
  }
  return log.OpenedSize();
}

// Counts parsed chunks in log order, line by line as far as anything shows:
// the key poll every kKeyPollLines lines, the progress of each line, and
// for each use of a chunk the tree's work at its first line.
class LogCounter {
 public:
  LogCounter(run::RunContext& ctx, DownloadTree& tree, LogPhaseState& state)
      : ctx_(ctx), tree_(tree), state_(state), freeMemory_(ctx.system.FreeMemoryBytes()) {}

  DownloadTree& Tree() { return tree_; }

 private:
  void Poll() {
    nextPoll_ += kKeyPollLines;
    console::ConsoleKit& kit = ctx_.console;
    if (kit.KeyWaiting() && kit.ReadKeyChar() == dos::kEsc) {
      run::ShowAborted(ctx_.console, 20);
      console::DisposeStatusWindow(kit, state_.progress);
      run::EndRun(run::exit_code::kAbortInDownloadLog);
    }
  }

 public:

  // The lines before `lines` (from the log's start) are read: each polled
  // for at its turn and counted on the progress display.
  void ReadUpTo(std::uint64_t lines) {
    while (line_ < lines) {
      if (line_ == nextPoll_) Poll();
      const std::uint64_t upTo = std::min(lines, nextPoll_);
      console::CountReadLines(ctx_.console, state_.progress, state_.recordEstimate,
                              freeMemory_, upTo - line_);
      line_ = upTo;
    }
  }

  // The poll before the first line, as soon as the log is known to have one.
  void PollFirstLine() {
    if (line_ == 0 && nextPoll_ == 0) Poll();
  }

  void Count(std::string_view chunk, const ParsedChunk& parsed, ChunkTotals& totals) {
    const std::uint64_t first = line_;
    for (const ChunkUse& use : parsed.uses) {
      if (use.slot != ChunkUse::kNotOnDisk && totals.Counted(use.slot)) continue;
      ReadUpTo(first + use.line + 1);
      // Its downloads and last date come with the totals.
      LogFields fields;
      fields.fileName = parsed.Text(chunk, use.name);
      fields.dlTime = parsed.Text(chunk, use.firstTime);
      freeMemory_ = CountFirstLine(ctx_, state_.progress, tree_, use.slot, fields, 0);  // kNotOnDisk is kNoSlot
      if (use.slot != ChunkUse::kNotOnDisk) totals.MarkCounted(use.slot);
    }
    ReadUpTo(first + parsed.lines);
  }

 private:
  run::RunContext& ctx_;
  DownloadTree& tree_;
  LogPhaseState& state_;
  std::uint64_t line_ = 0;
  std::uint64_t nextPoll_ = 0;
  std::uint64_t freeMemory_;  // measured most recently (before the last name first met)
};

// One chunk: its bytes and, once parsed, its uses.
struct Chunk {
  // Room for a start carried in from the chunk before and the bytes read
  // after it, left as they are between chunks (a read fills them): no
  // clearing of a megabyte per chunk. The read goes to a place aligned to
  // kReadAlign and the carried start just before it: the kernel copies
  // into an unaligned place several times slower.
  static constexpr std::size_t kReadAlign = 64;
  std::unique_ptr<char[]> room;
  std::size_t capacity = 0;
  std::size_t start = 0;  // where the chunk's bytes begin in room
  // Where the `carried` bytes go; the read goes `carried` bytes on.
  char* Room(std::size_t carried, std::size_t read) {
    const std::size_t bytes = carried + read + kReadAlign;
    if (capacity < bytes) {
      // With a quarter to spare: the start of a line carried in from the
      // chunk before varies in length, and a new block each time would
      // cost the memory system a fresh mapping per chunk.
      capacity = bytes + bytes / 4;
      room.reset(new char[capacity]);
    }
    const auto at = reinterpret_cast<std::uintptr_t>(room.get()) + carried;
    start = static_cast<std::size_t>((kReadAlign - at % kReadAlign) % kReadAlign);
    return room.get() + start;
  }
  const char* data() const { return room.get() + start; }
  std::size_t size = 0;
  std::uint64_t index = 0;  // in the log, from 0
  bool mayEnd = false;      // holds a Ctrl-Z: may end the log
  ParsedChunk parsed;
  std::uint64_t ticket = 0;
  std::string_view Text() const { return std::string_view(data(), size); }
};

// The text of the log: the older parts (DLLOG_ARCHIVE), oldest first, then
// the live log, as one.
class LogText {
 public:
  LogText(LogPartsReader& parts, support::TextFile& live) : parts_(parts), live_(live) {}

  // As TextFile::ReadRaw: *got bytes, 0 at the end, or the failed read's
  // status.
  support::Status Read(char* into, std::size_t count, std::size_t* got) {
    if (!partsDone_) {
      const support::Status status = parts_.Read(into, count, got);
      if (!status.ok() || *got != 0) return status;
      partsDone_ = true;
    }
    return live_.ReadRaw(into, count, got);
  }

 private:
  LogPartsReader& parts_;
  support::TextFile& live_;
  bool partsDone_ = false;
};

// Reads the log in chunks of whole lines. What follows a chunk's last line
// end is carried into the next.
class ChunkReader {
 public:
  ChunkReader(LogText& log, std::size_t chunkBytes) : log_(log), chunkBytes_(chunkBytes) {}

  // Whether the read that failed first came before this many chunks.
  bool FailedBefore(std::uint64_t chunks) const { return failedAfter_ < chunks; }

  // The next chunk into `chunk`; false when nothing was left to read.
  bool Next(Chunk& chunk) {
    while (!done_) {
      // What is carried starts a line: a Ctrl-Z there ends the log, and
      // nothing after it is read (a read there could only fail the run).
      if (!carry_.empty() && carry_.front() == dos::kCtrlZ) {
        done_ = true;
        std::memcpy(chunk.Room(carry_.size(), 0), carry_.data(), carry_.size());
        return Take(chunk, carry_.size(), carry_.size());
      }
      // The first chunks are small, so that counting, and with it the
      // keyboard and the frames, starts at once.
      const std::size_t want = std::min(chunkBytes_, kFirstChunkBytes << std::min<std::uint64_t>(chunks_, 8));
      char* bytes = chunk.Room(carry_.size(), want);
      if (!carry_.empty()) std::memcpy(bytes, carry_.data(), carry_.size());
      std::size_t got = 0;
      if (!log_.Read(bytes + carry_.size(), want, &got).ok()) {
        // As the line reader does: a line the failure cut ends there, and
        // the read is tried once more at the start of the next.
        if (failedAfter_ == kNever) failedAfter_ = chunks_;
        if (retried_ || carry_.empty()) done_ = true;
        retried_ = true;
        if (!carry_.empty()) return Take(chunk, carry_.size(), carry_.size());
        continue;
      }
      retried_ = false;
      const std::size_t total = carry_.size() + got;
      if (got == 0) {
        done_ = true;
        if (total == 0) return false;
        return Take(chunk, total, total);
      }
      const void* lf = ::memrchr(bytes, '\n', total);
      if (lf != nullptr) {
        const auto cut =
            static_cast<std::size_t>(static_cast<const char*>(lf) - bytes) + 1;
        return Take(chunk, cut, total);
      }
      // No LF at all: cut after the last line that ended, and carry only
      // what the open line has kept.
      std::string tail;
      const std::size_t cut = CompleteLinesIn(std::string_view(bytes, total), tail);
      carry_ = tail;
      if (cut > 0) {
        Cut(chunk, cut);
        return true;
      }
    }
    return false;
  }

 private:
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  static constexpr std::size_t kFirstChunkBytes = 16 * 1024;

  // The chunk is the first `cut` bytes of the `total` read; the rest is
  // carried.
  bool Take(Chunk& chunk, std::size_t cut, std::size_t total) {
    carry_.assign(chunk.data() + cut, total - cut);
    Cut(chunk, cut);
    return true;
  }
  void Cut(Chunk& chunk, std::size_t size) {
    chunk.size = size;
    chunk.index = chunks_++;
    chunk.mayEnd = std::memchr(chunk.data(), dos::kCtrlZ, size) != nullptr;
  }

  LogText& log_;
  const std::size_t chunkBytes_;
  std::string carry_;
  bool done_ = false;
  bool retried_ = false;
  std::uint64_t chunks_ = 0;
  std::uint64_t failedAfter_ = kNever;
};

// Threads to parse on besides this one: none for a short log.
unsigned WorkersFor(platform::System& system, std::uint64_t logBytes, const LogReading& reading) {
  if (logBytes < reading.threadsFrom) return 0;
  const unsigned processors = system.ProcessorCount();
  return std::min(processors > 1 ? processors : 0, kMostWorkers);
}

// Reads, parses and counts the whole log; true when it ended with a Ctrl-Z
// at the start of a line read before any read failed.
bool ReadInChunks(run::RunContext& ctx, LogText& log, std::uint64_t logBytes,
                  const LogReading& reading, LogCounter& counter) {
  DownloadTree& tree = counter.Tree();
  ChunkReader reader(log, std::max<std::size_t>(reading.chunkBytes, 1));
  std::deque<Chunk> chunks;
  std::vector<Chunk> spares;
  auto fetch = [&]() -> bool {
    Chunk chunk;
    if (!spares.empty()) {
      chunk = std::move(spares.back());
      spares.pop_back();
    }
    if (!reader.Next(chunk)) return false;
    chunks.push_back(std::move(chunk));
    return true;
  };
  if (!fetch()) return false;
  // The keyboard is asked before the first line as soon as there is one.
  if (chunks.front().data()[0] != dos::kCtrlZ) counter.PollFirstLine();

  // The table the names are looked up in is made before the first line is
  // parsed; when there is no memory for it, the first line is where the
  // run ends.
  if (!tree.TryPrepare(ctx.diskFiles)) {
    const Chunk& first = chunks.front();
    const char* p = first.data();
    if (*p == dos::kCtrlZ) return !reader.FailedBefore(1);
    char line[80];
    const std::size_t n = TakeLogLine(p, p + first.size, line);
    const LogFields fields = SplitLogLine(std::string_view(line, n));
    counter.ReadUpTo(1);
    EndOutOfMemory(ctx, fields.fileName, tree);
  }

  const unsigned workers = WorkersFor(ctx.system, logBytes, reading);
  ChunkTotals totals(tree.SlotCount());
  std::vector<ChunkParser> parsers(std::max(workers, 1u), ChunkParser(tree, totals));
  support::TaskPool pool(workers);  // after what its tasks use: stopped before they go
  const std::size_t depth = workers + 2;
  auto submit = [&](Chunk& chunk) {
    Chunk* target = &chunk;
    chunk.ticket = pool.Submit([target, &parsers](unsigned worker) {
      parsers[worker].Parse(target->Text(), target->index, target->parsed);
    });
  };
  submit(chunks.front());
  // The names on disk are put in name order beside the parsing, for the
  // walks in name order after it.
  const std::uint64_t sorting = pool.Submit([&tree](unsigned) { tree.SortNames(); });
  // Each chunk is counted as soon as it is parsed, so that the keyboard is
  // asked and frames drawn from the start; the file is read ahead while
  // there is room for chunks in parsing, but not past a chunk that may end
  // the log: nothing after the end may be added to the totals.
  std::uint64_t counted = 0;
  bool readAll = false;
  for (;;) {
    const bool ready = !chunks.empty() && pool.Finished(chunks.front().ticket);
    const bool barrier = !chunks.empty() && chunks.back().mayEnd;
    if (!ready && !readAll && !barrier && chunks.size() < depth) {
      if (fetch()) {
        submit(chunks.back());
      } else {
        readAll = true;
      }
      continue;
    }
    if (chunks.empty()) break;
    Chunk& next = chunks.front();
    pool.Wait(next.ticket);
    counter.Count(next.Text(), next.parsed, totals);
    ++counted;
    if (next.parsed.endsLog) {
      totals.ApplyTo(tree);
      pool.Wait(sorting);
      return !reader.FailedBefore(counted);
    }
    spares.push_back(std::move(next));
    chunks.pop_front();
  }
  totals.ApplyTo(tree);
  pool.Wait(sorting);
  return false;
}

}  // namespace

void ReadDownloadLog(run::RunContext& ctx, support::TextFile& log, DownloadTree& tree,
                     LogPhaseState& state, const LogReading& reading) {
  console::ConsoleKit& kit = ctx.console;
  const std::string& path = ctx.settings.downloadLogPath;

  const std::uint64_t liveSize = OpenAndMeasureLog(ctx, log, path);
  // The older parts are counted ahead of it, and in the estimate.
  LogPartsReader parts(ctx, FindLogParts(ctx));
  const std::uint64_t size = liveSize + parts.TextBytes();
  state.recordEstimate = static_cast<double>(size) / kBytesPerLogLine;
  const double estimate = std::round(state.recordEstimate);
  log.SetReadLimit(liveSize);

  kit.MoveCursor(1, 2);
  kit.SetForeground(console::kWhite);
  kit.Out("Processing ");
  kit.Out(console::FormatThousands(estimate, 6, 0).view());
  kit.Out(" records in ");
  kit.SetForeground(console::kYellow);
  kit.OutLiteral(path);
  kit.Out("\r\n");
  kit.SetForeground(console::kWhite);
  for (const LogPart& part : parts.Parts()) kit.LogOnly("Older part of the log: " + part.path);

  if (ctx.settings.callerLogEnabled) {
    run::WriteCallerLogLine(ctx, "     " +
                                     support::RightAligned(static_cast<long long>(estimate), 5) +
                                     " Total records found in " + path);
  }

  // The work database is not emptied here: the new one is written beside it
  // and takes its place whole (WriteWorkDatabase), so an abort leaves the
  // old one as it was.
  state.progressScale = ProgressScale(state.recordEstimate);
  console::OpenStatusWindow(kit, state.progress, state.progressScale, state.recordEstimate);

  LogCounter counter(ctx, tree, state);
  LogText text(parts, log);
  const bool ended = ReadInChunks(ctx, text, static_cast<std::uint64_t>(size), reading, counter);
  // A log that could not be read to its end stops the run: counts from part
  // of it would replace the work database and bulletin.
  if (!parts.Failure().ok()) {
    support::RaiseRuntimeError(parts.Failure().code(), "READ " + parts.FailedPart());
  }
  if (ended) (void)log.TakeIoResult();  // a read past the log's end
  log.CheckIo("READ");
}

void EndOutOfMemory(run::RunContext& ctx, std::string_view name, const DownloadTree& tree) {
  console::ConsoleKit& kit = ctx.console;
  kit.Out("\r\n");
  kit.SetErrorText(true);
  kit.Out("\aNeed more memory to process your DOWNLOAD.TXT file!\r\n");
  kit.Out("At: ");
  kit.OutLiteral(name);
  kit.Out(" in ");
  kit.OutLiteral(ctx.settings.downloadLogPath);
  kit.Out(" (" + std::to_string(tree.size()) + " files counted)\r\n");
  kit.Out("\r\n");
  console::ShowCursor(kit);
  run::EndRun(run::exit_code::kOutOfMemory);
}

std::uint64_t CountFirstLine(run::RunContext& ctx, console::ProgressState& progress,
                             DownloadTree& tree, std::uint32_t slot,
                             const LogFields& line, std::uint64_t downloads) {
  // The memory floor comes before the disk list.
  const std::uint64_t freeMemory = ctx.system.FreeMemoryBytes();
  if (freeMemory < kMemoryFloor) EndOutOfMemory(ctx, line.fileName, tree);
  if (slot == DownloadTree::kNoSlot) return freeMemory;
  console::ShowMemoryAvailable(ctx.console, progress, freeMemory);
  tree.AddFirst(slot, line.dlDate, line.dlTime, downloads);
  return freeMemory;
}

std::uint16_t ProgressScale(double recordEstimate) {
  double rounded = std::round(recordEstimate);
  if (rounded < 40) return static_cast<std::uint16_t>(rounded < 0 ? 0 : rounded);
  double scale = std::floor(rounded / 40);
  return static_cast<std::uint16_t>(scale > 65535 ? 65535 : scale);
}

void ProcessDownloadLog(run::RunContext& ctx, const run::RunMode& mode) {
  LogPhaseState state;
  // However the phase ends, what its progress display has still to draw is
  // drawn before the display goes.
  struct DrawnAtTheEnd {
    console::ConsoleKit& kit;
    console::ProgressState& progress;
    ~DrawnAtTheEnd() { kit.Withdraw(&progress); }
  } drawn{ctx.console, state.progress};
  ProcessDownloadLog(ctx, mode, state);
}

void ProcessDownloadLog(run::RunContext& ctx, const run::RunMode& mode, LogPhaseState& state) {
  console::ConsoleKit& kit = ctx.console;

  kit.SetBackground(console::kBlack);
  state.filesWritten = 0;
  kit.ClearWindow();
  console::ShowBanner(kit);
  console::DrawDownloadScreen(kit, ctx.settings.boardTitle.view(),
                              ctx.settings.configPath, mode.recreate);

  support::TextFile log;
  DownloadTree tree;
  ReadDownloadLog(ctx, log, tree, state);
  console::CloseStatusWindow(kit, state.progress);

  WriteHotFilesBulletin(ctx, tree);

  kit.MoveCursor(1, 7);
  kit.SetForeground(console::kYellow);
  kit.Out("Updating " + support::UpcaseText(ctx.settings.workDatabasePath).str() + " ...");
  kit.ClearToLineEnd();

  kit.SetWindow(1, 10, 80, 20);
  WriteWorkDatabase(ctx, tree, mode, state.filesWritten);

  if (state.filesWritten == 0) {
    kit.SetForeground(console::kYellow);
    kit.Out("No New Records to update!\r\n");
    run::EndRun(run::exit_code::kNormal);
  }

  std::string summary = std::to_string(state.filesWritten) + " Files with " +
                        std::to_string(ctx.settings.minDlCount) + " or more Downloads written.";
  kit.SetWindow(1, 1, 80, 25);
  kit.MoveCursor(1, 24);
  kit.SetForeground(console::kYellow);
  kit.Out(summary);
  // The title under it is longer: what it leaves would run on as "...essing.".
  kit.ClearToLineEnd();
  kit.Out("\r");

  log.Close();
  kit.SetWindow(1, 1, 80, 25);
  support::DelayMs(kit, 2000);
  console::ShowBanner(kit);
}

}  // namespace merix::counting
