// The dry-run report on a board of 42 listings with a few hundred files
// downloaded: its list fits 80 columns and names the files in the order the
// run takes them, each hunk has its removed lines before its added ones,
// the bulletin is one line, and each listing's hunks, applied to the
// listing as it was, give exactly the listing a real run writes.
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/fakes.h"
#include "testkit/walk_rig.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

std::string NewFile(int i) { return "NEW" + std::to_string(i) + ".ZIP"; }

// The sample board with 320 more files on disk, a log that downloads them,
// and 40 more listings in the main conference, each naming some of the
// first 300 (the others are in no listing, so that every listing is read).
void MakeBoard(const fs::path& board) {
  CopySampleBoard(board, "YES");
  std::vector<std::string> log;
  for (int i = 0; i < 6000; ++i) log.push_back(DownloadLine(i, NewFile((i * 7) % 320)));
  WriteFileBytes(board / "PCB/MAIN/DOWNLOAD.TXT", CrLf(log));
  for (int i = 0; i < 320; ++i) WriteFileBytes(board / "FILES/MAIN" / NewFile(i), "x");
  AddMainListings(board, 40, EndMark::kDropped, [](int d) {
    std::vector<std::string> entries;
    for (int i = 0; i < 15; ++i) {
      std::string file = NewFile((d * 15 + i) % 300);
      file.resize(12, ' ');
      entries.push_back(file + "        1  01-02-91  A new file " + std::to_string(i));
      if (i % 4 == 0) entries.push_back(std::string(31, ' ') + "| with a second line");
      // An old count line, which the run replaces: a removed and an added line.
      if (i % 3 == 0) entries.push_back(std::string(31, ' ') + "| Downloaded -> 1 Time(s)");
    }
    return entries;
  });
}

// A copy that keeps every file's date.
void CopyBoard(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator(from)) {
    fs::last_write_time(to / fs::relative(entry.path(), from), entry.last_write_time());
  }
}

// A text's lines as the report shows them: without CR, a Ctrl-Z line kept.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

struct FileDiff {
  std::string header;                 // the "--- " line
  std::vector<std::string> lines;     // the lines after the "+++ " line
};

// The diffs of the report by the path of their "+++ b/" line.
std::map<std::string, FileDiff> Diffs(const std::vector<std::string>& report) {
  std::map<std::string, FileDiff> diffs;
  FileDiff* current = nullptr;
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (report[i].rfind("--- ", 0) == 0 && i + 1 < report.size() && report[i + 1].rfind("+++ ", 0) == 0) {
      std::string path = report[i + 1].substr(4);
      if (path.rfind("b/", 0) == 0) path = path.substr(2);
      path = path.substr(0, path.find('\t'));
      current = &diffs[path];
      current->header = report[i];
      ++i;
      continue;
    }
    if (report[i].empty() || report[i].rfind("Not shown: ", 0) == 0) {
      current = nullptr;
      continue;
    }
    if (current != nullptr) current->lines.push_back(report[i]);
  }
  return diffs;
}

// Applies the hunks to the old lines; "" when a context or removed line
// does not match.
std::vector<std::string> Apply(const std::vector<std::string>& old, const std::vector<std::string>& hunks,
                               std::string* problem) {
  std::vector<std::string> out;
  std::size_t at = 0;  // next old line to take
  for (const std::string& line : hunks) {
    if (line.rfind("@@ -", 0) == 0) {
      std::size_t start = std::stoul(line.substr(4));
      const std::size_t comma = line.find(',');
      const std::size_t plus = line.find(" +");
      const bool empty = comma != std::string::npos && comma < plus && line.substr(comma + 1, 2) == "0 ";
      const std::size_t first = empty ? start : start - 1;  // 0-based
      while (at < first) out.push_back(old[at++]);
      continue;
    }
    if (line.rfind("\\ ", 0) == 0) continue;
    const char mark = line[0];
    const std::string text = line.substr(1);
    if (mark == '+') {
      out.push_back(text);
    } else if (at >= old.size() || old[at] != text) {
      *problem = "no match for '" + line + "' at old line " + std::to_string(at + 1);
      return {};
    } else {
      if (mark == ' ') out.push_back(text);
      ++at;
    }
  }
  while (at < old.size()) out.push_back(old[at++]);
  return out;
}

