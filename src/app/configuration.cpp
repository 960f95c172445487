// The configuration file: one keyword line after another, read once at the
// start of a run. Every DLFILE directory is scanned at once, so the list of
// files on disk is complete before the download log is read.
#include "app/configuration.h"

#include <algorithm>
#include <new>
#include <string>
#include <vector>

#include "app/sysop_files.h"
#include "console/screen_ops.h"
#include "platform/dos_chars.h"
#include "platform/dos_codes.h"
#include "run/end_run.h"
#include "run/path_hint.h"
#include "run/run_context.h"
#include "support/error_text.h"
#include "support/line_reader.h"
#include "support/replace_file.h"
#include "support/termination.h"
#include "support/text.h"
#include "support/text_file.h"

namespace merix::app {
namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Ordinary files only: read-only plus archive.
constexpr std::uint8_t kOrdinaryFiles = dos::kAttrReadOnly | dos::kAttrArchive;

struct ConfigLine {
  std::string keyword;  // upper-cased a..z
  support::CountedString<80> value;
};

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Comment cut, blanks trimmed, keyword and value split at the first blank;
// a tab counts as a blank.
ConfigLine SplitConfigLine(std::string_view raw) {
  std::string line(raw);
  std::size_t semicolon = line.find(';');
  if (semicolon != std::string::npos) line.resize(semicolon);
  std::replace(line.begin(), line.end(), '\t', ' ');
  support::Text255 trimmed = support::TrimBlanks(line);
  std::string_view text = trimmed.view();

  ConfigLine result;
  std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) {
    result.keyword = std::string(text);
  } else {
    result.keyword = std::string(text.substr(0, blank));
    support::CountedString<80> value = text.substr(blank + 1);
    result.value = support::TrimBlanks(value.view());
  }
  support::UpcaseAsciiInPlace(result.keyword);
  return result;
}

void ApplyConfs(run::RunSettings& settings, std::string_view value) {
  settings.conferenceCount = 0;
  for (auto& entry : settings.conferenceList) entry.Clear();
  // An 80-character value holds at most 81 fields, so the list of 101
  // entries cannot overflow; a field beyond it would be dropped.
  std::uint8_t position = 1;
  do {
    support::Text255 field = support::NextFieldKeepEmpty(value, " ;,", position);
    if (settings.conferenceCount < run::kMaxConferences) {
      settings.conferenceList[settings.conferenceCount] = field;
      ++settings.conferenceCount;
    }
  } while (position != 0);
}

// YY/MM/DD from a DOS date word: two digits each, year modulo 100 (a date
// word holds no month above 15 and no day above 31).
support::CountedString<8> DiskDateText(platform::DosStamp stamp) {
  const platform::StampFields f = platform::DecodeStamp(stamp);
  const int parts[3] = {f.year % 100, f.month, f.day};
  char text[8];
  for (int i = 0; i < 3; ++i) {
    text[i * 3] = static_cast<char>('0' + parts[i] / 10);
    text[i * 3 + 1] = static_cast<char>('0' + parts[i] % 10);
    if (i < 2) text[i * 3 + 2] = '/';
  }
  return support::CountedString<8>(std::string_view(text, 8));
}

void ShowFoundCount(console::ConsoleKit& kit, std::size_t count) {
  console::ScreenOnly guard(kit);
  kit.MoveCursor(1, 2);
  kit.SetForeground(console::kYellow);
  kit.Out("Found (");
  kit.SetForeground(console::kLightRed);
  kit.Out(std::to_string(count));
  kit.SetForeground(console::kYellow);
  kit.Out(") Files.");
  kit.ClearToLineEnd();
}

// Whether the window is the whole screen, where "Found (n) Files." fits in
// row 2 and drawing it leaves the same screen whatever was drawn there.
bool WholeScreenWindow(console::ConsoleKit& kit) {
  const console::WindowCorners& w = kit.Window();
  return w.x1 == 0 && w.y1 == 0 && w.x2 == 79 && w.y2 == 24;
}

// The line as it stands in the file, its control bytes and a byte-order
// mark in words: <TAB>, <BOM>, <CR>, <ESC>, or <HEX> for the others.
std::string Visible(std::string_view raw) {
  std::string out;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    if (raw.substr(i, kByteOrderMark.size()) == kByteOrderMark) {
      out += "<BOM>";
      i += kByteOrderMark.size() - 1;
    } else if (c == '\t') {
      out += "<TAB>";
    } else if (c == '\r') {
      out += "<CR>";
    } else if (c == static_cast<unsigned char>(dos::kEsc)) {
      out += "<ESC>";
    } else if (c < 0x20 || c == 0x7F) {
      out += '<';
      out += "0123456789ABCDEF"[c >> 4];
      out += "0123456789ABCDEF"[c & 15];
      out += '>';
    } else {
      out += raw[i];
    }
  }
  return out;
}

