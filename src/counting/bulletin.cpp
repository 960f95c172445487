#include "counting/bulletin.h"

#include <charconv>
#include <cstring>
#include <string>

#include "console/screen_ops.h"
#include "counting/download_tree.h"
#include "platform/dos_chars.h"
#include "platform/dos_codes.h"
#include "run/caller_log.h"
#include "run/run_context.h"
#include "support/colour_codes.h"
#include "support/colour_html.h"
#include "support/error_text.h"
#include "support/replace_file.h"
#include "support/termination.h"
#include "support/text.h"
#include "support/text_file.h"
#include "support/version.h"

namespace merix::counting {

namespace {

constexpr int kHeadingWidth = 86;

struct EntryClass {
  std::string_view colour;
  std::string_view marker;
};

// By how far the count passes the minimum.
EntryClass ClassOf(int excess) {
  if (excess <= 2) return {"@X0B", "     "};
  if (excess <= 6) return {"@X0A", "   * "};
  if (excess <= 12) return {"@X0C", "  ** "};
  if (excess <= 24) return {"@X0E", " *** "};
  return {"@X0F", "**** "};
}

// text after the blanks that make it width wide (a name of at most 12, a
// count of at most 5 digits).
void AppendRightAligned(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out += text;
}

// The last component of a DOS or host path.
std::string_view BaseName(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\:");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A file name as the bulletin shows it. Callers name their uploads, and a
// caller's terminal obeys @ codes: a name that holds "@X" (with what follows
// it, the count's digits included, a colour code) or two '@' (a macro
// between them) shows every '@' as '?', which no file name holds.
std::string_view ShownName(std::string_view name, std::string& buffer) {
  const std::size_t first = name.find('@');
  if (first == std::string_view::npos) return name;
  const bool twoMarks = name.find('@', first + 1) != std::string_view::npos;
  bool colourCode = false;
  for (std::size_t at = first; at != std::string_view::npos; at = name.find('@', at + 1)) {
    if (at + 1 < name.size() && (name[at + 1] == 'X' || name[at + 1] == 'x')) colourCode = true;
  }
  if (!twoMarks && !colourCode) return name;
  buffer.assign(name);
  for (char& c : buffer) {
    if (c == '@') c = '?';
  }
  return buffer;
}

void ShowWritingMessage(console::ConsoleKit& kit, bool first) {
  // The message stands still on row 7; only its first showing joins the log.
  console::ScreenOnly guard(kit);
  if (first) kit.SetLogging(true);
  kit.MoveCursor(2, 7);
  kit.SetForeground(console::kLightCyan);
  kit.Out("\rWriting out the Popular Files Report....");
}

// The message shown for every entry. Shown again over itself with the
// screen, window, cursor and colours as it left them, it changes nothing:
// then it is not drawn again.
class WritingMessage {
 public:
  explicit WritingMessage(console::ConsoleKit& kit) : kit_(kit) {}

  void Show(bool first) {
    if (!first && shown_ && Unchanged()) return;
    ShowWritingMessage(kit_, first);
    shown_ = true;
    window_ = kit_.Window();
    column_ = kit_.CursorColumn();
    row_ = kit_.CursorRow();
    attribute_ = kit_.CurrentAttribute();
    std::memcpy(cells_, RowCells(), sizeof cells_);
  }

 private:
  const std::uint8_t* RowCells() const {
    const int absoluteRow = window_.y1 + row_ - 1;
    return kit_.ScreenMemory() + absoluteRow * 160;
  }
  bool Unchanged() const {
    const console::WindowCorners& window = kit_.Window();
    return window.x1 == window_.x1 && window.y1 == window_.y1 && window.x2 == window_.x2 &&
           window.y2 == window_.y2 && kit_.CursorColumn() == column_ && kit_.CursorRow() == row_ &&
           kit_.CurrentAttribute() == attribute_ && std::memcmp(cells_, RowCells(), sizeof cells_) == 0;
  }

  console::ConsoleKit& kit_;
  bool shown_ = false;
  console::WindowCorners window_;
  int column_ = 0;
  int row_ = 0;
  std::uint8_t attribute_ = 0;
  std::uint8_t cells_[160] = {};  // the message's row as it left it
};

// The bulletin's text goes to its file and, for the web page, to `copy`.
class BulletinOutput {
 public:
  BulletinOutput(support::TextFile& file, std::string* copy) : file_(file), copy_(copy) {}
  void Write(std::string_view text) {
    file_.Write(text);
    if (copy_ != nullptr) copy_->append(text);
  }
  void WriteLine(std::string_view text) {
    Write(text);
    Write("\r\n");
  }
  void CheckIo(std::string_view operation) { file_.CheckIo(operation); }

 private:
  support::TextFile& file_;
  std::string* copy_;
};

void WriteBulletinText(run::RunContext& ctx, const DownloadTree& tree, support::TextFile& bulletin,
                       std::string* copy) {
  BulletinOutput file(bulletin, copy);
  file.WriteLine(std::string(1, dos::kEsc) + "[2J");
  file.CheckIo("WRITE");

  support::CountedString<90> heading1 =
      std::string("@X0AThis HOT FILES list was last updated on @X0F") + ctx.dates.todayText.str() +
      "@X0A at@X0F " + ctx.start.time.str();
  file.WriteLine(support::CentreInPlace(heading1.view(), ' ', kHeadingWidth).view());
  std::string heading2 = std::string("@X0Aand includes files downloaded (@X0F") +
                         ctx.settings.minDownloadText.str() + "@X0A) times or more.@X07";
  file.WriteLine(support::CentreInPlace(heading2, ' ', kHeadingWidth).view());
  file.WriteLine("");
  file.WriteLine(
      "@X0DRank    FileName   Cnt  Rank    FileName   Cnt Rank    FileName    Cnt@X07");
  file.WriteLine("@X0F" + std::string(78, '\xDF') + "@X07");

  const int minimum = support::DigitsToInt(ctx.settings.minDownloadText.view());
  long long position = 1;
  std::string entry;
  std::string shownName;
  WritingMessage message(ctx.console);
  for (const DownloadNode* node : tree.InOrder()) {
    if (static_cast<int>(node->count) < minimum) continue;
    EntryClass cls = ClassOf(static_cast<int>(node->count) - minimum);
    entry.assign(cls.colour);
    entry += cls.marker;
    message.Show(position == 1);
    AppendRightAligned(entry, ShownName(node->fileName.view(), shownName), 12);
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, node->count).ptr;
    AppendRightAligned(entry, std::string_view(digits, static_cast<std::size_t>(end - digits)), 5);
    entry += position % 3 == 0 ? "\r\n" : "  ";
    file.Write(entry);
    ++position;
  }

  file.WriteLine("");
  file.WriteLine("");
  std::string footer = "@X0F\xFE ";
  footer += support::kVersionText;
  footer += ctx.switches.noTag ? kBulletinShortCredit : kBulletinCredit;
  file.WriteLine(footer);
}

// Written in large blocks: a system call per block, not per 128 bytes.
constexpr std::size_t kWriteBufferBytes = 64 * 1024;

}  // namespace

void WriteHotFilesBulletin(run::RunContext& ctx, const DownloadTree& tree) {
  const std::string& path = ctx.settings.bulletinPath;
  if (path.empty()) return;
  const std::string& pagePath = ctx.settings.bulletinHtmlPath;
  std::string text;
  support::ReplaceWithText(ctx.filesWithRetry, path, kWriteBufferBytes,
                           [&](support::TextFile& file) {
                             WriteBulletinText(ctx, tree, file, pagePath.empty() ? nullptr : &text);
                           });
  if (!pagePath.empty()) {
    // Titled as `merix --html` titles the bulletin: the same page.
    const std::string page =
        support::ColourHtmlPage(support::ParseColourCodes(text), BaseName(path), false);
    // The page is an extra: its failure is named at the end of the run,
    // and the listings are annotated all the same.
    try {
      support::ReplaceWithText(ctx.filesWithRetry, pagePath, kWriteBufferBytes,
                               [&](support::TextFile& file) {
                                 file.Write(page);
                                 file.CheckIo("WRITE");
                               });
      ctx.console.LogOnly("HTML page written: " + pagePath);
    } catch (const support::RuntimeErrorExit& failure) {
      ctx.extraOutputsFailed.push_back(
          "HTML page " + pagePath + ", error " + std::to_string(failure.number) + " (" +
          support::ErrorText(static_cast<std::int16_t>(failure.number)) + ")");
    }
  }

  if (ctx.settings.callerLogEnabled) {
    run::WriteCallerLogLine(ctx, "      Popular Files Bulletin Updated.");
  }
}

}  // namespace merix::counting
