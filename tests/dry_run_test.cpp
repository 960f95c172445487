// A dry run of the built binary on the sample BBS: nothing on disk changes
// (no byte, no date, no name), it lists exactly the files that a real run
// then changes, and its private overlay is gone after a normal end, ESC, an
// error, an interrupt and a fatal signal.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "testkit/child_merix.h"
#include "testkit/fakes.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

// Every entry below root: its kind, size and modification time to the
// nanosecond, and its contents.
struct Entry {
  std::string state;
  std::string contents;
  bool operator==(const Entry&) const = default;
};
using Tree = std::map<std::string, Entry>;

Tree Snapshot(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat st {};
    ::lstat(entry.path().c_str(), &st);
    std::ostringstream s;
    s << st.st_mode << " " << st.st_size << " " << st.st_mtim.tv_sec << "." << st.st_mtim.tv_nsec;
    tree[fs::relative(entry.path(), root).string()] =
        Entry{s.str(), entry.is_regular_file() ? ReadFileBytes(entry.path()) : ""};
  }
  return tree;
}

// The files that changed since `before`, each with how.
std::map<std::string, std::string> Difference(const fs::path& root, const Tree& before) {
  std::map<std::string, std::string> changes;
  const Tree after = Snapshot(root);
  for (const auto& [name, entry] : after) {
    if (fs::is_directory(root / name)) continue;
    auto it = before.find(name);
    if (it == before.end()) {
      changes[name] = "created";
    } else if (it->second.contents != entry.contents) {
      changes[name] = "rewritten";
    } else if (it->second.state != entry.state) {
      changes[name] = "re-stamped";
    }
  }
  for (const auto& [name, entry] : before) {
    if (!after.count(name)) changes[name] = "deleted";
  }
  return changes;
}

// The files of the report's list, by their DOS paths on drive C: (which
// the report says is root), with what happens ("unchanged" for a file a
// real run leaves as it is); no line wider than 79.
std::map<std::string, std::string> Listed(const std::string& output, const std::string& root) {
  std::map<std::string, std::string> listed;
  std::istringstream lines(output.substr(output.find("Dry run:")));
  std::string line;
  std::getline(lines, line);
  EXPECT_LE(line.size(), 79u) << line;
  std::getline(lines, line);
  if (line.rfind("and leave ", 0) == 0) std::getline(lines, line);
  EXPECT_EQ(line, "Drive C: is " + root + ".");
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    EXPECT_LE(line.size(), 79u) << line;
    if (line.rfind("   ", 0) == 0) continue;  // a list line's second line
    std::istringstream words(line);
    std::string kind, path;
    words >> kind >> path;
    EXPECT_EQ(path.rfind("C:\\", 0), 0u) << line;
    std::string relative = path.substr(3);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    listed[relative] = kind;
  }
  return listed;
}

// The listed files of one kind, or (kind "") those of every kind but
// "unchanged": what a real run changes.
std::map<std::string, std::string> OfKind(const std::map<std::string, std::string>& listed,
                                          const std::string& kind) {
  std::map<std::string, std::string> of;
  for (const auto& [path, k] : listed) {
    if (kind.empty() ? k != "unchanged" : k == kind) of[path] = k;
  }
  return of;
}

class DryRun : public ::testing::Test {
 protected:
  DryRun() {
    CopySample(bbs.path());
    // Old dates, so that a run's own dates differ from them.
    for (const auto& entry : fs::recursive_directory_iterator(bbs.path())) {
      fs::last_write_time(entry.path(), fs::last_write_time(entry.path()) - std::chrono::hours(24 * 400));
    }
    env = {{"MERIX_DRIVE_C", bbs.str()}, {"TMPDIR", tmp.str()}};
  }

  TempDir bbs, tmp;
  std::map<std::string, std::string> env;
};

