#include "app/dry_run_report.h"

#include <cstdio>

#include "platform/cp437.h"
#include "platform/dos_stamp.h"
#include "support/line_diff.h"

namespace merix::app {

namespace {

using platform::FileChange;

constexpr std::size_t kContextLines = 3;

bool IsBinary(const std::string& bytes) { return bytes.find('\0') != std::string::npos; }

std::string StampText(platform::DosStamp stamp) {
  const platform::StampFields f = platform::DecodeStamp(stamp);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d %02d:%02d:%02d", f.month, f.day, f.year, f.hour,
                f.minute, f.second);
  return text;
}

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
  }
  return "";
}

bool HasDiff(const FileChange& c) {
  if (c.kind == FileChange::Kind::kRenamed || c.kind == FileChange::Kind::kRestamped) return false;
  if (!c.copyOf.empty()) return false;
  return !IsBinary(c.before) && !IsBinary(c.after);
}

std::string Plural(std::size_t n, const char* word) {
  return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// The one-line description of a change.
std::string ListLine(const FileChange& c, const std::vector<support::Edit>& edits) {
  std::string line = "  " + std::string(KindWord(c.kind)) + "  " + c.path;
  if (c.kind == FileChange::Kind::kRenamed) return line + " to " + c.renamedTo;
  if (c.kind == FileChange::Kind::kRestamped) {
    return line + "  (date " + StampText(c.stampBefore) + " -> " + StampText(c.stampAfter) + ")";
  }
  if (!c.copyOf.empty()) return line + "  (a copy of " + c.copyOf + " as it is now)";
  if (!HasDiff(c)) {
    return line + "  (binary, " + Plural(c.before.size(), "byte") + " -> " +
           Plural(c.after.size(), "byte") + ")";
  }
  const support::LineCounts counts = support::CountChanges(edits);
  return line + "  (+" + std::to_string(counts.inserted) + " -" + std::to_string(counts.deleted) +
         " lines)";
}

void AppendLine(std::string& out, char mark, std::string_view line) {
  const bool ended = !line.empty() && line.back() == '\n';
  if (ended) line.remove_suffix(1);
  if (ended && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  out += mark;
  platform::AppendCp437AsUtf8(out, line);
  out += '\n';
  if (!ended) out += "\\ No newline at end of file\n";
}

std::string Range(std::size_t start, std::size_t count) {
  return count == 1 ? std::to_string(start) : std::to_string(start) + "," + std::to_string(count);
}

void AppendDiff(std::string& out, const FileChange& c, const std::vector<std::string_view>& before,
                const std::vector<std::string_view>& after,
                const std::vector<support::Edit>& edits) {
  out += "\n--- " + (c.kind == FileChange::Kind::kCreated ? std::string("/dev/null") : c.path) + "\n";
  out += "+++ " + (c.kind == FileChange::Kind::kDeleted ? std::string("/dev/null") : c.path) + "\n";
  for (const support::Hunk& hunk : support::GroupHunks(edits, kContextLines)) {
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

}  // namespace

std::string DryRunReport(const std::vector<FileChange>& changes, DryRunDetail detail) {
  if (changes.empty()) return "Dry run: nothing was changed, and a real run would change no file.\n";
  std::string out = "Dry run: nothing was changed. A real run would change " +
                    Plural(changes.size(), "file") + ":\n";
  std::string diffs;
  for (const FileChange& c : changes) {
    const auto before = support::SplitLines(c.before);
    const auto after = support::SplitLines(c.after);
    std::vector<support::Edit> edits;
    if (HasDiff(c)) edits = support::DiffLines(before, after);
    out += ListLine(c, edits) + "\n";
    if (detail == DryRunDetail::kDiff && HasDiff(c) && !edits.empty()) {
      AppendDiff(diffs, c, before, after, edits);
    }
  }
  return out + diffs;
}

}  // namespace merix::app