[[noreturn]] void InvalidKeyword(console::ConsoleKit& kit, int lineNumber, std::string_view raw) {
  kit.SetErrorText(true);
  kit.Out("\aInvalid config keyword in line " + std::to_string(lineNumber) + ": ");
  // The line is the file's text: shown cell by cell, never obeyed.
  kit.OutLiteral(Visible(raw));
  std::string message(kLineEnd);
  message += kLineEnd;
  message += "Each Config line must start with one of these Keywords: ";
  message += kLineEnd;
  message += "PCB, CALLERLOG, BLT, BLTHTML, DLFILE, DLLOG_ARCHIVE, CONFS, BAKS, PIPE";
  message += kLineEnd;
  message += "MAINBOARD, OUTFILE, USERSTRING";
  message += kLineEnd;
  message += "DISKFILEDATE, MIN_DLCOUNT, MIN_DOWNLOAD.";
  message += kLineEnd;
  message += "Please correct, and run again.";
  message += kLineEnd;
  kit.Out(message);
  console::ShowCursor(kit);
  run::EndRun(run::exit_code::kInvalidConfigKeyword);
}

// The host path a DOS path maps to, also where its last components do not
// exist: the longest part that resolves, and the rest as given. Empty when
// not even its start maps (a drive letter without its MERIX_DRIVE_X).
std::string MappedHostPath(platform::DosFiles& files, const std::string& path) {
  std::string prefix;  // "X:\", "/" or "" (relative)
  std::string_view rest = path;
  if (path.size() >= 2 && path[1] == ':') {
    prefix = path.substr(0, 2) + "\\";
    rest.remove_prefix(2);
  } else if (!path.empty() && (path[0] == '\\' || path[0] == '/')) {
    prefix = "/";
  }
  std::vector<std::string> parts;
  for (std::size_t start = 0; start <= rest.size();) {
    const std::size_t end = std::min(rest.find_first_of("\\/", start), rest.size());
    if (end > start) parts.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t n = parts.size() + 1; n-- > 0;) {
    std::string head = prefix;
    for (std::size_t i = 0; i < n; ++i) head += (i == 0 ? "" : "\\") + parts[i];
    std::string host;
    if (head.empty() || files.HostPath(head, &host) != dos::kOk) continue;
    for (std::size_t i = n; i < parts.size(); ++i) host += "/" + parts[i];
    return host;
  }
  return "";
}

// A download directory that is not there (an unmounted drive, a mistyped
// path) would drop its files from the counts without a word: the run stops
// before anything is read or written.
[[noreturn]] void DownloadDirectoryMissing(console::ConsoleKit& kit, platform::DosFiles& files,
                                           const std::string& directory, const std::string& dir,
                                           std::uint16_t code) {
  kit.Out(kLineEnd);
  kit.CurrentAttribute() = console::kBlinkingLightRed;
  kit.Out("\a");
  const std::string host = MappedHostPath(files, dir);
  kit.Out(support::ErrorText(static_cast<std::int16_t>(code)) + ": DLFILE directory \"" +
          directory +
          (host.empty() ? "\" (its drive is not mapped)" : "\" (host path \"" + host + "\")"));
  kit.Out(kLineEnd);
  console::ShowCursor(kit);
  run::EndRun(run::exit_code::kDownloadDirMissing);
}

// The files the run replaces must be files: a device or a pipe named as
// one is refused before anything is written.
void RefuseOutputsThatAreNoFiles(run::RunContext& ctx) {
  const run::RunSettings& s = ctx.settings;
  for (const std::string* path : {&s.workDatabasePath, &s.bulletinPath, &s.bulletinHtmlPath}) {
    if (!path->empty() && !support::IsReplaceable(ctx.filesOnce, *path)) {
      run::EndRunNotRegular(ctx.console, *path, run::exit_code::kOutputNotRegular);
    }
  }
}

}  // namespace

bool ApplyConfigLine(run::RunContext& ctx, std::string_view rawLine) {
  ConfigLine line = SplitConfigLine(rawLine);
  run::RunSettings& s = ctx.settings;
  const std::string& key = line.keyword;
  std::string_view value = line.value.view();

  if (key.empty()) return true;  // blank or comment line
  if (key == "DLFILE") {
    ScanDownloadDirectory(ctx, value);
  } else if (key == "CONFS") {
    ApplyConfs(s, value);
  } else if (key == "PCB") {
    s.systemFilePath = std::string(value);
  } else if (key == "CALLERLOG") {
    s.callerLogEnabled = true;
  } else if (key == "MAINBOARD" || key == "DISKFILEDATE") {
    // Accepted, with no effect.
  } else if (key == "OUTFILE") {
    s.workDatabasePath = std::string(value);
  } else if (key == "USERSTRING") {
    s.userString = value;
  } else if (key == "PIPE") {
    s.pipeColumn = support::DigitsToInt(value);
  } else if (key == "BLT") {
    s.bulletinPath = std::string(support::UpcaseText(value).view());
  } else if (key == "DLLOG_ARCHIVE") {
    s.downloadLogArchives.emplace_back(value);
  } else if (key == "BLTHTML") {
    s.bulletinHtmlPath = std::string(value);
  } else if (key == "MIN_DOWNLOAD") {
    s.minDownloadText = value;
  } else if (key == "MIN_DLCOUNT") {
    s.minDlCount = support::DigitsToInt(value);
  } else if (key == "BAKS") {
    s.keepBackups = support::UpcaseText(value);
  } else {
    return false;
  }
  return true;
}

