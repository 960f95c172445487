// Text that callers and the board's own programs write (download-log fields,
// upload names, DIR lists and listings) reaches callers and the sysop's
// terminal as text only: end to end on the sample board, each case plants
// hostile text, then the run's listings, bulletin and plain log are read.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "testkit/fakes.h"
#include "testkit/walk_rig.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

// Lines put into the download log before its end-of-file mark.
void AddLogLines(const fs::path& board, const std::string& lines) {
  const fs::path log = board / "PCB" / "MAIN" / "DOWNLOAD.TXT";
  std::string bytes = ReadFileBytes(log);
  bytes.insert(bytes.find('\x1A'), lines);
  WriteFileBytes(log, bytes);
}

// The first control byte of text other than a line end, or "".
std::string ControlByteIn(const std::string& text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\n') || u == 0x7F) return "byte " + std::to_string(u);
  }
  return "";
}

struct TextCase {
  const char* label;
  std::function<void(const fs::path&)> plant;
  // "" when the run's files hold what they must.
  std::function<std::string(const fs::path&, const std::string& log)> check;
};

TEST(HostileText, NoPlantedCodeIsObeyed) {
  const TextCase cases[] = {
      {"a terminal's title sequence as a download's date and time",
       [](const fs::path& board) {
         const fs::path cfg = board / "PCB" / "MERIX.CFG";
         WriteFileBytes(cfg, ReadFileBytes(cfg) + "USERSTRING Last on @DLDATE@ at @DLTIME@\r\n");
         AddLogLines(board, "(D),EVE,\x1B]0;owned\a,\x1B[5m,PKZ204G.EXE,Z,0,2400\r\n");
       },
       [](const fs::path& board, const std::string&) -> std::string {
         const std::string dir1 = ReadFileBytes(board / "PCB" / "DIR" / "DIR1");
         if (dir1.find("| Last on ??0??????? at 10:00") == std::string::npos) {
           return "no annotation with the date shown as '?'";
         }
         std::string inert = dir1;
         std::erase(inert, '\r');
         return ControlByteIn(inert.substr(0, inert.find('\x1A')));
       }},
      {"an upload whose name is a colour code",
       [](const fs::path& board) {
         WriteFileBytes(board / "FILES" / "MAIN" / "@X8F&.ZIP", "zip");
         AddLogLines(board,
                     "(D),EVE,12-01-1992,10:00,@X8F&.ZIP,Z,0,2400\r\n"
                     "(D),EVE,12-01-1992,10:01,@X8F&.ZIP,Z,0,2400\r\n");
       },
       [](const fs::path& board, const std::string&) -> std::string {
         const std::string hot = ReadFileBytes(board / "PCB" / "GEN" / "HOTFILES");
         if (hot.find("?X8F&.ZIP") == std::string::npos) return "the name is not in the bulletin";
         return hot.find("@X8F") == std::string::npos ? "" : "the name's code is live";
       }},
      {"a DIR list path holding CR LF and a line of its own",
       [](const fs::path& board) {
         const fs::path list = board / "PCB" / "DIR" / "DIR.LST";
         std::string bytes = ReadFileBytes(list);
         bytes.replace(0, 30, std::string("C:\\PCB\\DIR\\DIR1\r\nINJECTED\a   ", 30));
         WriteFileBytes(list, bytes);
       },
       [](const fs::path&, const std::string& log) -> std::string {
         return log.find("\nINJECTED") == std::string::npos ? "" : "the path printed a line";
       }},
      {"a configuration line holding a bell and an escape sequence",
       [](const fs::path& board) {
         const fs::path cfg = board / "PCB" / "MERIX.CFG";
         WriteFileBytes(cfg, ReadFileBytes(cfg) + "BOGUS\a\x1B[2JEVIL\r\n");
       },
       [](const fs::path&, const std::string& log) -> std::string {
         return log.find(": BOGUS<07><ESC>[2JEVIL\n") != std::string::npos
                    ? ""
                    : "the line is not shown in words";
       }},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path board = dir.path() / "bbs";
    CopySampleBoard(board, "NO");
    c.plant(board);
    const BoardRun run = RunBoard(board, {}, {}, {}, 30);
    ASSERT_FALSE(run.Killed()) << "signal " << run.signal;
    EXPECT_EQ(ControlByteIn(run.output), "") << "a control byte in the plain log";
    EXPECT_EQ(c.check(board, run.output), "");
  }
}

}  // namespace
}  // namespace merix::testing
