#include "counting/download_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "console/phase_screens.h"
#include "console/screen_ops.h"
#include "counting/bulletin.h"
#include "counting/download_tree.h"
#include "counting/work_database_writer.h"
#include "platform/dos_codes.h"
#include "platform/dos_files.h"
#include "run/caller_log.h"
#include "run/end_run.h"
#include "run/run_context.h"
#include "support/delay.h"
#include "support/error_text.h"
#include "support/line_reader.h"
#include "support/text.h"
#include "support/text_file.h"

namespace merix::counting {

namespace {

// The log is read in large blocks: a read per block, not per few lines.
constexpr std::size_t kLogBufferBytes = 256 * 1024;
// The keyboard is asked at the first line and then once per this many
// lines: a few microseconds apart, far below what a frame or a key press
// can tell apart, and a frame drawn there shows the screen as it stands
// after that line.
constexpr std::uint32_t kKeyPollLines = 64;
constexpr char kEsc = 27;

// A log that is no file at all (a device, a pipe, a socket) is refused at
// once: it might never end. A directory is refused by the open, as any
// file that cannot be opened.
void RefuseUnlessRegular(RunContext& ctx, const platform::FileIdentity& identity,
                         const std::string& path) {
  if (identity.regular || identity.directory) return;
  EndRunNotRegular(ctx, path, exit_code::kDownloadLogOpenFailed);
}

// Measures the log; ends the run with 88 when it cannot be opened. The log
// is read up to this size only: what the BBS appends meanwhile is counted
// by the next run, never half a line of it.
std::int64_t MeasureLog(RunContext& ctx, const std::string& path) {
  platform::FileIdentity identity;
  if (ctx.files.IdentifyPath(path, &identity) == dos::kOk) RefuseUnlessRegular(ctx, identity, path);
  platform::Handle handle = ctx.resilient.OpenWithRetry(path, platform::OpenMode::kRead);
  if (handle == -1) {
    ctx.console.Out("Cant open the file " + path + "\r\n");
    console::ShowCursor(ctx.console);
    EndRun(ctx, exit_code::kDownloadLogMeasureFailed);
  }
  if (ctx.files.Identify(handle, &identity) == dos::kOk && !identity.regular) {
    ctx.resilient.CloseHandle(handle);
    RefuseUnlessRegular(ctx, identity, path);
  }
  std::int64_t size = ctx.resilient.SeekFile(handle, 0, platform::SeekMethod::kFromEnd);
  ctx.resilient.CloseHandle(handle);
  return size < 0 ? 0 : size;
}

// Keeps the fields of a log line that the count looks at: the transfer
// type (1), the date (3), the time (4) and the file name (5), each cut to
// the width its record holds.
void StoreField(LogFields& fields, int field, std::string_view text) {
  switch (field) {
    case 1:
      fields.downloadIncrement = text.size() >= 2 && text[1] == 'D' ? 1 : 0;
      break;
    case 3:
      fields.dlDate = text.substr(0, 16);
      break;
    case 4:
      fields.dlTime = text.substr(0, 5);
      break;
    case 5:
      fields.fileName = text.substr(0, 12);
      break;
    default:
      break;
  }
}

#if defined(__SSE2__)
// The next line taken and split straight from the log's buffer, 16 bytes
// at a time: the commas and the first LF, CR or Ctrl-Z of each block as bit
// masks. Only for a line that lies whole in the buffer, with 16 bytes to
// spare, holds at most 80 characters and ends with LF or CR LF; false (and
// nothing consumed) for any other, which goes the general way.
bool TakeAndSplitPlainLine(TextFile& log, LogFields& fields) {
  std::size_t& next = log.NextIndex();
  const std::size_t valid = log.ValidCount();
  constexpr std::size_t kBlocks = 6;  // 96 bytes: 80 characters and their end
  if (valid < next || valid - next < kBlocks * 16 + 2) return false;
  const char* from = log.Buffer().data() + next;
  const __m128i comma = _mm_set1_epi8(',');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i ctrlZ = _mm_set1_epi8('\x1A');
  std::uint64_t commas = 0;  // of the first 64 bytes
  std::size_t length = 0;
  bool ended = false;
  for (std::size_t b = 0; b < kBlocks; ++b) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + b * 16));
    const auto c = static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, comma)));
    const auto e = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, ctrlZ))));
    if (b < 4) commas |= c << (b * 16);
    if (e != 0) {
      length = b * 16 + static_cast<std::size_t>(__builtin_ctz(e));
      ended = true;
      break;
    }
  }
  if (!ended || length > 80) return false;
  std::size_t consumed = 0;
  if (from[length] == '\n') {
    consumed = length + 1;
  } else if (from[length] == '\r' && from[length + 1] == '\n') {
    consumed = length + 2;
  } else {
    return false;
  }
  // The fields from the comma bits of the first 64 bytes; a line whose
  // first five fields reach past them goes the general way.
  const std::uint64_t live = length >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << length) - 1;
  const std::uint64_t ends = commas | ~live;  // a comma, or past the line
  std::uint64_t starts = ~commas & live;      // any other character
  LogFields found;
  for (int field = 1; field <= 5; ++field) {
    if (starts == 0) {
      if (length >= 64) return false;
      break;  // the line has no more fields
    }
    const int start = __builtin_ctzll(starts);
    const std::uint64_t after = ends & (~std::uint64_t{0} << start);
    if (after == 0) return false;
    const int end = __builtin_ctzll(after);
    const std::string_view text(from + start, static_cast<std::size_t>(end - start));
    StoreField(found, field, text);
    starts &= ~std::uint64_t{0} << end;  // end < 64: a bit of ends was set
  }
  fields = found;
  next += consumed;
  return true;
}
#else
bool TakeAndSplitPlainLine(TextFile&, LogFields&) { return false; }
#endif

