// The download log rotated into older parts (DLLOG_ARCHIVE): a live part and
// two older ones, one gzip-compressed, give exactly the counts and files of
// the same log in one piece; a part that cannot be read stops the run with
// its code and changes nothing.
#include <zlib.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testkit/fakes.h"
#include "testkit/walk_rig.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kLog = "PCB/MAIN/DOWNLOAD.TXT";

std::string Gzip(const std::string& text) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, text.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = static_cast<uInt>(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The lines of the sample's log, cut at two line ends into three parts.
std::vector<std::string> ThreeParts(const std::string& log) {
  std::vector<std::size_t> ends;
  for (std::size_t at = log.find('\n'); at != std::string::npos; at = log.find('\n', at + 1)) {
    ends.push_back(at + 1);
  }
  const std::size_t a = ends[ends.size() / 3], b = ends[2 * ends.size() / 3];
  return {log.substr(0, a), log.substr(a, b - a), log.substr(b)};
}

Tree WithoutLogAndConfig(Tree tree) {
  for (auto it = tree.begin(); it != tree.end();) {
    const bool log = it->first.rfind(kLog.string(), 0) == 0;
    it = log || it->first == "PCB/MERIX.CFG" ? tree.erase(it) : std::next(it);
  }
  return tree;
}

class RotatedLog : public ::testing::Test {
 protected:
  RotatedLog() {
    CopySampleBoard(whole.path(), "YES");
    parts = ThreeParts(ReadFileBytes(whole.path() / kLog));
  }
  // A copy of the sample whose log is in three parts: the oldest
  // gzip-compressed under the name `oldest`, the next plain as `middle`,
  // the live log the last. The files' dates are the wrong way round: the
  // names give the order.
  void Split(const fs::path& board, const std::string& oldest, const std::string& middle) {
    CopySampleBoard(board, "YES");
    WriteFileBytes(board / "PCB/MAIN" / oldest, Gzip(parts[0]));
    WriteFileBytes(board / "PCB/MAIN" / middle, parts[1]);
    WriteFileBytes(board / kLog, parts[2]);
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(board / "PCB/MAIN" / oldest, now - std::chrono::hours(24));
    fs::last_write_time(board / "PCB/MAIN" / middle, now - std::chrono::hours(48));
  }
  TempDir whole;
  std::vector<std::string> parts;
};

TEST_F(RotatedLog, PartsCountAsTheLogInOnePiece) {
  const BoardRun one = RunBoard(whole.path());
  ASSERT_EQ(one.exitCode, 0) << one.output;
  const Tree expected = WithoutLogAndConfig(ReadTree(whole.path()));
  struct Case {
    const char* label;
    std::string oldest, middle;
    std::vector<std::string> lines;
  } cases[] = {
      {"numbered, a pattern in other letter case", "DOWNLOAD.TXT.2.gz", "DOWNLOAD.TXT.1",
       {"DLLOG_ARCHIVE c:\\pcb\\main\\download.txt.*"}},
      {"numbered, two paths, the live log matched too", "DOWNLOAD.TXT.2.gz", "DOWNLOAD.TXT.1",
       {"DLLOG_ARCHIVE C:\\PCB\\MAIN\\download.txt.1", "DLLOG_ARCHIVE C:\\PCB\\MAIN\\DOWNLOAD.TXT.2.gz",
        "DLLOG_ARCHIVE C:\\PCB\\MAIN\\DOWNLOAD.TXT*"}},
      {"dated", "DOWNLOAD.TXT-20261231.gz", "DOWNLOAD.TXT-20270101",
       {"DLLOG_ARCHIVE C:\\PCB\\MAIN\\DOWNLOAD.TXT-*"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir board;
    Split(board.path(), c.oldest, c.middle);
    AddConfigLines(board.path(), c.lines);
    const BoardRun run = RunBoard(board.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(WithoutLogAndConfig(ReadTree(board.path())), expected);
    // The log names the parts, oldest first (as the lines spell them); the
    // record estimate counts them.
    std::string log = run.output;
    for (char& ch : log) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    std::string order;
    for (const std::string& name : {c.oldest, c.middle}) order += "OLDER PART OF THE LOG: C:\\PCB\\MAIN\\" + name + "\n";
    for (char& ch : order) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_NE(log.find(order), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Processing     63 records in C:\\PCB\\MAIN\\DOWNLOAD.TXT\n"),
              std::string::npos)
        << run.output;
  }
}

TEST_F(RotatedLog, APartThatCannotBeReadStopsTheRunAndChangesNothing) {
  struct Case {
    const char* label;
    std::string name;      // written in place of the gzip part
    std::string contents;
    int code;
    std::string message;
  } cases[] = {
      {"corrupt gzip data", "DOWNLOAD.TXT.2.gz", "", 100, "location READ C:\\PCB\\MAIN\\DOWNLOAD.TXT.2.gz"},
      {"a cut gzip part", "DOWNLOAD.TXT.2.gz", "", 100, "location READ C:\\PCB\\MAIN\\DOWNLOAD.TXT.2.gz"},
      {"a named part that is missing", "", "", 87, "File not found C:\\PCB\\MAIN\\DOWNLOAD.TXT.3"},
  };
  const std::string gz = Gzip(parts[0]);
  std::string corrupt = gz;
  corrupt[gz.size() / 2] = static_cast<char>(corrupt[gz.size() / 2] ^ 0x55);
  cases[0].contents = corrupt;
  cases[1].contents = gz.substr(0, gz.size() - 6);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir board;
    Split(board.path(), "DOWNLOAD.TXT.2.gz", "DOWNLOAD.TXT.1");
    if (!c.name.empty()) {
      const fs::path part = board.path() / "PCB/MAIN" / c.name;
      const auto stamp = fs::last_write_time(part);
      WriteFileBytes(part, c.contents);
      fs::last_write_time(part, stamp);
    }
    AddConfigLines(board.path(), {"DLLOG_ARCHIVE C:\\PCB\\MAIN\\DOWNLOAD.TXT.?*",
                                  c.name.empty() ? "DLLOG_ARCHIVE C:\\PCB\\MAIN\\DOWNLOAD.TXT.3" : ""});
    const Tree before = ReadTree(board.path());
    const BoardRun run = RunBoard(board.path());
    EXPECT_EQ(run.exitCode, c.code) << run.output;
    EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    Tree after = ReadTree(board.path());
    after.erase("PCB/MAIN/CALLER");
    Tree expected = before;
    expected.erase("PCB/MAIN/CALLER");
    EXPECT_EQ(after, expected);
  }
}

}  // namespace
}  // namespace merix::testing
