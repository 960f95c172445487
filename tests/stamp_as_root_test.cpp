// Started as root over a board of the BBS user's with a configuration file
// of root's (the set-up where the BBS user cannot edit what root obeys),
// the run does the board's work as that user and still stamps the
// configuration file, its last-run record: with the one privilege it keeps
// for that stamp, raised only around it and dropped for good afterwards.
// Every file operation on the board is traced with the calling thread's
// capabilities (the file-operation preload), so what the run holds while
// it works on the board is seen at each operation, not sampled.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testkit/fakes.h"
#include "testkit/child_report.h"
#include "testkit/test_user.h"
#include "testkit/walk_rig.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kFileOwnerBit = 1u << 3;  // CAP_FOWNER

void OwnTree(const fs::path& top, uid_t uid, gid_t gid) {
  (void)::chown(top.c_str(), uid, gid);
  for (const auto& entry : fs::recursive_directory_iterator(top)) {
    (void)::lchown(entry.path().c_str(), uid, gid);
  }
}

struct stat StatOf(const fs::path& path) {
  struct stat st {};
  (void)::stat(path.c_str(), &st);
  return st;
}

// One traced operation: "N KIND PATH uid=U eff=E prm=P dumpable=D".
struct TracedOp {
  std::string kind;
  std::string path;
  unsigned uid = 0;
  unsigned effective = 0;
  unsigned permitted = 0;
  int dumpable = -1;
  std::string line;
};

std::vector<TracedOp> ReadTrace(const fs::path& trace) {
  std::vector<TracedOp> ops;
  const std::string text = ReadFileBytes(trace);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    TracedOp op;
    op.line = text.substr(start, end - start);
    start = end == std::string::npos ? text.size() : end + 1;
    const std::size_t who = op.line.rfind(" uid=");
    const std::size_t kind = op.line.find(' ');
    const std::size_t path = op.line.find(' ', kind + 1);
    if (who == std::string::npos || path == std::string::npos) {
      ADD_FAILURE() << "a trace line without its caller: " << op.line;
      continue;
    }
    op.kind = op.line.substr(kind + 1, path - kind - 1);
    op.path = op.line.substr(path + 1, who - path - 1);
    if (std::sscanf(op.line.c_str() + who, " uid=%u eff=%x prm=%x dumpable=%d", &op.uid,
                    &op.effective, &op.permitted, &op.dumpable) != 4) {
      ADD_FAILURE() << "an unreadable trace line: " << op.line;
    }
    ops.push_back(op);
  }
  return ops;
}

