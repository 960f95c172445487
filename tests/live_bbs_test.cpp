// Whole runs next to a live BBS: a node (a process of the test's own)
// appends to, locks and holds the sample board's files while the program
// runs in this process. The file layer's seam stops the run at the exact
// moment a node acts (inside a listing's rewrite, in the middle of the
// download log), so nothing depends on timing.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/driver.h"
#include "platform/dos_files_posix.h"
#include "testkit/bbs_node.h"
#include "testkit/fakes.h"
#include "testkit/faulty_dos_files.h"
#include "testkit/walk_rig.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;
using platform::DosOperation;

constexpr const char* kConfig = "C:\\PCB\\MERIX.CFG";
constexpr const char* kNewEntry = "NEWUP.ZIP        1234  05-17-93  Uploaded while the run went on";

// The sample board in a temp directory, and one run of the program on it
// in this process.
class Board {
 public:
  explicit Board(const std::string& retryCount = "") {
    CopySample(dir.path());
    if (!retryCount.empty()) system.env["RETRY_COUNT"] = retryCount;
    system.env["MERIX_DRIVE_C"] = dir.str();
  }

  int Run() {
    int code = app::RunProgram({files(), clock, system, display}, {kConfig});
    output = display.LogText();
    return code;
  }
  FaultyDosFiles& files() { return *faulty_; }
  // What the end of the run's process does to the file services.
  void EndServices() {
    faulty_.reset();
    posix_.reset();
  }

  std::string Host(const std::string& relative) const { return dir.str() + "/" + relative; }

  TempDir dir;
  FakeSystem system;
  FakeClock clock;
  FakeDisplay display;
  std::string output;

 private:
  std::unique_ptr<platform::PosixDosFiles> posix_ = std::make_unique<platform::PosixDosFiles>(system);
  std::unique_ptr<FaultyDosFiles> faulty_ = std::make_unique<FaultyDosFiles>(*posix_);
};

// What a run on the sample board leaves when nobody else is about.
struct Reference {
  Reference() {
    Board board;
    EXPECT_EQ(board.Run(), 0) << board.output;
    for (const char* name : {"PCB/DIR/DIR1", "PCB/DIR/DIR2", "PCB/DIR/GAMES1", "PCB/DIR/UPLOAD",
                             "PCB/DIR/GUPLOAD", "PCB/MERIX.DAT", "PCB/MAIN/CALLER"}) {
      files[name] = board.dir.Read(name);
    }
    original = Board().dir.Read("PCB/DIR/DIR1");
  }
  std::map<std::string, std::string> files;
  std::string original;  // DIR1 before any run
};

const Reference& TheReference() {
  static const Reference reference;
  return reference;
}

void ExpectAsReference(const Board& board, const std::string& dir1) {
  for (const auto& [name, bytes] : TheReference().files) {
    EXPECT_EQ(board.dir.Read(name), name == "PCB/DIR/DIR1" ? dir1 : bytes) << name;
  }
  EXPECT_FALSE(board.dir.Exists("PCB/DIR/DIR1.$$$"));
}

TEST(LiveBbs, ASecondRunWhileOneIsInsideARewriteStopsAtOnceAndTouchesNothing) {
  Board board;
  RunResult second;
  board.files().BeforeOperation(DosOperation::kSync, [&] {
    second = RunMerix({kConfig}, {{"MERIX_DRIVE_C", board.dir.str()}});
  }, "DIR1.$$$");
  EXPECT_EQ(board.Run(), 0) << board.output;
  EXPECT_EQ(second.exitCode, 73) << second.output;
  EXPECT_TRUE(Contains(second.output, "Another MERIX run (PID " + std::to_string(::getpid()) +
                                          ") is working on this BBS: C:\\PCB\\MERIX.CFG\n"))
      << second.output;
  EXPECT_TRUE(Contains(second.output, "Program Ended abnormally... Error code 73 returned."));
  ExpectAsReference(board, TheReference().files.at("PCB/DIR/DIR1"));

  // The lock goes with the run: the next run goes ahead.
  board.EndServices();
  RunResult third = RunMerix({kConfig}, {{"MERIX_DRIVE_C", board.dir.str()}});
  EXPECT_EQ(third.exitCode, 0) << third.output;
}

