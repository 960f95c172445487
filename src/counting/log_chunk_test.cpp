#include "counting/log_chunk.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/line_reader.h"
#include "support/text_file.h"
#include "run/run_context.h"
#include "support/name_index.h"
#include "testkit/counting_rig.h"
#include "testkit/file_rig.h"

namespace merix::counting {
namespace {

// A tree with names on disk, for totals put into its nodes.
struct RunRigForTotals : testing::CountingRig {
  RunRigForTotals() {
    OnDisk("A.ZIP", "92/12/01");
    OnDisk("B.ZIP", "92/12/02");
    EXPECT_TRUE(tree.TryPrepare(ctx.diskFiles));
  }
  std::uint32_t Slot(const char* name) const {
    return tree.SlotOf(support::NameIndex::KeyOf(name));
  }
};

// Bytes the line rules care about, and ordinary ones; now and then a run
// long enough to pass the 80 characters a line keeps.
std::string RandomBytes(std::mt19937& random, std::size_t size, bool withLf) {
  static const std::string kBytes = "AB,,(D)\r\r\n\n\x1A z";
  std::string bytes;
  while (bytes.size() < size) {
    if (random() % 20 == 0) {
      bytes += std::string(60 + random() % 60, 'x');
      continue;
    }
    char c = kBytes[random() % kBytes.size()];
    if (!withLf && c == '\n') c = 'n';
    bytes += c;
  }
  return bytes;
}

struct Taken {
  std::vector<std::string> lines;
  bool endsLog = false;  // stopped at a Ctrl-Z at the start of a line
};

// The lines as TakeLogLine takes them, up to a Ctrl-Z at the start of one.
Taken Take(const std::string& bytes) {
  Taken taken;
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    if (*p == '\x1A') {
      taken.endsLog = true;
      break;
    }
    char line[80];
    const std::size_t n = TakeLogLine(p, end, line);
    taken.lines.emplace_back(line, n);
  }
  return taken;
}

class LogLines : public ::testing::Test, protected testing::FileRig {
 protected:
  LogLines() : FileRig(1) {}

  // The lines the text-file reader gives, as a reading loop asks for them.
  std::vector<std::string> ReaderLines(const std::string& bytes) {
    support::TextFile file;
    file.AssignResilient(files, dir.Write("log.txt", bytes).string());
    file.SetBuffer(64);
    EXPECT_EQ(file.OpenForInput(), 0);
    std::vector<std::string> lines;
    while (!file.Eof()) {
      char line[80];
      lines.emplace_back(line, support::ReadTextLineInto(file, line, sizeof line));
    }
    file.Close();
    return lines;
  }
};

TEST_F(LogLines, TakenAsTheTextFileReaderGivesThem) {
  std::mt19937 random(20261225);
  for (int round = 0; round < 300; ++round) {
    const std::string bytes = RandomBytes(random, random() % 400, true);
    ASSERT_EQ(Take(bytes).lines, ReaderLines(bytes)) << "round " << round;
  }
}

TEST(CompleteLinesIn, CutAndTail) {
  struct Case {
    const char* label;
    std::string text;
    std::size_t cut;
    std::string tail;
  };
  const Case cases[] = {
      {"nothing", "", 0, ""},
      {"a line still open", "abc", 0, "abc"},
      {"only CRs: a line begun with nothing kept", "\r\r", 0, "\r"},
      {"CRs dropped from what is kept", "a\rb", 0, "ab"},
      {"a Ctrl-Z ends a line", "abc\x1A" "de", 4, "de"},
      {"then one at a line's start ends the log", "abc\x1A\x1A" "de", 4, "\x1A"},
      {"81 characters: 80 kept, one lost", std::string(81, 'x') + "yz", 81, "yz"},
      {"80 kept and a CR: the line is still open", std::string(80, 'x') + "\r", 0, std::string(80, 'x')},
  };
  for (const Case& c : cases) {
    std::string tail = "left over";
    EXPECT_EQ(CompleteLinesIn(c.text, tail), c.cut) << c.label;
    EXPECT_EQ(tail, c.tail) << c.label;
  }
}

TEST(CompleteLinesIn, WhatItCutsAndCarriesReadsAsTheWhole) {
  // A stretch without LF cut where CompleteLinesIn says, its tail put in
  // front of the rest: the same lines as the stretch read at once.
  std::mt19937 random(1992);
  for (int round = 0; round < 500; ++round) {
    const std::string bytes = RandomBytes(random, 1 + random() % 500, false);
    const std::size_t split = random() % (bytes.size() + 1);
    std::string tail;
    const std::size_t cut = CompleteLinesIn(std::string_view(bytes).substr(0, split), tail);
    ASSERT_LE(cut, split);
    ASSERT_LE(tail.size(), 80u) << "the carry stays small";
    const Taken head = Take(bytes.substr(0, cut));
    std::vector<std::string> lines = head.lines;
    if (!head.endsLog) {
      const Taken rest = Take(tail + bytes.substr(split));
      lines.insert(lines.end(), rest.lines.begin(), rest.lines.end());
    }
    ASSERT_EQ(lines, Take(bytes).lines) << "round " << round << ", split " << split;
  }
}

TEST(ChunkTotals, SumsDownloadsAndKeepsTheLatestChunksDate) {
  ChunkTotals totals(130);
  EXPECT_FALSE(totals.Counted(129));
  totals.MarkCounted(129);
  totals.MarkCounted(3);
  EXPECT_TRUE(totals.Counted(129));
  EXPECT_FALSE(totals.Counted(128));
  EXPECT_FALSE(totals.Counted(65));

  // Chunks are added in whatever order their threads finish.
  RunRigForTotals rig;
  const std::uint32_t a = rig.Slot("A.ZIP"), b = rig.Slot("B.ZIP");
  ChunkTotals forTree(rig.tree.SlotCount());
  forTree.Add(a, 4, 6, "12-04-1992");
  forTree.Add(a, 1, 1, "12-01-1992");
  forTree.Add(b, 0, 70000, "01-01-1993");
  rig.tree.AddFirst(a, {}, "10:00", 0);
  rig.tree.AddFirst(b, {}, "11:00", 0);
  forTree.ApplyTo(rig.tree);
  const DownloadNode* nodeA = rig.tree.Find("A.ZIP");
  const DownloadNode* nodeB = rig.tree.Find("B.ZIP");
  ASSERT_NE(nodeA, nullptr);
  ASSERT_NE(nodeB, nullptr);
  EXPECT_EQ(nodeA->count, 7);
  EXPECT_EQ(nodeA->dlDate.view(), "12-04-1992");
  EXPECT_EQ(nodeA->dlTime.view(), "10:00");
  EXPECT_EQ(nodeB->count, 65535) << "the count stops at its cap";
}

}  // namespace
}  // namespace merix::counting