void ScanDownloadDirectory(run::RunContext& ctx, std::string_view directory) {
  auto& kit = ctx.console;
  std::string dir(directory);
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  // Every DLFILE line is kept and scanned; the table has no fixed end.
  ctx.settings.downloadDirs.push_back(dir);

  kit.MoveCursor(1, 3);
  kit.SetForeground(console::kLightGreen);
  kit.SetBackground(console::kBlack);
  kit.Out("\r");
  kit.Out("Scanning ");
  kit.OutLiteral(support::UpcaseText(dir).view());
  kit.ClearToLineEnd();

  // An empty value names no directory (it would otherwise search the root).
  if (dir.empty()) return;
  std::vector<platform::FoundFile> found;
  std::uint16_t code = ctx.filesOnce.Find(dir + "\\*.*", kOrdinaryFiles, &found);
  if (code == dos::kNoMoreFiles) return;  // an empty directory
  if (code != dos::kOk) {
    DownloadDirectoryMissing(ctx.console, ctx.filesOnce, std::string(directory), dir, code);
  }

  // The count is drawn after each file; on the whole screen every drawing
  // puts the same text in the same row, so only the last one shows and it
  // is drawn once, when no more files are added (nothing presents a frame
  // in between).
  const bool countOnceIsEnough = WholeScreenWindow(kit);
  std::size_t added = 0;
  try {
    for (const auto& file : found) {
      run::DiskFileEntry entry;
      entry.fileName = file.name;
      // The search entry carries the file's own date and time.
      entry.diskDate = DiskDateText(file.stamp);
      ctx.diskFiles.Add(entry);
      ++added;
      if (!countOnceIsEnough) ShowFoundCount(kit, ctx.diskFiles.size());
    }
  } catch (const std::bad_alloc&) {
    if (countOnceIsEnough && added != 0) ShowFoundCount(kit, ctx.diskFiles.size());
    support::RaiseRuntimeError(dos::kHeapOverflow, "DLFILE " + dir);
  }
  if (countOnceIsEnough && added != 0) ShowFoundCount(kit, ctx.diskFiles.size());
}

void LoadConfiguration(run::RunContext& ctx) {
  auto& kit = ctx.console;
  run::RunSettings& s = ctx.settings;
  s.configPath = ctx.args.empty() ? std::string() : ctx.args[0];
  ctx.diskFiles = run::DiskFileList();
  s.downloadDirs.clear();
  s.downloadLogArchives.clear();
  s.conferenceCount = 0;
  for (auto& entry : s.conferenceList) entry.Clear();

  console::ShowBanner(kit);
  kit.Out("Loading Config File Commands......");
  kit.Out(kLineEnd);

  if (!ctx.filesWithRetry.FileExists(s.configPath)) {
    kit.CurrentAttribute() = console::kBlinkingLightRed;
    kit.SetErrorText(true);
    kit.Out("\a");
    kit.Out("Can't find file " + s.configPath + run::NotFoundHint(ctx.filesOnce, ctx.system, s.configPath));
    kit.Out(kLineEnd);
    console::ShowCursor(kit);
    run::EndRun(run::exit_code::kConfigNotFound);
  }

  support::TextFile file;
  file.AssignResilient(ctx.filesWithRetry, s.configPath);
  // A failure the retrying layer has reported ends the run with its DOS
  // code (a directory given as the file: 5).
  auto check = [&](std::uint16_t result, const char* operation) {
    if (result == 0) return;
    const std::uint16_t code = file.DosCode();
    support::RaiseRuntimeError(code != dos::kOk ? code : result, operation + (" " + s.configPath));
  };
  check(file.OpenForInput(), "OPEN");
  RequireTheCheckedFile(ctx, s.configPath, file.DosHandle(), ctx.switches.configChecked);

  for (int number = 1; !file.Eof(); ++number) {
    support::CountedString<80> line;
    support::ReadTextLine(file, line);
    check(file.TakeIoResult(), "READ");
    std::string_view text = line.view();
    // A byte-order mark that an editor put at the file's start is no text.
    if (number == 1 && text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    if (!ApplyConfigLine(ctx, text)) InvalidKeyword(ctx.console, number, text);
  }
  file.Close();
  file.CheckIo("CLOSE");
  RefuseOutputsThatAreNoFiles(ctx);
}

}  // namespace merix::app