TEST(DryRunReportOnABoard, FitsOrdersSummarisesAndAppliesToTheRealRunsListings) {
  TempDir dry, real, tmp;
  MakeBoard(dry.path() / "bbs");
  CopyBoard(dry.path() / "bbs", real.path() / "bbs");
  const fs::path board = dry.path() / "bbs";

  const BoardRun preview = RunBoard(board, {}, {"--dry-run"}, {{"TMPDIR", tmp.str()}});
  ASSERT_EQ(preview.exitCode, 0) << preview.output;
  const BoardRun run = RunBoard(real.path() / "bbs");
  ASSERT_EQ(run.exitCode, 0) << run.output;

  const std::vector<std::string> report = Lines(preview.output.substr(preview.output.find("Dry run:")));
  // The list: to its first empty line, no line wider than 79 columns.
  std::vector<std::string> listed;
  std::size_t n = 0;
  for (; n < report.size() && !report[n].empty(); ++n) {
    EXPECT_LE(report[n].size(), 79u) << report[n];
    if (report[n].rfind("  ", 0) == 0 && report[n][2] != ' ') {
      std::istringstream words(report[n]);
      std::string kind, path;
      words >> kind >> path;
      if (kind == "rewritten" && path.rfind("C:\\PCB\\DIR\\DIR", 0) == 0) listed.push_back(path);
    }
  }
  // The new listings in the order of the run (DIR.LST's), not of their
  // names (DIR10 before DIR3).
  std::vector<std::string> order;
  for (int d = 3; d < 43; ++d) order.push_back("C:\\PCB\\DIR\\DIR" + std::to_string(d));
  EXPECT_EQ(listed, order);

  const std::map<std::string, FileDiff> diffs = Diffs(report);
  EXPECT_EQ(diffs.count("C:\\PCB\\GEN\\HOTFILES"), 0u) << "the bulletin's lines are shown";
  bool bulletinLine = false;
  for (const std::string& line : report) bulletinLine |= line.rfind("Not shown: C:\\PCB\\GEN\\HOTFILES  (+", 0) == 0;
  EXPECT_TRUE(bulletinLine);

  for (const std::string& path : order) {
    SCOPED_TRACE(path);
    auto it = diffs.find(path);
    ASSERT_NE(it, diffs.end());
    const FileDiff& diff = it->second;
    const std::string relative = "PCB/DIR/" + path.substr(path.rfind('\\') + 1);
    EXPECT_EQ(diff.header, "--- a/" + path + "\t" + (board / relative).string());
    // Removed lines before added ones: no '-' after a '+' in one run of changes.
    char last = ' ';
    std::size_t removed = 0;
    for (const std::string& line : diff.lines) removed += line.rfind("-", 0) == 0;
    EXPECT_GT(removed, 0u) << "no old count line replaced";
    for (const std::string& line : diff.lines) {
      if (line.rfind("@@", 0) == 0) last = ' ';
      if (line.empty() || line.rfind("@@", 0) == 0 || line.rfind("\\ ", 0) == 0) continue;
      EXPECT_FALSE(last == '+' && line[0] == '-') << line;
      last = line[0];
    }
    std::string problem;
    const std::vector<std::string> applied =
        Apply(Lines(ReadFileBytes(board / relative)), diff.lines, &problem);
    EXPECT_EQ(problem, "");
    EXPECT_EQ(applied, Lines(ReadFileBytes(real.path() / "bbs" / relative)));
  }
}

}  // namespace
}  // namespace merix::testing
