#include "app/dry_run_report.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/dos_stamp.h"
#include "support/line_diff.h"

namespace merix::app {

namespace {

using platform::FileChange;
using support::CountChanges;
using support::DeletionsFirst;
using support::DiffLines;
using support::Edit;
using support::EditKind;
using support::GroupHunks;
using support::Hunk;
using support::LineCounts;
using support::SplitLines;

constexpr std::size_t kContextLines = 3;

// One NUL byte anywhere makes the contents binary. Empty contents count as text, so a created or
// deleted text file still gets a diff against its empty side.
bool IsBinary(const std::string& bytes) { return bytes.find('\0') != std::string::npos; }

std::string StampText(platform::DosStamp stamp) {
  const platform::StampFields f = platform::DecodeStamp(stamp);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d:%02d", f.month, f.day, f.year, f.hour,
                f.minute, f.second);
  return text;
}

// Each word is padded to ten columns. With the two blanks ListLine puts on either side, names
// start after column 14, the same 14 that Fitted indents by; change them together.
const char* KindWord(FileChange::Kind kind) {
  switch (kind) {
    case FileChange::Kind::kCreated:
      return "created   ";
    case FileChange::Kind::kRewritten:
      return "rewritten ";
    case FileChange::Kind::kRenamed:
      return "renamed   ";
    case FileChange::Kind::kDeleted:
      return "deleted   ";
    case FileChange::Kind::kRestamped:
      return "re-stamped";
    case FileChange::Kind::kUnchanged:
      return "unchanged ";
  }
  return "";
}

// The name a line shows: the DOS path the run used, else the host path.
std::string NameOf(const std::string& dos, const std::string& host) {
  std::string out;
  platform::AppendCp437AsUtf8(out, dos.empty() ? host : dos);
  return out;
}

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes from 0x80 up become where char is signed.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Columns of UTF-8 text (a code point each).
std::size_t Columns(std::string_view text) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and add nothing, so a two-byte letter such as C3 A9
  // counts as one column.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

constexpr std::size_t kWidestLine = 79;

// A list line that would be wider than the screen goes on in a second one
// from its last "  (": no terminal or mail wraps it.
std::string Fitted(const std::string& line) {
  if (Columns(line) <= kWidestLine) return line;
  // The last "  (" is taken, so a path that holds the same characters earlier stays whole.
  // Example: 61 columns of kind and path plus 30 of "  (binary, 0 bytes -> 5 bytes)" make 91, so
  // the bracket moves to the second line without its two blanks.
  const std::size_t cut = line.rfind("  (");
  if (cut == std::string::npos || cut == 0) return line;
  return line.substr(0, cut) + "\n" + std::string(14, ' ') + line.substr(cut + 2);
}

// "Drive C: is /srv/bbs." for each drive the names use, once.
std::string DriveLines(const std::vector<FileChange>& changes) {
  std::string out;
  std::string seen;
  for (const FileChange& c : changes) {
    const std::string& dos = c.dosPath;
    // Only a full path such as C:\DIR1 can show where a drive's root lies; host paths and
    // drive-relative names are passed over.
    if (dos.size() < 3 || dos[1] != ':' || (dos[2] != '\\' && dos[2] != '/')) continue;
    const char drive = static_cast<char>(std::toupper(static_cast<unsigned char>(dos[0])));
    if (seen.find(drive) != std::string::npos) continue;
    // The host path ends with the DOS path's rest, component for component.
    const std::size_t rest = dos.size() - 2;
    if (c.path.size() < rest) continue;
    std::string tail = c.path.substr(c.path.size() - rest);
    std::string want = dos.substr(2);
    for (char& ch : want) ch = ch == '\\' ? '/' : ch;
    // Letter case is ignored, since the host's file may be spelt differently from the DOS name. On
    // a mismatch the drive is not yet marked as seen, so a later change can still supply its line.
    if (Upper(tail) != Upper(want)) continue;
    seen += drive;
    // For C:\DIR1 and /bbs/DIR1, rest is 7 - 2 = 5, the tail is /DIR1 and the root /bbs. A drive
    // mapped to the host's root leaves an empty string, shown as "/".
    std::string root = c.path.substr(0, c.path.size() - rest);
    if (root.empty()) root = "/";
    out += Fitted(std::string("Drive ") + drive + ": is " + root + ".") + "\n";
  }
  return out;
}

bool HasDiff(const FileChange& c) {
  if (c.kind == FileChange::Kind::kRenamed || c.kind == FileChange::Kind::kRestamped ||
      c.kind == FileChange::Kind::kUnchanged) {
    return false;
  }
  if (!c.copyOf.empty()) return false;
  return !IsBinary(c.before) && !IsBinary(c.after);
}

std::string Plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The one-line description of a change.
std::string ListLine(const FileChange& c, const std::vector<Edit>& edits) {
  std::string line = "  " + std::string(KindWord(c.kind)) + "  " + NameOf(c.dosPath, c.path);
  if (c.kind == FileChange::Kind::kRenamed) return line + "  (to " + NameOf(c.renamedToDos, c.renamedTo) + ")";
  if (c.kind == FileChange::Kind::kRestamped) {
    return line + "  (date " + StampText(c.stampBefore) + " -> " + StampText(c.stampAfter) + ")";
  }
  if (c.kind == FileChange::Kind::kUnchanged) return line + "  (the same bytes again: left as it is)";
  if (!c.copyOf.empty()) return line + "  (a copy of " + NameOf(c.copyOfDos, c.copyOf) + " as it is now)";
  // Renames, re-stamps, unchanged files and copies have returned above, so a missing diff can only
  // mean a NUL byte on one side. The order of these tests matters.
  if (!HasDiff(c)) {
    return line + "  (binary, " + Plural(c.before.size(), "byte") + " -> " +
           Plural(c.after.size(), "byte") + ")";
  }
  const support::LineCounts counts = support::CountChanges(edits);
  return line + "  (+" + std::to_string(counts.inserted) + " -" + std::to_string(counts.deleted) +
         " lines)";
}

void AppendLine(std::string& out, char mark, std::string_view line) {
  // Remembered before the line end is cut off, because it decides both whether a CR belongs to
  // that line end and whether the marker line follows. A final Ctrl-Z without a line end gets the
  // marker.
  const bool ended = !line.empty() && line.back() == '\n';
  if (ended) line.remove_suffix(1);
  if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  out += mark;
  platform::AppendCp437AsUtf8(out, line);
  out += '\n';
  if (!ended) out += "\\ No newline at end of file\n";
}

// Unified diff leaves out a count of one: start 1 with count 3 gives "1,3", start 1 with count 1
// gives "1", and an empty side gives "0,0".
std::string Range(std::size_t start, std::size_t count) {
  return count == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(count);
}

// The edits hold indexes into before and after, so both must be the very vectors the edits were
// computed from.
void AppendDiff(std::string& out, const FileChange& c, const std::vector<std::string_view>& before,
                const std::vector<std::string_view>& after, const std::vector<Edit>& edits) {
  // The host path once, after a tab, where patch(1) ignores it.
  const std::string name = NameOf(c.dosPath, c.path);
  // Empty when there is no DOS path, as the name is then the host path already. For a created file
  // it moves to the "+++" line, because "---" holds /dev/null.
  const std::string host = c.dosPath.empty() ? std::string() : "\t" + NameOf({}, c.path);
  const bool created = c.kind == FileChange::Kind::kCreated;
  out += "\n--- " + (created ? std::string("/dev/null") : "a/" + name + host) + "\n";
  out += "+++ " + (c.kind == FileChange::Kind::kDeleted ? std::string("/dev/null")
                                                         : "b/" + name + (created ? host : "")) +
         "\n";
  for (const Hunk& hunk : GroupHunks(edits, kContextLines)) {
    out += "@@ -" + Range(hunk.beforeStart, hunk.beforeCount) + " +" +
           Range(hunk.afterStart, hunk.afterCount) + " @@\n";
    for (std::size_t e = hunk.first; e < hunk.last; ++e) {
      const support::Edit& edit = edits[e];
      switch (edit.kind) {
        case support::EditKind::kKeep:
          AppendLine(out, ' ', before[edit.before]);
          break;
        case support::EditKind::kDelete:
          AppendLine(out, '-', before[edit.before]);
          break;
        case support::EditKind::kInsert:
          AppendLine(out, '+', after[edit.after]);
          break;
      }
    }
  }
}


bool Summarised(const FileChange& c, const std::vector<Edit>& edits,
                const std::vector<std::string>& summarised) {
  for (const std::string& name : summarised) {
    // An empty entry is skipped; otherwise it would equal the empty DOS path of each file the run
    // knew only by its host path.
    if (!name.empty() && (Upper(name) == Upper(c.dosPath) || Upper(name) == Upper(c.path))) return true;
  }
  const LineCounts counts = CountChanges(edits);
  // Exactly 300 changed lines are still shown; 301 are not. Insertions and deletions both count,
  // so a replaced line counts twice.
  return counts.inserted + counts.deleted > kMostLinesShown;
}

}  // namespace

