// The name order of the download tree (InOrder sorts numbers made from the
// names, or picks the counted names out of those on disk sorted before)
// against the order CompareNames gives, on names chosen to tell a
// difference: prefixes, the lengths 8 and 12 where the numbers split, bytes
// at both ends of the range.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "counting/download_tree.h"
#include "run/run_context.h"
#include "run/work_database.h"
#include "testkit/counting_rig.h"

namespace merix::counting {
namespace {

// The tree's order of the names the log names: every name is on disk, all
// but every third named once by the log. The names on disk are put in
// order beside the counting (SortNames) or not at all.
std::vector<std::string> TreeOrder(const std::vector<std::string>& names, bool sortedBeside) {
  merix::testing::CountingRig rig;
  for (const std::string& name : names) rig.OnDisk(name);
  if (sortedBeside) {
    EXPECT_TRUE(rig.tree.TryPrepare(rig.ctx.diskFiles));
    rig.tree.SortNames();
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i % 3 != 2) rig.Line("D", names[i]);
  }
  return rig.Names();
}

std::vector<std::string> CompareNamesOrder(const std::vector<std::string>& all) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (i % 3 != 2) names.push_back(all[i]);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return run::CompareNames(a, b) < 0;
  });
  return names;
}

TEST(DownloadTreeOrder, NamesComeInTheOrderOfCompareNames) {
  struct Case {
    const char* label;
    std::vector<std::string> names;
  };
  std::vector<std::string> randomNames;
  {
    std::mt19937 random(1992);
    const std::string bytes = std::string("\x00\x01 .09AZaz\x7f\x80\xfe\xff", 14);
    std::set<std::string> seen;
    while (seen.size() < 3000) {
      const int length = std::uniform_int_distribution<int>(1, 12)(random);
      std::string name;
      for (int i = 0; i < length; ++i) {
        name += bytes[std::uniform_int_distribution<std::size_t>(0, bytes.size() - 1)(random)];
      }
      seen.insert(name);
    }
    randomNames.assign(seen.begin(), seen.end());
    std::shuffle(randomNames.begin(), randomNames.end(), random);
  }
  // Names told apart only by their last byte, that of the second number.
  std::vector<std::string> lastByte;
  for (char c : std::string("9514826307")) lastByte.push_back(std::string("ELEVENBYTES") + c);
  const Case cases[] = {
      {"a name before its longer forms", {"A.ZIP", "A", "A.", "A.Z", "AB", "A.ZIPX"}},
      {"bytes compare unsigned, case counts",
       {"\xff.ZIP", "a.zip", "A.ZIP", "\x80", "~", "1.ZIP", "-", "_"}},
      {"a zero byte against the end of a shorter name",
       {std::string("AB\0", 3), "AB", std::string("AB\0\0", 4), std::string("AB\0C", 4), "AB\x01"}},
      {"lengths around 8 and 12",
       {"ZZZZZZZZZZZZ", "ZZZZZZZZZZZ", "ZZZZZZZZ", "ZZZZZZZ", "ZZZZZZZZ.", "ZZZZZZZZZZZY",
        "ZZZZZZZY", "ZZZZZZZZZ"}},
      {"twelve bytes apart only in the last", lastByte},
      {"many names of every length and byte", randomNames},
  };
  for (const Case& c : cases) {
    for (const bool sortedBeside : {false, true}) {
      EXPECT_EQ(TreeOrder(c.names, sortedBeside), CompareNamesOrder(c.names))
          << c.label << (sortedBeside ? ", names on disk sorted beside the counting" : "");
    }
  }
}

}  // namespace
}  // namespace merix::counting