TEST_F(DryRun, ChangesNothingAndListsWhatARealRunChanges) {
  const auto before = Snapshot(bbs.path());
  RunResult dry = RunMerix({"C:\\PCB\\MERIX.CFG", "--dry-run=summary"}, env);
  ASSERT_EQ(dry.exitCode, 0) << dry.output;
  EXPECT_EQ(Snapshot(bbs.path()), before) << "the dry run changed the BBS";
  EXPECT_TRUE(fs::is_empty(tmp.path())) << "the overlay was left behind";

  RunResult real = RunMerix({"C:\\PCB\\MERIX.CFG"}, env);
  ASSERT_EQ(real.exitCode, 0) << real.output;
  // The same run: the same log, line for line, before the report.
  EXPECT_EQ(dry.output.substr(0, dry.output.find("Dry run:")), real.output);
  const auto changed = Difference(bbs.path(), before);
  auto listed = Listed(dry.output, bbs.str());
  EXPECT_EQ(listed, changed);
  EXPECT_GE(changed.size(), 8u);  // listings, backups, bulletin, caller log, database, stamp

  // The second run of the day: the database is reused, the backups and the
  // caller log rewritten; again exactly what the real run then does. The
  // configuration file's date goes back a little, so that both runs date it
  // anew (the stamp keeps 2-second steps: the two runs could fall into the
  // step the first one wrote).
  const fs::path config = bbs.path() / "PCB/MERIX.CFG";
  fs::last_write_time(config, fs::last_write_time(config) - std::chrono::seconds(10));
  const auto second = Snapshot(bbs.path());
  const std::string dayBefore = HostClockText("%m-%d-%y");
  RunResult dryAgain = RunMerix({"C:\\PCB\\MERIX.CFG", "--dry-run"}, env);
  const std::string dayAfter = HostClockText("%m-%d-%y");
  ASSERT_EQ(dryAgain.exitCode, 0) << dryAgain.output;
  EXPECT_EQ(Snapshot(bbs.path()), second);
  ASSERT_EQ(RunMerix({"C:\\PCB\\MERIX.CFG"}, env).exitCode, 0);
  const auto listedAgain = Listed(dryAgain.output, bbs.str());
  EXPECT_EQ(OfKind(listedAgain, ""), Difference(bbs.path(), second));
  // The listings come out as they are: each is named as unchanged (and the
  // real run left it so: it is not among the differences).
  EXPECT_EQ(OfKind(listedAgain, "unchanged"),
            (std::map<std::string, std::string>{{"PCB/DIR/DIR1", "unchanged"},
                                                {"PCB/DIR/DIR2", "unchanged"},
                                                {"PCB/DIR/GAMES1", "unchanged"}}));
  // The full report shows the lines: the caller log's new end, as UTF-8.
  // Its date is the run's today (the day it started or, past midnight, the next).
  EXPECT_TRUE(dryAgain.output.find("\n+" + dayBefore + " (") != std::string::npos ||
              dryAgain.output.find("\n+" + dayAfter + " (") != std::string::npos)
      << dryAgain.output;
  EXPECT_NE(dryAgain.output.find("MERIX Ver 2.2\xC3\x9F Processing Completed"), std::string::npos);
}

