#include "counting/work_database_writer.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "console/console_kit.h"
#include "counting/download_tree.h"
#include "run/annotation_line.h"
#include "run/run_context.h"
#include "support/day_number.h"
#include "support/replace_file.h"
#include "support/termination.h"
#include "support/text.h"

namespace merix::counting {

ListText::ListText(const run::RunSettings& settings) : settings_(settings) {
  // The blanks before the bar are cut off; they count towards the
  // annotation line's capacity all the same.
  const auto probe = run::BuildAnnotation(settings, run::WorkRecord{});
  room_ = probe.kCapacity - std::min(probe.view().find('|'), probe.kCapacity);
}

std::string_view ListText::Of(const run::WorkRecord& record) {
  const std::string_view name = record.FileName();
  line_.assign(name);
  line_.append(kNameWidth - std::min(name.size(), kNameWidth), ' ');
  if (settings_.userString.empty()) {
    // The built-in annotation, straight into the line.
    const std::size_t start = line_.size();
    run::AppendBuiltInAnnotation(line_, record.Count());
    if (line_.size() - start > room_) line_.resize(start + room_);
    while (line_.size() > start && line_.back() == ' ') line_.pop_back();
  } else {
    line_ += support::TrimBlanks(run::BuildAnnotation(settings_, record).view()).view();
  }
  line_ += "\r\n";
  return line_;
}

namespace {

// The new work database while it is written: records are gathered into
// blocks and written beside the old file; any failure removes the
// unfinished file before the run-time error report, so the old work
// database is all that remains.
class RecordWriter {
 public:
  RecordWriter(platform::DosFiles& files, const std::string& target) : file_(files, target) {
    Check(file_.Create());
    block_.reserve(kBlockRecords * run::kWorkRecordSize);
  }

  void Add(const run::WorkRecord& record) {
    block_.insert(block_.end(), record.bytes.begin(), record.bytes.end());
    if (block_.size() >= kBlockRecords * run::kWorkRecordSize) Flush();
  }

  // Everything on disk, closed, and in place of the old work database.
  void Finish() {
    Flush();
    Check(file_.Commit());
  }

 private:
  static constexpr std::size_t kBlockRecords = 1024;

  void Flush() {
    if (block_.empty()) return;
    Check(file_.Write(block_.data(), block_.size(), dos::kDiskWriteError));
    block_.clear();
  }

  void Check(std::uint16_t code) {
    if (code != dos::kOk) {
      support::RaiseRuntimeError(code, std::string(file_.FailedStep()) + " " + file_.FailedPath());
    }
  }

  support::HandleReplacement file_;
  std::vector<std::uint8_t> block_;
};

// The text after "File": the count of records written so far in four
// columns (more when it has more digits) and ": ".
std::string_view Numbered(long long number, char (&buffer)[32]) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
  const auto length = static_cast<std::size_t>(end - digits);
  char* out = buffer;
  *out++ = 'F';
  *out++ = 'i';
  *out++ = 'l';
  *out++ = 'e';
  *out++ = ' ';
  for (std::size_t i = length; i < 4; ++i) *out++ = ' ';
  out = std::copy(digits, end, out);
  *out++ = ':';
  *out++ = ' ';
  return std::string_view(buffer, static_cast<std::size_t>(out - buffer));
}

// The list of records written, a line each, scrolling in its window. Once
// the cursor is on the window's last row, every line scrolls the window at
// least once (each ends with CR LF), and as many lines as the window has
// rows scroll out of sight every row there was before them, the one the
// first of them was written on included: so from then on only the lines
// still in sight when the screen is next looked at are drawn, which leaves
// the window, cursor and colours as drawing every line does. Until then,
// and for a line holding any other control character (a bell in a
// template), lines are drawn at once, after what waits.
class ListWindow final : public console::DeferredDrawing {
 public:
  explicit ListWindow(console::ConsoleKit& kit)
      : kit_(kit),
        rows_(static_cast<std::size_t>(std::max(1, kit.Window().y2 - kit.Window().y1 + 1))) {}
  ~ListWindow() { kit_.Withdraw(this); }
  ListWindow(const ListWindow&) = delete;
  ListWindow& operator=(const ListWindow&) = delete;

  void Show(std::string_view number, std::string_view text) {
    if (!atLastRow_ || !Plain(text)) {
      kit_.DrawDeferred();
      DrawLine(kit_, number, text);
      atLastRow_ = static_cast<std::size_t>(kit_.CursorRow()) == rows_;  // nothing waits
      return;
    }
    if (lines_.size() < rows_) lines_.emplace_back();
    Line& line = lines_[next_];
    line.number.assign(number);
    line.text.assign(text);
    next_ = (next_ + 1) % rows_;
    waiting_ = std::min(waiting_ + 1, rows_);
    kit_.Defer(this);
  }

  void Draw(console::ConsoleKit& kit) override {
    const std::size_t count = waiting_;
    waiting_ = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const Line& line = lines_[(next_ + rows_ - count + i) % rows_];
      DrawLine(kit, line.number, line.text);
    }
  }

 private:
  struct Line {
    std::string number;
    std::string text;
  };

  static void DrawLine(console::ConsoleKit& kit, std::string_view number, std::string_view text) {
    console::ScreenOnly guard(kit);
    kit.SetForeground(console::kLightGreen);
    kit.Out(number);
    kit.SetForeground(console::kWhite);
    kit.Out(text);
  }
  // Printable characters and one CR LF at the end.
  static bool Plain(std::string_view text) {
    if (text.size() < 2 || text.substr(text.size() - 2) != "\r\n") return false;
    for (std::size_t i = 0; i + 2 < text.size(); ++i) {
      if (static_cast<unsigned char>(text[i]) < 0x20) return false;
    }
    return true;
  }

  console::ConsoleKit& kit_;
  const std::size_t rows_;
  std::vector<Line> lines_;  // the last rows_ lines, from lines_[next_] on
  std::size_t next_ = 0;
  std::size_t waiting_ = 0;  // of them, those not drawn yet
  bool atLastRow_ = false;   // the cursor, when nothing waits
};

}  // namespace

void WriteWorkDatabase(run::RunContext& ctx, const DownloadTree& tree, const run::RunMode& mode,
                       std::uint32_t& filesWritten) {
  const std::string& target = ctx.settings.workDatabasePath;
  RecordWriter writer(ctx.filesOnce, target);

  const bool byDate = !mode.recreate;
  const int lastRunDay =
      support::DayNumber(ctx.dates.lastRunText.view(), support::DateLayout::kMMDDYYYY);
  const int minimum = ctx.settings.minDlCount;
  run::WorkRecord record;
  ListText text(ctx.settings);
  ListWindow list(ctx.console);

  for (const DownloadNode* node : tree.InOrder()) {
    if (static_cast<int>(node->count) < minimum) continue;
    std::string_view dlDate = node->dlDate.view().substr(0, 10);
    if (byDate && support::LogDayNumber(dlDate) < lastRunDay) continue;

    record.Clear();
    record.SetFileName(node->fileName.view());
    record.SetCount(node->count);
    record.SetDlDate(dlDate);
    record.SetDlTime(node->dlTime.view());
    record.SetDiskDate(node->diskDate.view());
    writer.Add(record);
    ++filesWritten;
    char number[32];
    list.Show(Numbered(filesWritten, number), text.Of(record));
  }
  writer.Finish();
}

}  // namespace merix::counting