std::string DryRunReport(const std::vector<FileChange>& changes, DryRunDetail detail,
                         const std::vector<std::string>& summarised) {
  if (changes.empty()) return "Dry run: nothing was changed, and a real run would change no file.\n";
  const auto kept = static_cast<std::size_t>(
      std::count_if(changes.begin(), changes.end(),
                    [](const FileChange& c) { return c.kind == FileChange::Kind::kUnchanged; }));
  const std::size_t changed = changes.size() - kept;
  std::string out = "Dry run: nothing was changed. A real run would change " +
                    (changed == 0 ? std::string("no file") : Plural(changed, "file"));
  // Files it leaves as they are make a second line, so that neither is
  // wider than the screen.
  if (kept > 0) out += "\nand leave " + std::to_string(kept) + " unchanged";
  out += ":\n" + DriveLines(changes);
  // Collected apart from the list, so that the whole list comes before the first diff.
  std::string diffs;
  for (const FileChange& c : changes) {
    const auto before = SplitLines(c.before);
    const auto after = SplitLines(c.after);
    std::vector<Edit> edits;
    if (HasDiff(c)) edits = DeletionsFirst(DiffLines(before, after));
    out += Fitted(ListLine(c, edits)) + "\n";
    // Edits are empty here when both sides are, as for a created file of no bytes: it is listed
    // with +0 -0 lines and gets no diff.
    if (detail == DryRunDetail::kSummary || !HasDiff(c) || edits.empty()) continue;
    // kFull bypasses the names and the line limit alike.
    if (detail != DryRunDetail::kFull && Summarised(c, edits, summarised)) {
      const LineCounts counts = CountChanges(edits);
      diffs += "\n" + Fitted("Not shown: " + NameOf(c.dosPath, c.path) + "  (+" +
                             std::to_string(counts.inserted) + " -" + std::to_string(counts.deleted) +
                             " lines; --dry-run=full shows them)") + "\n";
      continue;
    }
    AppendDiff(diffs, c, before, after, edits);
  }
  return out + diffs;
}

}  // namespace merix::app