// Reads the log into the tree (the log stays open for the caller to close).
void ReadDownloadLog(RunContext& ctx, TextFile& log, DownloadTree& tree) {
  console::ConsoleKit& kit = ctx.console;
  const std::string& path = ctx.settings.downloadLogPath;

  std::int64_t size = MeasureLog(ctx, path);
  ctx.counters.recordEstimate = static_cast<double>(size) / kBytesPerLogLine;
  const double estimate = std::round(ctx.counters.recordEstimate);

  log.AssignResilient(ctx.resilient, path);
  log.SetBuffer(kLogBufferBytes);
  std::uint16_t result = log.OpenForInput();
  if (result != 0) {
    CountedString<80> text = ErrorText(static_cast<std::int16_t>(result));
    kit.Out(text.str() + " " + path + "\r\n");
    console::ShowCursor(kit);
    EndRun(ctx, exit_code::kDownloadLogOpenFailed);
  }
  log.SetReadLimit(static_cast<std::uint64_t>(size));

  kit.MoveCursor(1, 2);
  kit.SetForeground(console::kWhite);
  kit.Out("Processing ");
  kit.Out(console::FormatThousands(estimate, 6, 0).view());
  kit.Out(" records in ");
  kit.SetForeground(console::kYellow);
  kit.Out(path);
  kit.Out("\r\n");
  kit.SetForeground(console::kWhite);

  if (ctx.settings.callerLogEnabled) {
    WriteCallerLogLine(ctx, "     " + RightAligned(static_cast<long long>(estimate), 5) +
                                " Total records found in " + path);
  }

  // The work database is not emptied here: the new one is written beside it
  // and takes its place whole (WriteWorkDatabase), so an abort leaves the
  // old one as it was.
  ctx.counters.progressScale = ProgressScale(ctx.counters.recordEstimate);
  console::OpenStatusWindow(kit, ctx.progress, ctx.counters.progressScale,
                            ctx.counters.recordEstimate);

  tree.SetLastFreeMemory(ctx.system.FreeMemoryBytes());
  char line[80];
  std::uint32_t lineNumber = 0;
  while (!log.Eof()) {
    if (lineNumber++ % kKeyPollLines == 0 && kit.KeyWaiting() && kit.ReadKeyChar() == kEsc) {
      ShowAborted(ctx, 20);
      console::DisposeStatusWindow(kit, ctx.progress);
      EndRun(ctx, exit_code::kAbortInDownloadLog);
    }
    LogFields fields;
    if (!TakeAndSplitPlainLine(log, fields)) {
      std::string_view text;
      if (!TakePlainLine(log, sizeof line, text)) {
        text = std::string_view(line, ReadTextLineInto(log, line, sizeof line));
      }
      fields = SplitLogLine(text);
    }
    if (!console::CountReadLine(ctx.progress, ctx.counters.recordEstimate, tree.LastFreeMemory())) {
      console::ScreenOnly guard(kit);
      console::ShowReadProgress(kit, ctx.progress, ctx.counters.recordEstimate,
                                tree.LastFreeMemory());
    }
    tree.Insert(ctx, fields);
  }
  // A log that could not be read to its end stops the run: counts from part
  // of it would replace the work database and bulletin.
  log.CheckIo("READ");
}

}  // namespace

