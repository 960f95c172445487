// Started as root, a run obeys only a configuration file and a BBS system
// file that nobody but their owner and root can write or replace. Each case
// is the attacker's step on a copy of the sample board, then the run: it
// must end with exit code 77 before it has read the file, and leave every
// file of the board as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "testkit/fakes.h"
#include "testkit/walk_rig.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

// The BBS's user: an ID no account on the host has.
constexpr uid_t kBbsUser = 54321;

void GiveAway(const fs::path& path, gid_t group = kBbsUser) { (void)::chown(path.c_str(), kBbsUser, group); }

struct RootCase {
  const char* label;
  std::function<void(const fs::path& board)> attack;
  int exitCode;
  const char* named;  // in the message: the file or directory at fault
};

TEST(RunningAsRoot, FilesOthersCanWriteAreRefusedBeforeTheyAreRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const RootCase cases[] = {
      {"the configuration file writable by every user",
       [](const fs::path& b) { ::chmod((b / "PCB" / "MERIX.CFG").c_str(), 0666); }, 77,
       "MERIX.CFG is writable by every user (mode 0666)"},
      {"the sysop's configuration file in a directory of the BBS user",
       [](const fs::path& b) { GiveAway(b / "PCB"); }, 77, "PCB belongs to user 54321"},
      {"the system file writable by a group that is not its owner's own",
       [](const fs::path& b) {
         const fs::path pcb = b / "PCB" / "PCBOARD.DAT";
         (void)::chown(pcb.c_str(), 0, kBbsUser);
         ::chmod(pcb.c_str(), 0664);
       },
       77, "PCBOARD.DAT is writable by its group (mode 0664)"},
      {"the system file in a world-writable directory",
       [](const fs::path& b) {
         fs::create_directory(b / "SYS");
         ::chmod((b / "SYS").c_str(), 0777);
         fs::rename(b / "PCB" / "PCBOARD.DAT", b / "SYS" / "PCBOARD.DAT");
         const fs::path cfg = b / "PCB" / "MERIX.CFG";
         std::string text = ReadFileBytes(cfg);
         text.replace(text.find("C:\\PCB\\PCBOARD.DAT"), 18, "C:\\SYS\\PCBOARD.DAT");
         WriteFileBytes(cfg, text);
       },
       77, "SYS is writable by every user (mode 0777)"},
      {"control: a board that is wholly the BBS user's", [](const fs::path& b) {
         for (const auto& entry : fs::recursive_directory_iterator(b)) GiveAway(entry.path());
         GiveAway(b);
       },
       0, nullptr},
  };
  for (const RootCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const fs::path board = dir.path() / "bbs";
    CopySampleBoard(board, "NO");
    c.attack(board);
    const Tree before = ReadTree(board);
    const BoardRun run = RunBoard(board, {}, {}, {}, 30);
    ASSERT_FALSE(run.Killed()) << "signal " << run.signal;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
    if (c.named == nullptr) continue;
    EXPECT_NE(run.output.find("Refused to run as root on a file others can write"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find(c.named), std::string::npos) << run.output;
    EXPECT_TRUE(ReadTree(board) == before) << "a file of the board changed";
  }
}

}  // namespace
}  // namespace merix::testing
