// Memory grows with an entry's bytes, not with its number of lines: a DIR
// entry of a million empty lines, end to end, against the same board with
// an entry of one empty line.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "testkit/fakes.h"
#include "testkit/walk_rig.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

constexpr char kContinuation[] = "                               | The standard archiver for DOS.\r\n";

// The sample board with emptyLines empty lines in the entry of PKZ204G.EXE
// (a downloaded file, so the entry is rewritten with its count line).
BoardRun RunWithEmptyLines(const fs::path& board, std::size_t emptyLines) {
  CopySampleBoard(board, "NO");
  const fs::path dir1 = board / "PCB" / "DIR" / "DIR1";
  std::string bytes = ReadFileBytes(dir1);
  const std::size_t at = bytes.find(kContinuation);
  if (at == std::string::npos) throw std::runtime_error("the sample's entry is not there");
  std::string lines;
  for (std::size_t i = 0; i < emptyLines; ++i) lines += "\r\n";
  bytes.insert(at + sizeof kContinuation - 1, lines);
  WriteFileBytes(dir1, bytes);
  return RunBoard(board);
}

// How many times the entry's size the run may grow by. The sanitizer's
// allocator keeps room around and behind every block for its checks (an
// entry of a million empty lines, 1953 KiB, grew the run by about 5300 KiB
// there, by about 1200 KiB in the plain build; a string per line, as
// before, by 32,600 KiB).
#if defined(__SANITIZE_ADDRESS__)
constexpr long kBoundFactor = 4;
#else
constexpr long kBoundFactor = 2;
#endif

TEST(EntryMemory, AMillionEmptyLinesCostAboutTheirBytes) {
  constexpr std::size_t kLines = 1000000;
  constexpr long kEntryKiB = static_cast<long>(2 * kLines / 1024);
  TempDir dir;
  const BoardRun small = RunWithEmptyLines(dir.path() / "small", 1);
  const BoardRun large = RunWithEmptyLines(dir.path() / "large", kLines);
  ASSERT_EQ(small.exitCode, 0) << small.output;
  ASSERT_EQ(large.exitCode, 0) << large.output;

  const std::string dir1 = ReadFileBytes(dir.path() / "large" / "PCB" / "DIR" / "DIR1");
  std::string expected = kContinuation;
  for (std::size_t i = 0; i < kLines; ++i) expected += "\r\n";
  EXPECT_NE(dir1.find(expected + "                               | Downloaded -> "), std::string::npos)
      << "the entry lost a line, or its count line is not after them";

  const long growthKiB = large.peakKiB - small.peakKiB;
  std::cout << "[ figures ] peak " << small.peakKiB << " KiB with one empty line, "
            << large.peakKiB << " KiB with " << kLines << " (" << kEntryKiB << " KiB of entry)\n";
  EXPECT_LT(growthKiB, kBoundFactor * kEntryKiB);
}

}  // namespace
}  // namespace merix::testing