// The run as RunBoard makes it; withoutFileOwner: from a child of the test
// whose bounding set lacks CAP_FOWNER (as in a container that withholds
// it), so that the run, root as it starts, cannot have it.
BoardRun RunTheBoard(const fs::path& board, const OpsSettings& ops,
                     const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env, bool withoutFileOwner) {
  if (!withoutFileOwner) return RunBoard(board, ops, args, env, 60);
  const std::optional<std::string> report = ReportFromChild([&]() -> std::string {
    if (::prctl(PR_CAPBSET_DROP, CAP_FOWNER, 0, 0, 0) != 0) ::_exit(2);
    const BoardRun run = RunBoard(board, ops, args, env, 60);
    return std::to_string(run.Killed() ? -run.signal : run.exitCode) + "\n" + run.output;
  });
  BoardRun run;
  if (!report || report->find('\n') == std::string::npos) {
    run.output = "the child could not run the board: " + report.value_or("");
    return run;
  }
  const std::string& text = *report;
  const int code = std::stoi(text.substr(0, text.find('\n')));
  if (code < 0) run.signal = -code; else run.exitCode = code;
  run.output = text.substr(text.find('\n') + 1);
  return run;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct StampCase {
  const char* label;
  bool configIsTheUsers;  // else root's
  bool withUserOption;    // --user=the BBS user; else the board tells
  bool withoutFileOwner;  // CAP_FOWNER not to be had: the stamp fails as the user's
};

TEST(StampAsRoot, TheConfigurationFileIsStampedWithOnePrivilegeForOneCall) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TestUser bbs("s");
  ASSERT_TRUE(bbs.Made()) << "useradd failed";
  const StampCase cases[] = {
      {"root's configuration, the user told by the download log's directory", false, false, false},
      {"root's configuration, the user named by --user", false, true, false},
      {"root's configuration where CAP_FOWNER cannot be had", false, false, true},
      {"control: the configuration is the user's own", true, false, false},
  };
  for (const StampCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const fs::path board = dir.path() / "bbs";
    CopySampleBoard(board, "NO");
    for (const auto& entry : fs::recursive_directory_iterator(board)) {
      ::chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
    }
    ::chmod(board.c_str(), 0755);
    // The board is the user's; the configuration's directory, the
    // configuration and the system file stay root's (0755, 0644), so the
    // work database moves to a directory of the user's.
    SetConfigLine(board, "OUTFILE", "OUTFILE C:\\PCB\\GEN\\MERIX.DAT");
    const fs::path config = board / "PCB" / "MERIX.CFG";
    OwnTree(board, bbs.Uid(), bbs.Gid());
    for (const fs::path& roots : {board, board / "PCB", board / "PCB" / "PCBOARD.DAT", config}) {
      ASSERT_EQ(::chown(roots.c_str(), 0, 0), 0);
    }
    if (c.configIsTheUsers) ASSERT_EQ(::chown(config.c_str(), bbs.Uid(), bbs.Gid()), 0);
    // An old last-run record, so that the stamp is seen to be made.
    const struct timespec old[2] = {{631152000, 0}, {631152000, 0}};  // 1990-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, config.c_str(), old, 0), 0);
    const std::string configText = ReadFileBytes(config);
    const fs::path locks = dir.path() / "locks";
    fs::create_directory(locks);
    ASSERT_EQ(::chown(locks.c_str(), bbs.Uid(), bbs.Gid()), 0);
    const fs::path trace = dir.path() / "ops.trace";

    std::vector<std::string> args;
    if (c.withUserOption) args.push_back("--user=" + bbs.Name());
    const BoardRun run = RunTheBoard(board, {{"TRACE", trace.string()}, {"CAPS", "1"}}, args,
                                     {{"MERIX_LOCK_DIR", locks.string()}}, c.withoutFileOwner);
    ASSERT_FALSE(run.Killed()) << "signal " << run.signal;
    // Every privilege, or none: the stamp fails as it would for the user.
    const bool privileged = !c.configIsTheUsers && !c.withoutFileOwner;
    if (c.withoutFileOwner) {
      EXPECT_EQ(run.exitCode, 5) << run.output;
      EXPECT_NE(run.output.find("Runtime error   5 at location STAMP C:\\PCB\\MERIX.CFG"),
                std::string::npos)
          << run.output;
      EXPECT_EQ(StatOf(config).st_mtime, old[1].tv_sec) << "stamped without the right";
    } else {
      EXPECT_EQ(run.exitCode, 0) << run.output;
    }

    // The stamp is the run's present: the day its clock was set to, from
    // the moment it was set to (the rig's faked start).
    const struct stat cfg = StatOf(config);
    if (!c.withoutFileOwner) {
    std::tm start{};
    start.tm_year = 1993 - 1900;
    start.tm_mon = 4;
    start.tm_mday = 17;
    start.tm_hour = 14;
    start.tm_min = 30;
    start.tm_isdst = -1;
    const std::time_t started = std::mktime(&start);
    std::tm stamped{};
    ::localtime_r(&cfg.st_mtime, &stamped);
    EXPECT_GE(cfg.st_mtime, started);
    EXPECT_EQ(stamped.tm_year, start.tm_year);
    EXPECT_EQ(stamped.tm_yday, start.tm_yday) << "stamped " << std::asctime(&stamped);
    }
    EXPECT_EQ(cfg.st_uid, c.configIsTheUsers ? bbs.Uid() : 0u);
    EXPECT_EQ(cfg.st_mode & 07777, 0644u);
    EXPECT_EQ(ReadFileBytes(config), configText);
    for (const char* made : {"PCB/GEN/MERIX.DAT", "PCB/GEN/HOTFILES"}) {
      EXPECT_EQ(StatOf(board / made).st_uid, bbs.Uid()) << made << " is not the user's";
    }

    // What the run held at each of its operations as the user.
    const std::vector<TracedOp> ops = ReadTrace(trace);
    bool stamped_ = false;
    int afterTheStamp = 0;
    int asTheUser = 0;
    bool listingsAsTheUser = false;
    for (const TracedOp& op : ops) {
      if (op.uid == 0) {
        EXPECT_EQ(asTheUser, 0) << "root again after the switch: " << op.line;
        continue;
      }
      ++asTheUser;
      EXPECT_EQ(op.uid, bbs.Uid()) << op.line;
      if (op.path.find("/PCB/DIR/") != std::string::npos) listingsAsTheUser = true;
      const bool theStamp = op.kind == "stamp" && EndsWith(op.path, "/PCB/MERIX.CFG");
      if (theStamp) {
        EXPECT_FALSE(stamped_) << "a second stamp: " << op.line;
        stamped_ = true;
        // Root's file: the right is raised for this call alone.
        EXPECT_EQ(op.effective, privileged ? kFileOwnerBit : 0u) << op.line;
        EXPECT_EQ(op.permitted, privileged ? kFileOwnerBit : 0u) << op.line;
        continue;
      }
      EXPECT_EQ(op.effective, 0u) << op.line;
      EXPECT_EQ(op.permitted, privileged && !stamped_ ? kFileOwnerBit : 0u) << op.line;
      if (privileged) EXPECT_EQ(op.dumpable, 0) << op.line;
      if (stamped_) ++afterTheStamp;
    }
    EXPECT_TRUE(stamped_) << "no stamp of the configuration file was traced";
    EXPECT_TRUE(listingsAsTheUser) << "the listings were not traced as the user's work";
    // The caller log's last line is written after the stamp.
    EXPECT_GT(afterTheStamp, 0) << "nothing after the stamp to see it dropped";
  }
}

}  // namespace
}  // namespace merix::testing
