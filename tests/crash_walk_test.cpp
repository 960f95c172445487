// The crash walk: the sample board is run once per file operation of a
// complete run, and killed with SIGKILL right after that operation. Each
// kill must leave every file with a complete generation of its contents
// (listings, work database and bulletin old or new byte for byte, backups
// complete, the caller log whole lines), and the next run must end normally
// with the files of a run that was never killed. The power-cut form also
// throws away, at the kill, whatever was written and not yet synced.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "testkit/fakes.h"
#include "testkit/walk_rig.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

struct Reference {
  Tree before;
  Tree complete;
  std::vector<std::string> trace;
};

// A board prepared by make(dir), its files, and the files and operations of
// a complete run on it.
Reference Measure(const std::function<void(const fs::path&)>& make) {
  TempDir dir;
  const fs::path board = dir.path() / "bbs";
  make(board);
  Reference ref;
  ref.before = ReadTree(board);
  ref.trace = TraceOps(board);
  ref.complete = ReadTree(board);
  return ref;
}

bool Traced(const Reference& ref, const std::string& kind, const std::string& pathEnd) {
  for (const std::string& line : ref.trace) {
    std::size_t space = line.find(' ');
    if (line.compare(space + 1, kind.size() + 1, kind + " ") == 0 &&
        line.size() >= pathEnd.size() &&
        line.compare(line.size() - pathEnd.size(), pathEnd.size(), pathEnd) == 0) {
      return true;
    }
  }
  return false;
}

// Kills a run of a fresh board after operation n, checks what it left, runs
// it again and checks the settled files. Returns what was wrong.
std::string KillAndRecover(const std::function<void(const fs::path&)>& make, const Reference& ref,
                           long n, const OpsSettings& extra) {
  TempDir dir;
  const fs::path board = dir.path() / "bbs";
  make(board);
  OpsSettings ops = extra;
  ops["KILL_AT"] = std::to_string(n);
  const std::string at = "kill after " + ref.trace[static_cast<std::size_t>(n - 1)] + ": ";
  BoardRun killed = RunBoard(board, ops);
  if (killed.signal != SIGKILL) {
    return at + "not killed (exit " + std::to_string(killed.exitCode) + ", signal " +
           std::to_string(killed.signal) + ")";
  }
  if (std::string f = CheckGenerations(ref.before, ref.complete, ReadTree(board), false); !f.empty()) {
    return at + f;
  }
  BoardRun next = RunBoard(board);
  if (next.Killed() || next.exitCode != 0) {
    return at + "the next run ended with " + std::to_string(next.exitCode) + ": " + next.output;
  }
  if (std::string f = CheckGenerations(ref.before, ref.complete, ReadTree(board), true); !f.empty()) {
    return at + "after the next run: " + f;
  }
  return "";
}

std::string Join(const std::vector<std::string>& faults) {
  std::string text;
  for (const auto& f : faults) text += f + "\n";
  return text;
}

struct WalkCase {
  const char* label;
  const char* baks;
  bool powerCut;
};

class CrashWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(CrashWalk, EveryOperationOfARunSurvivesAKill) {
  const WalkCase& c = GetParam();
  auto make = [&](const fs::path& board) { CopySampleBoard(board, c.baks); };
  const Reference ref = Measure(make);
  // The walk covers both long phases and the replacement of a listing.
  ASSERT_TRUE(Traced(ref, "open", "MAIN/DOWNLOAD.TXT"));
  ASSERT_TRUE(Traced(ref, "rename", "PCB/MERIX.DAT"));
  ASSERT_TRUE(Traced(ref, "rename", "DIR/DIR1"));
  ASSERT_EQ(Traced(ref, "link", "DIR/DIR1.BAK"), std::string(c.baks) == "YES");

