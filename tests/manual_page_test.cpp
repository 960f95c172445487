// The manual page (doc/merix.1) says what --help says: every option, switch,
// environment variable and exit code that --help lists is in the page.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "testkit/fakes.h"

namespace merix::testing {
namespace {

// The page's text with the roff escapes of "-" and "\" undone.
std::string ManualPageText() {
  std::string page = ReadFileBytes(std::string(MERIX_SOURCE_DIR) + "/doc/merix.1");
  std::string text;
  for (std::size_t i = 0; i < page.size(); ++i) {
    if (page[i] == '\\' && i + 1 < page.size() && (page[i + 1] == '-' || page[i + 1] == 'e')) {
      text += page[i + 1] == '-' ? '-' : '\\';
      ++i;
    } else {
      text += page[i];
    }
  }
  return text;
}

// The words of --help that name something: options, switches, environment
// variables (the first word of an indented line in its section) and exit codes.
std::set<std::string> NamedInHelp(const std::string& help) {
  std::set<std::string> names;
  const std::regex word(R"((^|[\s\[|(])(--[a-z][a-z-]*|-[a-z]|/[A-Z]+)\b)");
  for (std::sregex_iterator it(help.begin(), help.end(), word), end; it != end; ++it)
    names.insert((*it)[2]);
  std::string section;
  std::size_t start = 0;
  while (start < help.size()) {
    std::size_t stop = help.find('\n', start);
    if (stop == std::string::npos) stop = help.size();
    const std::string line = help.substr(start, stop - start);
    start = stop + 1;
    if (!line.empty() && line[0] != ' ') section = line;
    std::smatch m;
    if (section == "Environment:" && std::regex_search(line, m, std::regex(R"(^  ([A-Z_]+X?) )")))
      names.insert(m[1]);
    if (section == "Exit codes:") {
      const std::regex code(R"((^\s+|\s{3,})(\d+)\s{2,})");
      for (std::sregex_iterator it(line.begin(), line.end(), code), end; it != end; ++it)
        names.insert((*it)[2]);
    }
  }
  return names;
}

TEST(ManualPage, NamesEverythingHelpNames) {
  RunResult help = RunMerix({"--help"});
  ASSERT_EQ(help.exitCode, 0);
  const std::set<std::string> names = NamedInHelp(help.output);
  // The reading of --help itself finds what it must.
  for (const char* known : {"--show", "--help", "/CLEAR", "MERIX_DRIVE_X", "NO_COLOR", "99", "86"})
    ASSERT_TRUE(names.count(known)) << known << " not found in --help";
  const std::string page = ManualPageText();
  for (const std::string& name : names) {
    const bool number = std::isdigit(static_cast<unsigned char>(name[0])) != 0;
    const std::string wanted = number ? ".B " + name + "\n" : name;
    EXPECT_NE(page.find(wanted), std::string::npos) << name << " is in --help but not in doc/merix.1";
  }
}

}  // namespace
}  // namespace merix::testing