LogFields SplitLogLine(std::string_view line) {
  // The fields as the skip-runs splitter gives them with the delimiter set
  // ",": a field starts at the first character that is not a comma and ends
  // before the next comma. Only the first five are looked at. Done in one
  // pass here, as this runs once for every line of the log.
  LogFields fields;
  const std::string_view source = line.substr(0, 80);
  const char* p = source.data();
  const char* const end = p + source.size();
  for (int field = 1; field <= 5; ++field) {
    while (p < end && *p == ',') ++p;
    if (p >= end) break;
    const char* start = p;
    const void* comma = std::memchr(p, ',', static_cast<std::size_t>(end - p));
    p = comma != nullptr ? static_cast<const char*>(comma) : end;
    const std::string_view text(start, static_cast<std::size_t>(p - start));
    StoreField(fields, field, text);
  }
  return fields;
}

LogEntry ParseLogLine(std::string_view line) {
  const LogFields fields = SplitLogLine(line);
  LogEntry entry;
  entry.dlDate = fields.dlDate;
  entry.dlTime = fields.dlTime;
  entry.fileName = fields.fileName;
  entry.downloadIncrement = fields.downloadIncrement;
  return entry;
}

std::uint16_t ProgressScale(double recordEstimate) {
  double rounded = std::round(recordEstimate);
  if (rounded < 40) return static_cast<std::uint16_t>(rounded < 0 ? 0 : rounded);
  double scale = std::floor(rounded / 40);
  return static_cast<std::uint16_t>(scale > 65535 ? 65535 : scale);
}

void ProcessDownloadLog(RunContext& ctx) {
  console::ConsoleKit& kit = ctx.console;

  kit.SetBackground(console::kBlack);
  ctx.counters.filesWritten = 0;
  kit.ClearWindow();
  console::ShowBanner(kit);
  console::DrawDownloadScreen(kit, ctx.settings.boardTitle.view(),
                              ctx.settings.configPath, ctx.dates.recreate);

  TextFile log;
  DownloadTree tree;
  ReadDownloadLog(ctx, log, tree);
  console::CloseStatusWindow(kit, ctx.progress);

  WriteHotFilesBulletin(ctx, tree);

  kit.MoveCursor(1, 7);
  kit.SetForeground(console::kYellow);
  kit.Out("Updating " + UpcaseText(ctx.settings.workDatabasePath).str() + " ...");
  kit.ClearToLineEnd();

  kit.SetWindow(1, 10, 80, 20);
  WriteWorkDatabase(ctx, tree);

  if (ctx.counters.filesWritten == 0) {
    kit.SetForeground(console::kYellow);
    kit.Out("No New Records to update!\r\n");
    EndRun(ctx, exit_code::kNormal);
  }

  std::string summary = std::to_string(ctx.counters.filesWritten) + " Files with " +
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
  DelayMs(kit, 2000);
  console::ShowBanner(kit);
}

}  // namespace merix::counting