TEST(LiveBbs, AnEntryANodeAppendsDuringTheRewriteIsNeverLost) {
  struct Case {
    const char* label;
    const char* command;       // how the node appends inside the rewrite
    const char* answerInside;  // what it is told then
  };
  const Case cases[] = {
      // A DOS write under the emulator is checked against the lock: it is
      // refused, and the node tries again once the run let go.
      {"node that honours locks", "append", "locked"},
      // A program that asks no lock gets its entry in; the listing is then
      // rewritten from what it holds now.
      {"program that asks no lock", "append-unlocked", "ok"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    BbsNode node;
    const std::string listing = board.Host("PCB/DIR/DIR1");
    std::string seen, answer;
    board.files().BeforeOperation(DosOperation::kSync, [&] {
      seen = node.Ask("seeslock " + listing);
      answer = node.Ask(std::string(c.command) + " " + listing + " " + kNewEntry);
    }, "DIR1.$$$");
    EXPECT_EQ(board.Run(), 0) << board.output;
    EXPECT_EQ(seen, "write");
    EXPECT_EQ(answer, c.answerInside);
    if (answer == "locked") EXPECT_EQ(node.Ask("append " + listing + " " + kNewEntry), "ok");
    ExpectAsReference(board, TheReference().files.at("PCB/DIR/DIR1") + kNewEntry + "\r\n");
  }
}

TEST(LiveBbs, AnEntryAppendedAtAnyMomentOfTheReplaceIsKept) {
  struct Moment {
    const char* label;
    DosOperation op;        // the step runs just before this call on DIR1
    int skip;        // after this many such calls
    bool heldOpen;   // the node opened the old listing then, and writes later
  };
  const Moment moments[] = {
      {"while the copy is synced", DosOperation::kSync, 0, false},
      {"between the identity check and the rename", DosOperation::kReplace, 0, false},
      // The node opens the old listing just before the rename and writes
      // into it right after, when the new listing has the name.
      {"right after the rename, into the old listing", DosOperation::kReplace, 0, true},
  };
  for (const char* baks : {"NO", "YES"}) {
    for (const Moment& m : moments) {
      SCOPED_TRACE(std::string(m.label) + ", BAKS " + baks);
      Board board;
      std::string config = board.dir.Read("PCB/MERIX.CFG");
      config.replace(config.find("BAKS YES"), 8, std::string("BAKS ") + baks);
      board.dir.Write("PCB/MERIX.CFG", config);
      BbsNode node;
      const std::string listing = board.Host("PCB/DIR/DIR1");
      std::string answer;
      if (m.heldOpen) {
        board.files().BeforeOperation(m.op, [&] { answer = node.Ask("open f " + listing + " w"); },
                                      "DIR1");
        // The next look at the old file's writers comes after the rename.
        board.files().BeforeOperation(DosOperation::kOpenElsewhere, [&] {
          answer += node.Ask("write f " + std::string(kNewEntry));
          answer += node.Ask("close f");
        }, "DIR1", 1);
      } else {
        board.files().BeforeOperation(m.op, [&] {
          answer = node.Ask("append-unlocked " + listing + " " + kNewEntry);
        }, "DIR1", m.skip);
      }
      EXPECT_EQ(board.Run(), 0) << board.output;
      EXPECT_EQ(answer, m.heldOpen ? "okokok" : "ok");
      ExpectAsReference(board, TheReference().files.at("PCB/DIR/DIR1") + kNewEntry + "\r\n");
    }
  }
}

// A node of the test's own that appends entries to the listing at path, one
// a millisecond, each with open, append (over a final Ctrl-Z), close,
// asking no lock, until it is told to stop; it then tells how many it wrote.
class AppendingNode {
 public:
  explicit AppendingNode(const std::string& path) {
    if (::pipe(stop_) != 0 || ::pipe(report_) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) Append(path);
  }
  // Stops the node; the number of entries it wrote, or -1 when it failed.
  int Stop() {
    if (pid_ <= 0) return -1;
    if (::write(stop_[1], "x", 1) != 1) return -1;
    int written = -1;
    if (::read(report_[0], &written, sizeof written) != sizeof written) written = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? written : -1;
  }

 private:
  [[noreturn]] void Append(const std::string& path) {
    int i = 0;
    struct pollfd told = {stop_[0], POLLIN, 0};
    while (::poll(&told, 1, 0) == 0) {
      char line[80];
      std::snprintf(line, sizeof line, "N%05d.ZIP         1  05-17-93  Appended by a busy node\r\n",
                    ++i);
      const int fd = ::open(path.c_str(), O_RDWR);
      if (fd < 0) ::_exit(1);
      off_t at = ::lseek(fd, 0, SEEK_END);
      char last = 0;
      if (at > 0 && ::pread(fd, &last, 1, at - 1) == 1 && last == '\x1A') --at;
      const auto size = static_cast<ssize_t>(std::strlen(line));
      if (::pwrite(fd, line, static_cast<std::size_t>(size), at) != size) ::_exit(1);
      ::close(fd);
      ::usleep(1000);
    }
    if (::write(report_[1], &i, sizeof i) != sizeof i) ::_exit(1);
    ::_exit(0);
  }

  pid_t pid_ = -1;
  int stop_[2] = {-1, -1};
  int report_[2] = {-1, -1};
};

TEST(LiveBbs, ANodeAppendingEveryMillisecondLosesNothingToBackToBackRuns) {
  constexpr int kRuns = 25;
  Board board;
  // Each run counts one more download (its log line goes before the log's
  // Ctrl-Z), so that each one rewrites DIR1.
  std::string log = board.dir.Read("PCB/MAIN/DOWNLOAD.TXT");
  log.erase(log.find_last_not_of('\x1A') + 1);
  const std::map<std::string, std::string> env = {{"MERIX_DRIVE_C", board.dir.str()},
                                                  {"RETRY_COUNT", "1"}};
  AppendingNode node(board.Host("PCB/DIR/DIR1"));
  std::set<int> codes;
  for (int run = 0; run < kRuns; ++run) {
    log += "(D),JOHN SMITH,05-17-1993,10:00,PKZ204G.EXE,Z,0,2400\r\n";
    board.dir.Write("PCB/MAIN/DOWNLOAD.TXT", log);
    codes.insert(RunMerix({kConfig, "/NEW"}, env).exitCode);
  }
  const int written = node.Stop();
  ASSERT_GT(written, 0) << "the node could not append";
  const RunResult last = RunMerix({kConfig, "/NEW"}, env);
  EXPECT_EQ(last.exitCode, 0) << last.output;
  EXPECT_TRUE(std::includes(std::set<int>{0, 75}.begin(), std::set<int>{0, 75}.end(),
                            codes.begin(), codes.end()));
  const std::string listing = board.dir.Read("PCB/DIR/DIR1");
  std::vector<int> seen(static_cast<std::size_t>(written) + 1, 0);
  for (std::size_t at = listing.find("\nN"); at != std::string::npos;
       at = listing.find("\nN", at + 1)) {
    const int n = std::atoi(listing.c_str() + at + 2);
    if (n >= 1 && n <= written) ++seen[static_cast<std::size_t>(n)];
  }
  int lost = 0, doubled = 0;
  for (int n = 1; n <= written; ++n) {
    lost += seen[static_cast<std::size_t>(n)] == 0;
    doubled += seen[static_cast<std::size_t>(n)] > 1;
  }
  EXPECT_EQ(lost, 0) << "of " << written << " entries, in " << kRuns << " runs";
  EXPECT_EQ(doubled, 0);
}

struct HoldCase {
  const char* label;
  const char* nodeOpen;
  const char* lock;   // "" holds the file open for writing only
  DosOperation retriedAt;    // the call of the run's second attempt
};
const HoldCase kHolds[] = {
    {"open-file-description write lock", "rw", "ofd-write", DosOperation::kOpen},
    {"classic write lock", "rw", "classic-write", DosOperation::kOpen},
    {"share lock on the far byte", "rw", "far", DosOperation::kOpen},
    {"classic read lock", "r", "classic-read", DosOperation::kLockForRewrite},
    {"flock", "r", "flock-sh", DosOperation::kLockForRewrite},
    {"open for writing", "w", "", DosOperation::kOpen},
    // A file server's read lease: the kernel tells it to give way when the
    // run wants to write; until it does, the rewrite waits.
    {"read lease", "r", "lease", DosOperation::kLockForRewrite},
};

// Sets up the node's hold; false when this host gives no leases.
bool Hold(BbsNode& node, const HoldCase& c, const std::string& path) {
  EXPECT_EQ(node.Ask("open f " + path + " " + c.nodeOpen), "ok");
  if (*c.lock == '\0') return true;
  const std::string answer = node.Ask(std::string("lock f ") + c.lock);
  if (std::string(c.lock) == "lease" && answer != "ok") return false;
  EXPECT_EQ(answer, "ok");
  return true;
}

TEST(LiveBbs, ANodeHoldingAListingBrieflyIsWaitedFor) {
  for (const HoldCase& c : kHolds) {
    SCOPED_TRACE(c.label);
    Board board("3");
    BbsNode node;
    if (!Hold(node, c, board.Host("PCB/DIR/DIR1"))) continue;
    // The node lets go after the run's first refusal.
    board.files().BeforeOperation(c.retriedAt, [&] { node.Ask("close f"); }, "DIR1", 1);
    EXPECT_EQ(board.Run(), 0) << board.output;
    EXPECT_TRUE(Contains(board.output, " DOS error [")) << board.output;
    EXPECT_TRUE(Contains(board.output, "Program Completed Normally"));
    ExpectAsReference(board, TheReference().files.at("PCB/DIR/DIR1"));
  }
}

TEST(LiveBbs, ANodeHoldingAListingPastTheRetriesLeavesItUnchangedAndTheRunSaysSo) {
  for (const HoldCase& c : kHolds) {
    SCOPED_TRACE(c.label);
    Board board("2");
    BbsNode node;
    if (!Hold(node, c, board.Host("PCB/DIR/DIR1"))) continue;
    const auto stamp = fs::last_write_time(board.dir.path() / "PCB/MERIX.CFG");
    EXPECT_EQ(board.Run(), 75) << board.output;
    EXPECT_EQ(board.dir.Read("PCB/DIR/DIR1"), TheReference().original);
    EXPECT_FALSE(board.dir.Exists("PCB/DIR/DIR1.$$$"));
    // The other listings are done; the end names the one left.
    EXPECT_EQ(board.dir.Read("PCB/DIR/GAMES1"), TheReference().files.at("PCB/DIR/GAMES1"));
    EXPECT_TRUE(Contains(board.output,
                         "Left unchanged, held by another process: C:\\PCB\\DIR\\DIR1\n"
                         "Program Completed, 1 DIR file(s) left unchanged\n"))
        << board.output;
    EXPECT_FALSE(Contains(board.output, "Program Completed Normally"));
    // Not the last complete run: the next one counts from the one before.
    EXPECT_EQ(fs::last_write_time(board.dir.path() / "PCB/MERIX.CFG"), stamp);
  }
}

TEST(LiveBbs, ACallANodeLogsDuringTheRunStaysInTheCallerLog) {
  // A node logs a call (over the log's final Ctrl-Z, as DOS programs
  // append) while the run is in its DIR phase, between the caller-log lines
  // the run wrote before it and its last ones.
  Board board;
  BbsNode node;
  std::string call = "12-21-92 (23:59) SUE WHITE (Mobile, AL) logged off";
  call.resize(62, ' ');
  std::string answer;
  board.files().BeforeOperation(DosOperation::kSync, [&] {
    answer = node.Ask("append-unlocked " + board.Host("PCB/MAIN/CALLER") + " " + call);
  }, "DIR1.$$$");
  EXPECT_EQ(board.Run(), 0) << board.output;
  EXPECT_EQ(answer, "ok");
  std::string expected = TheReference().files.at("PCB/MAIN/CALLER");
  // The run's lines up to its DIR phase, then the node's call, then the rest.
  const std::size_t beforeDirs = expected.find("\r\n", expected.find("Bulletin Updated.")) + 2;
  expected.insert(beforeDirs, call + "\r\n");
  EXPECT_EQ(board.dir.Read("PCB/MAIN/CALLER"), expected);
}

// Two runs on one board with two configuration files, or the one file by
// two paths: the second starts while the first is held at a chosen moment,
// and stops with 73 naming the first before it changes anything (not even
// the caller log). The first then ends as if it had been alone.
TEST(LiveBbs, ASecondRunOnTheBoardStopsWhateverConfigurationPathItIsGiven) {
  struct Case {
    const char* label;
    const char* config;  // the second run's
    DosOperation moment;
    const char* at;      // the file the first run is at then
  };
  const Case cases[] = {
      {"another configuration file, as the first reads the download log",
       "C:\\PCB\\MERIX2.CFG", DosOperation::kRead, "DOWNLOAD.TXT"},
      {"the same file spelt in small letters, as the first writes the bulletin",
       "c:\\pcb\\merix.cfg", DosOperation::kSync, "HOTFILES.$$$"},
      {"the same file through a linked directory, inside a listing's rewrite",
       "C:\\LINKED\\MERIX.CFG", DosOperation::kSync, "DIR1.$$$"},
  };
  Board alone;
  ASSERT_EQ(alone.Run(), 0) << alone.output;
  const std::string bulletin = alone.dir.Read("PCB/GEN/HOTFILES");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.dir.Write("PCB/MERIX2.CFG", board.dir.Read("PCB/MERIX.CFG"));
    fs::create_directory_symlink(board.dir.path() / "PCB", board.dir.path() / "LINKED");
    RunResult second;
    bool unchanged = false;
    board.files().BeforeOperation(c.moment, [&] {
      const Tree before = ReadTree(board.dir.path());
      second = RunMerix({c.config}, {{"MERIX_DRIVE_C", board.dir.str()}, {"RETRY_COUNT", "1"}});
      unchanged = ReadTree(board.dir.path()) == before;
    }, c.at);
    EXPECT_EQ(board.Run(), 0) << board.output;
    EXPECT_EQ(second.exitCode, 73) << second.output;
    EXPECT_TRUE(Contains(second.output, "Another MERIX run (PID " + std::to_string(::getpid()) +
                                            ") is working on this BBS: " + c.config + "\n"))
        << second.output;
    EXPECT_TRUE(unchanged) << "the second run changed the board";
    // Every listing, the work database, the bulletin and the caller log as
    // one run alone leaves them; the backup is the listing before the run.
    for (const auto& [name, bytes] : TheReference().files) {
      EXPECT_EQ(board.dir.Read(name), bytes) << name;
    }
    EXPECT_EQ(board.dir.Read("PCB/GEN/HOTFILES"), bulletin);
    EXPECT_EQ(board.dir.Read("PCB/DIR/DIR1.BAK"), TheReference().original);
    for (const auto& entry : fs::recursive_directory_iterator(board.dir.path())) {
      EXPECT_NE(entry.path().extension(), ".$$$") << entry.path();
    }
  }
}