// After a first run, a new download counted with /NEW: the listing that
// shows it is the one listed as rewritten, the others as unchanged, in the
// report with every diff; the real run then changes just what it said.
TEST_F(DryRun, ANewDownloadMarksItsListingRewrittenAndTheOthersUnchanged) {
  ASSERT_EQ(RunMerix({"C:\\PCB\\MERIX.CFG"}, env).exitCode, 0);
  const fs::path log = bbs.path() / "PCB/MAIN/DOWNLOAD.TXT";
  std::string lines = ReadFileBytes(log);
  lines.resize(lines.find('\x1A'));
  WriteFileBytes(log, lines + "(D),NEW CALLER,05-17-1993,14:00,PKZ204G.EXE,Z,0,2400\r\n");
  // As above: the configuration file's date a little back, so that both
  // runs date it anew.
  const fs::path config = bbs.path() / "PCB/MERIX.CFG";
  fs::last_write_time(config, fs::last_write_time(config) - std::chrono::seconds(10));
  const auto before = Snapshot(bbs.path());

  RunResult dry = RunMerix({"C:\\PCB\\MERIX.CFG", "/NEW", "--dry-run=full"}, env);
  ASSERT_EQ(dry.exitCode, 0) << dry.output;
  EXPECT_EQ(Snapshot(bbs.path()), before);
  const auto listed = Listed(dry.output, bbs.str());
  ASSERT_EQ(listed.count("PCB/DIR/DIR1"), 1u) << dry.output;
  EXPECT_EQ(listed.at("PCB/DIR/DIR1"), "rewritten");
  EXPECT_EQ(OfKind(listed, "unchanged"),
            (std::map<std::string, std::string>{{"PCB/DIR/DIR2", "unchanged"},
                                                {"PCB/DIR/GAMES1", "unchanged"}}));
  ASSERT_EQ(RunMerix({"C:\\PCB\\MERIX.CFG", "/NEW"}, env).exitCode, 0);
  EXPECT_EQ(OfKind(listed, ""), Difference(bbs.path(), before));
}

TEST_F(DryRun, OverlayGoesWhateverEndsTheRun) {
  struct Case {
    const char* label;
    const char* switchArg;
    std::string input;    // sent at the start
    std::string waitFor;  // output that shows the run waits for a key
    int signal;           // sent then
    std::set<int> exitCodes;
  } cases[] = {
      // Taken in the log phase, or under load in the DIR phase.
      {"ESC", "/NEW", "\x1b", "", 0, {86, 85, 82}},
      // Two (of different kinds, which never merge): the first ends the
      // question and the DIR phase stops with 85, unless the second arrives
      // before the run has ended and ends the process at once, with its own
      // number; when both wait at once the kernel hands over SIGHUP first,
      // so the second can be either. Either way out.
      {"interrupts at the /CLEAR question", "/CLEAR", "", "[Q]uit ?", SIGTERM,
       {85, 128 + SIGHUP, 128 + SIGTERM}},
      {"fatal signal at the /CLEAR question", "/CLEAR", "", "[Q]uit ?", SIGQUIT, {128 + SIGQUIT}},
      {"a DIR file that cannot be opened", "/NEW", "", "", 0, {83}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.exitCodes.count(83)) fs::remove(bbs.path() / "PCB/DIR/DIR2");
    const Tree before = Snapshot(bbs.path());
    ChildMerix child({"C:\\PCB\\MERIX.CFG", c.switchArg, "--dry-run"}, env);
    if (!c.input.empty()) child.Input(c.input);
    if (c.signal != 0) {
      ASSERT_TRUE(child.WaitForOutput(c.waitFor)) << child.Output();
      EXPECT_FALSE(fs::is_empty(tmp.path())) << "the run has written to its overlay by now";
      child.Signal(c.signal);
      if (c.signal == SIGTERM) child.Signal(SIGHUP);
    }
    const int code = child.Finish();
    EXPECT_EQ(c.exitCodes.count(code), 1u) << code << "\n" << child.Output() << child.Errors();
    EXPECT_TRUE(fs::is_empty(tmp.path())) << "the overlay was left behind";
    EXPECT_EQ(Snapshot(bbs.path()), before);
  }
}

TEST_F(DryRun, WithoutItsOverlayItDoesNotStart) {
  const Tree before = Snapshot(bbs.path());
  env["TMPDIR"] = tmp.str() + "/none";
  RunResult run = RunMerix({"C:\\PCB\\MERIX.CFG", "--dry-run"}, env);
  EXPECT_EQ(run.exitCode, 93) << "its own code, not that of a missing configuration file";
  EXPECT_NE(run.output.find("location DRY RUN " + tmp.str() + "/none"), std::string::npos)
      << run.output;
  EXPECT_EQ(run.output.find("Loading Config File"), std::string::npos) << "nothing was read";
  EXPECT_EQ(Snapshot(bbs.path()), before);
}

}  // namespace
}  // namespace merix::testing
