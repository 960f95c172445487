// The fault walk: the sample board is run once per file operation of a
// complete run, with that one operation failing (access denied, a full
// disk, an I/O error; the last also on every read). A run that meets the failure must end with an error
// code and the program's message for it, never as a success, and leave
// every file with a complete generation of its contents; a run that carries
// on must end with exactly the files of a run without the fault. Either
// way the next run ends normally with those files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <cerrno>
#include <filesystem>
#include <iostream>
#include <regex>
#include <string>

#include "testkit/fakes.h"
#include "testkit/walk_rig.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

struct FaultCase {
  const char* label;
  const char* baks;
  int error;
  bool reads = false;  // the reads are walked too
  bool seeks = false;  // and the seeks
};

class FaultWalk : public ::testing::TestWithParam<FaultCase> {};

std::string Upper(std::string text) {
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

// Whether the end of a run's output (its last lines: the report, the
// message and the end line) names the file of the failed operation, an
// "N KIND PATH" line of the trace (by its last component, as DOS paths
// show it in capitals).
bool NamesTheFile(const std::string& output, const std::string& traced) {
  const std::string path = traced.substr(traced.find(' ', traced.find(' ') + 1) + 1);
  const std::string name = Upper(path.substr(path.rfind('/') + 1));
  std::size_t start = output.size();
  for (int lines = 0; lines < 7 && start > 0; ++lines) {
    start = output.rfind('\n', start - 1);
    if (start == std::string::npos) start = 0;
  }
  if (Upper(output.substr(start)).find(name) == std::string::npos) return false;
  // The last retry report, when there is one, is the failure's own.
  const std::size_t report = output.rfind(" DOS error [");
  if (report == std::string::npos) return true;
  const std::string line = output.substr(report, output.find('\n', report) - report);
  return Upper(line).find("[" + name + "]") != std::string::npos ||
         Upper(line).find("\\" + name + "]") != std::string::npos;
}

bool HasTempFile(const Tree& tree) {
  for (const auto& [path, bytes] : tree) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".$$$") == 0) return true;
  }
  return false;
}

TEST_P(FaultWalk, EveryOperationThatFailsEndsTheRunWithItsCodeOrChangesNothing) {
  const FaultCase& c = GetParam();
  // One attempt per open: the fault reaches the program's own handling.
  const std::map<std::string, std::string> env = {{"RETRY_COUNT", "1"}};
  TempDir refDir;
  const fs::path refBoard = refDir.path() / "bbs";
  CopySampleBoard(refBoard, c.baks);
  const Tree before = ReadTree(refBoard);
  OpsSettings counting;
  if (c.reads) counting["READS"] = "1";
  if (c.seeks) counting["SEEKS"] = "1";
  const std::vector<std::string> trace = TraceOps(refBoard, counting);
  const Tree complete = ReadTree(refBoard);
  ASSERT_GT(trace.size(), 50u);

  std::mutex absorbedMutex;
  std::vector<std::string> absorbed;
  const int count = static_cast<int>(trace.size());
  std::vector<std::string> faults = ForEachInParallel(count, [&](int i) -> std::string {
    TempDir dir;
    const fs::path board = dir.path() / "bbs";
    CopySampleBoard(board, c.baks);
    const std::string at = std::string(c.label) + " at " + trace[static_cast<std::size_t>(i)] + ": ";
    OpsSettings ops = counting;
    ops["FAIL_AT"] = std::to_string(i + 1);
    ops["FAIL_ERRNO"] = std::to_string(c.error);
    BoardRun run = RunBoard(board, ops, {}, env);
    if (run.Killed()) return at + "ended by signal " + std::to_string(run.signal) + "\n" + run.output;
    const Tree now = ReadTree(board);
    if (run.exitCode == 0) {
      // Carried on: only right when nothing came of the failure.
      if (std::string f = CheckGenerations(before, complete, now, true); !f.empty()) {
        return at + "ended normally, but " + f;
      }
      std::lock_guard<std::mutex> lock(absorbedMutex);
      absorbed.push_back(trace[static_cast<std::size_t>(i)]);
    } else {
      // The closing line of an abnormal end, or the run-time error report;
      // the exit status holds the code modulo 256.
      static const std::regex closing("Program Ended abnormally\\.\\.\\. Error code ([0-9]+) returned\\.");
      static const std::regex report("Runtime error +([0-9]+) at location ");
      std::smatch m;
      const bool ended = std::regex_search(run.output, m, closing) && std::stoi(m[1]) % 256 == run.exitCode;
      const bool reported = std::regex_search(run.output, m, report) &&
                            std::stoi(m[1]) % 256 == run.exitCode;
      // A listing that cannot be replaced (read-only) or an HTML page that
      // cannot be written: the run goes through, names it and ends so.
      const bool partial = (run.exitCode == 75 || run.exitCode == 92) &&
                           run.output.find("\nProgram Completed, ") != std::string::npos;
      if (!ended && !reported && !partial) return at + "no message for its exit code:\n" + run.output;
      if (!NamesTheFile(run.output, trace[static_cast<std::size_t>(i)])) {
        return at + "the end of the run does not name the file:\n" + run.output;
      }
      if (std::string f = CheckGenerations(before, complete, now, false); !f.empty()) return at + f;
      if (HasTempFile(now)) return at + "a temp file was left behind";
    }
    BoardRun next = RunBoard(board, {}, {}, env);
    if (next.Killed() || next.exitCode != 0) {
      return at + "the next run ended with " + std::to_string(next.exitCode) + ":\n" + next.output;
    }
    if (std::string f = CheckGenerations(before, complete, ReadTree(board), true); !f.empty()) {
      return at + "after the next run: " + f;
    }
    return "";
  });
  std::string all;
  for (const auto& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << all;
  std::cout << "[ figures ] fault walk " << c.label << ": " << count << " faults injected, "
            << count - static_cast<int>(faults.size()) << " held, " << absorbed.size()
            << " of them without effect on the files:";
  std::sort(absorbed.begin(), absorbed.end());
  for (const auto& a : absorbed) std::cout << " [" << a.substr(0, a.find(' ', a.find(' ') + 1)) << "]";
  std::cout << "\n";
}

INSTANTIATE_TEST_SUITE_P(
    SampleBoard, FaultWalk,
    ::testing::Values(FaultCase{"DeniedBaksNo", "NO", EACCES},
                      FaultCase{"DeniedBaksYes", "YES", EACCES},
                      FaultCase{"DiskFullBaksNo", "NO", ENOSPC},
                      FaultCase{"DiskFullBaksYes", "YES", ENOSPC},
                      FaultCase{"IoErrorBaksNo", "NO", EIO},
                      FaultCase{"IoErrorBaksYes", "YES", EIO},
                      FaultCase{"IoErrorWithReadsBaksYes", "YES", EIO, true},
                      FaultCase{"IoErrorWithSeeksBaksNo", "NO", EIO, false, true},
                      FaultCase{"IoErrorWithSeeksBaksYes", "YES", EIO, false, true}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace merix::testing