// Anyone who can read the configuration file can lock it: no such lock
// stops the run or its last-run stamp.
TEST(LiveBbs, AReadersLockOnTheConfigurationFileDoesNotStopTheRun) {
  for (const char* kind : {"flock-ex", "classic-read", "ofd-read"}) {
    SCOPED_TRACE(kind);
    Board board("2");
    BbsNode reader;
    ASSERT_EQ(reader.Ask("open f " + board.Host("PCB/MERIX.CFG") + " r"), "ok");
    ASSERT_EQ(reader.Ask(std::string("lock f ") + kind), "ok");
    SetNoonDate(board.dir.path() / "PCB/MERIX.CFG", 1993, 5, 16);
    const auto before = fs::last_write_time(board.dir.path() / "PCB/MERIX.CFG");
    EXPECT_EQ(board.Run(), 0) << board.output;
    EXPECT_EQ(board.dir.Read("PCB/DIR/DIR1"), TheReference().files.at("PCB/DIR/DIR1"));
    EXPECT_NE(fs::last_write_time(board.dir.path() / "PCB/MERIX.CFG"), before) << "not stamped";
  }
}

// The built binary, run in a PID namespace of its own with a /proc of its
// own, so that it cannot see the processes of the test; its output goes to
// the file `output`. Its exit code, or -1 when this host gives no such
// namespace.
int RunInOwnPidNamespace(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const fs::path& output) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0) ::_exit(126);
    ::close_range(3, ~0U, 0);
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    std::vector<std::string> all = {"unshare", "--pid", "--fork", "--mount-proc", MERIX_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execvp("unshare", argv.data());
    ::_exit(126);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(LiveBbs, AWriterTheRunCannotSeeIsWaitedForAndLosesNothing) {
  Board board;
  TempDir work;
  const fs::path output = work.path() / "output";
  if (RunInOwnPidNamespace({"--version"}, {}, output) != 0) {
    GTEST_SKIP() << "no PID namespace of its own for the run on this host";
  }
  const std::map<std::string, std::string> env = {{"MERIX_DRIVE_C", board.dir.str()},
                                                  {"RETRY_COUNT", "1"}};
  const std::string listing = board.Host("PCB/DIR/DIR1");
  BbsNode node;
  ASSERT_EQ(node.Ask("open f " + listing + " w"), "ok");
  ASSERT_EQ(node.Ask("write f " + std::string(kNewEntry)), "ok");
  const std::string held = board.dir.Read("PCB/DIR/DIR1");
  // The lease tells that another open file exists; the run's /proc shows
  // no process that has it: the listing counts as held for writing.
  EXPECT_EQ(RunInOwnPidNamespace({kConfig}, env, output), 75) << ReadFileBytes(output);
  EXPECT_EQ(board.dir.Read("PCB/DIR/DIR1"), held);
  ASSERT_EQ(node.Ask("write f SECOND.ZIP        99  05-17-93  Written while the file was held"),
            "ok");
  ASSERT_EQ(node.Ask("close f"), "ok");
  EXPECT_EQ(RunInOwnPidNamespace({kConfig}, env, output), 0) << ReadFileBytes(output);
  const std::string after = board.dir.Read("PCB/DIR/DIR1");
  EXPECT_TRUE(Contains(after, std::string(kNewEntry) + "\r\nSECOND.ZIP")) << after;
  EXPECT_TRUE(Contains(after, "| Downloaded -> ")) << "the listing was annotated";
}

TEST(LiveBbs, ALinkedListingIsRewrittenInItsTargetAndStaysALink) {
  Board board;
  fs::create_directories(board.dir.path() / "LISTS");
  fs::rename(board.dir.path() / "PCB/DIR/DIR1", board.dir.path() / "LISTS/MAIN.TXT");
  fs::create_symlink("../../LISTS/MAIN.TXT", board.dir.path() / "PCB/DIR/DIR1");
  EXPECT_EQ(board.Run(), 0) << board.output;
  EXPECT_TRUE(fs::is_symlink(board.dir.path() / "PCB/DIR/DIR1"));
  EXPECT_EQ(board.dir.Read("LISTS/MAIN.TXT"), TheReference().files.at("PCB/DIR/DIR1"));
  EXPECT_FALSE(fs::is_symlink(board.dir.path() / "PCB/DIR/DIR1.BAK"));
  EXPECT_EQ(board.dir.Read("PCB/DIR/DIR1.BAK"), TheReference().original);
}

TEST(LiveBbs, AListingOrLogThatIsNoFileIsRefusedAtOnce) {
  struct Case {
    const char* label;
    const char* file;
    bool fifo;  // else a device like /dev/zero
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {"listing that is a pipe", "PCB/DIR/DIR1", true, 83, "Not a regular file: C:\\PCB\\DIR\\DIR1\n"},
      {"listing that is a device", "PCB/DIR/DIR1", false, 83,
       "Not a regular file: C:\\PCB\\DIR\\DIR1\n"},
      {"log that is a pipe", "PCB/MAIN/DOWNLOAD.TXT", true, 87,
       "Not a regular file: C:\\PCB\\MAIN\\DOWNLOAD.TXT\n"},
      {"log that is a device", "PCB/MAIN/DOWNLOAD.TXT", false, 87,
       "Not a regular file: C:\\PCB\\MAIN\\DOWNLOAD.TXT\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    fs::remove(board.dir.path() / c.file);
    if (c.fifo) {
      ASSERT_EQ(::mkfifo(board.Host(c.file).c_str(), 0644), 0);
    } else if (::mknod(board.Host(c.file).c_str(), S_IFCHR | 0644, makedev(1, 5)) != 0) {
      // Only root makes a device node of its own (one like /dev/zero, on
      // the board); others link to that one.
      fs::create_symlink("/dev/zero", board.dir.path() / c.file);
    }
    EXPECT_EQ(board.Run(), c.exitCode) << board.output;
    EXPECT_TRUE(Contains(board.output, c.message)) << board.output;
    EXPECT_FALSE(Contains(board.output, " DOS error [")) << "refused without retries";
    EXPECT_EQ(board.clock.sleptMs, 0) << "and without a pause";
  }
}

TEST(LiveBbs, LinesAppendedToTheLogDuringTheLogPhaseAreLeftForTheNextRun) {
  Board board;
  BbsNode node;
  const std::string log = board.Host("PCB/MAIN/DOWNLOAD.TXT");
  const std::string line = "(D),LATE CALLER,05-17-1993,14:29,PKZ204G.EXE,Z,0,2400";
  board.files().BeforeOperation(DosOperation::kRead, [&] {
    EXPECT_EQ(node.Ask("append-unlocked " + log + " " + line), "ok");
  }, "DOWNLOAD.TXT");
  EXPECT_EQ(board.Run(), 0) << board.output;
  EXPECT_TRUE(Contains(board.dir.Read("PCB/MAIN/DOWNLOAD.TXT"), line));
  // Counted as the log was measured: PKZ204G.EXE 9 times, as without the line.
  ExpectAsReference(board, TheReference().files.at("PCB/DIR/DIR1"));
}

}  // namespace
}  // namespace merix::testing

