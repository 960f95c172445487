#include "support/line_diff.h"

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace merix::support {
namespace {

std::vector<std::string_view> Chars(const std::string& text) {
  std::vector<std::string_view> lines;
  for (std::size_t i = 0; i < text.size(); ++i) lines.push_back(std::string_view(text).substr(i, 1));
  return lines;
}

std::size_t LongestCommon(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    }
  }
  return t[a.size()][b.size()];
}

// The script is checked, not restated: it must walk both texts in order,
// keep only equal lines, and keep as many as the longest common
// subsequence (so it is a shortest one).
void ExpectShortestScript(const std::string& a, const std::string& b) {
  SCOPED_TRACE("\"" + a + "\" -> \"" + b + "\"");
  const std::vector<Edit> edits = DiffLines(Chars(a), Chars(b));
  std::size_t x = 0, y = 0, kept = 0;
  for (const Edit& e : edits) {
    switch (e.kind) {
      case EditKind::kKeep:
        ASSERT_EQ(e.before, x);
        ASSERT_EQ(e.after, y);
        ASSERT_EQ(a[x], b[y]);
        ++x, ++y, ++kept;
        break;
      case EditKind::kDelete:
        ASSERT_EQ(e.before, x);
        ++x;
        break;
      case EditKind::kInsert:
        ASSERT_EQ(e.after, y);
        ++y;
        break;
    }
  }
  EXPECT_EQ(x, a.size());
  EXPECT_EQ(y, b.size());
  EXPECT_EQ(kept, LongestCommon(a, b));
}

TEST(LineDiff, ScriptIsAShortestOne) {
  const char* pairs[][2] = {
      {"", ""}, {"", "abc"}, {"abc", ""}, {"abc", "abc"}, {"abcabba", "cbabac"},
      {"a", "b"}, {"ab", "ba"}, {"xaaaay", "aaaa"}, {"abcd", "acbd"},
  };
  for (const auto& p : pairs) ExpectShortestScript(p[0], p[1]);
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    auto text = [&] {
      std::string s(random() % 14, ' ');
      for (char& c : s) c = static_cast<char>('a' + random() % 3);
      return s;
    };
    ExpectShortestScript(text(), text());
  }
}

TEST(LineDiff, LinesKeepTheirEnds) {
  EXPECT_EQ(SplitLines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a\r\n", "b\n", "\n", "c"}));
  EXPECT_TRUE(SplitLines("").empty());
  // A last line without its end differs from the same line with one.
  EXPECT_EQ(CountChanges(DiffLines(SplitLines("a\nb"), SplitLines("a\nb\n"))).inserted, 1u);
}

TEST(LineDiff, HunksCarryContextAndMergeWhenClose) {
  // 20 lines; line 3 changed, line 10 deleted, line 19 and an added line.
  std::string before, after;
  for (int i = 1; i <= 20; ++i) before += std::to_string(i) + "\n";
  for (int i = 1; i <= 20; ++i) {
    if (i == 10) continue;
    after += (i == 3 ? "three" : std::to_string(i)) + "\n";
    if (i == 19) after += "new\n";
  }
  const auto a = SplitLines(before), b = SplitLines(after);
  struct Case {
    std::size_t context;
    std::vector<std::vector<std::size_t>> hunks;  // before start, count, after start, count
  } cases[] = {
      {3, {{1, 13, 1, 12}, {17, 4, 16, 5}}},
      {0, {{3, 1, 3, 1}, {10, 1, 9, 0}, {19, 0, 19, 1}}},
      {10, {{1, 20, 1, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("context " + std::to_string(c.context));
    std::vector<std::vector<std::size_t>> got;
    for (const Hunk& h : GroupHunks(DiffLines(a, b), c.context)) {
      got.push_back({h.beforeStart, h.beforeCount, h.afterStart, h.afterCount});
    }
    EXPECT_EQ(got, c.hunks);
  }
  EXPECT_TRUE(GroupHunks(DiffLines(a, a), 3).empty());
  // An insertion into an empty text starts at line 0 of the old side.
  const Hunk created = GroupHunks(DiffLines({}, SplitLines("x\ny\n")), 3).at(0);
  EXPECT_EQ(created.beforeStart, 0u);
  EXPECT_EQ(created.beforeCount, 0u);
  EXPECT_EQ(created.afterStart, 1u);
  EXPECT_EQ(created.afterCount, 2u);
}

}  // namespace
}  // namespace merix::support