  OpsSettings extra;
  if (c.powerCut) extra["POWER_CUT"] = "1";
  const int count = static_cast<int>(ref.trace.size());
  std::vector<std::string> faults = ForEachInParallel(
      count, [&](int i) { return KillAndRecover(make, ref, i + 1, extra); });
  EXPECT_TRUE(faults.empty()) << Join(faults);
  std::cout << "[ figures ] crash walk " << c.label << ": " << count << " kills, "
            << count - static_cast<int>(faults.size()) << " survived\n";
}

INSTANTIATE_TEST_SUITE_P(
    SampleBoard, CrashWalk,
    ::testing::Values(WalkCase{"BaksNo", "NO", false}, WalkCase{"BaksYes", "YES", false},
                      WalkCase{"BaksNoPowerCut", "NO", true},
                      WalkCase{"BaksYesPowerCut", "YES", true}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.label); });

// Without its syncs the program would lose listings at a power cut: the
// walk must see that, or it proves nothing about the syncs it has.
TEST(CrashWalkControl, APowerCutWalkNoticesSyncsThatKeepNothing) {
  auto make = [](const fs::path& board) { CopySampleBoard(board, "YES"); };
  const Reference ref = Measure(make);
  const int count = static_cast<int>(ref.trace.size());
  std::vector<std::string> faults = ForEachInParallel(count, [&](int i) {
    return KillAndRecover(make, ref, i + 1, {{"POWER_CUT", "1"}, {"SYNC_LIES", "1"}});
  });
  ASSERT_FALSE(faults.empty());
  EXPECT_NE(Join(faults).find("DIR/DIR1: "), std::string::npos) << Join(faults);
}

// A longer run: the sample board with a log of many thousand lines and a
// DIR file of a few thousand entries, killed at random operations.
void MakeLongBoard(const fs::path& board) {
  CopySampleBoard(board, "YES");
  const char* onDisk[] = {"PKZ204G.EXE", "ARJ230.EXE", "LHA213.EXE", "TELIX322.ZIP",
                          "QMODEM45.ZIP", "CHESS.ZIP", "TETRIS.ZIP"};
  std::vector<std::string> log;
  for (int i = 0; i < 20000; ++i) {
    std::string file = i % 3 == 0 ? "GONE" + std::to_string(i % 997) + ".ZIP" : onDisk[i % 7];
    log.push_back(DownloadLine(i, file));
  }
  WriteFileBytes(board / "PCB" / "MAIN" / "DOWNLOAD.TXT", CrLf(log));
  // Forty more DIR files in the main conference, each a longer copy of DIR2.
  AddMainListings(board, 40, EndMark::kKept, [](int d) {
    std::vector<std::string> entries;
    for (int i = 0; i < 100 * d; ++i) {
      std::string file = "OLD" + std::to_string(i) + ".ZIP";
      file.resize(12, ' ');
      entries.push_back(file + "    12345  01-02-91  An old file " + std::to_string(i));
      if (i % 4 == 0) entries.push_back(std::string(31, ' ') + "| with a second line");
    }
    return entries;
  });
}

TEST(CrashWalkLongRun, KillsAtRandomOperationsLeaveCompleteGenerations) {
  const Reference ref = Measure(MakeLongBoard);
  const int count = static_cast<int>(ref.trace.size());
  std::random_device device;
  const unsigned seed = device();
  std::mt19937 random(seed);
  std::uniform_int_distribution<long> pick(1, count);
  std::vector<long> moments;
  for (int i = 0; i < 16; ++i) moments.push_back(pick(random));
  std::vector<std::string> faults = ForEachInParallel(static_cast<int>(moments.size()), [&](int i) {
    return KillAndRecover(MakeLongBoard, ref, moments[static_cast<std::size_t>(i)],
                          {{"POWER_CUT", i % 2 == 0 ? "1" : "0"}});
  });
  EXPECT_TRUE(faults.empty()) << "seed " << seed << "\n" << Join(faults);
  std::cout << "[ figures ] crash walk long run: " << moments.size() << " kills among " << count
            << " operations, " << moments.size() - faults.size() << " survived\n";
}

}  // namespace
}  // namespace merix::testing