namespace merix::testing {
namespace {

TEST(LiveBbs, AWorkDatabaseOrBulletinANodeHoldsIsNotReplacedUnderIt) {
  struct Case {
    const char* open;
    const char* lock;
    int exitCode;  // 32: not replaced; 0: the node keeps the old file
  };
  // The same day's second run reads the work database and replaces the
  // bulletin.
  const Case cases[] = {{"rw", "ofd-write", 32}, {"r", "ofd-read", 0}, {"r", "flock-ex", 0}};
  for (const char* file : {"PCB/MERIX.DAT", "PCB/GEN/HOTFILES"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(file) + ", " + c.lock);
      Board board;
      board.dir.Write(file, "held by a node\r\n");
      BbsNode node;
      ASSERT_EQ(node.Ask("open f " + board.Host(file) + " " + c.open), "ok");
      ASSERT_EQ(node.Ask(std::string("lock f ") + c.lock), "ok");
      // A write lock stops the run with the sharing violation through the
      // run-time error report, and the file keeps what it held; a read lock
      // or an flock, which any reader can take, does not stop it.
      EXPECT_EQ(board.Run(), c.exitCode) << board.output;
      if (c.exitCode != 0) EXPECT_EQ(board.dir.Read(file), "held by a node\r\n");
    }
  }
}

}  // namespace
}  // namespace merix::testing
