// End-to-end runs of the tools that stand in the place of the configuration
// file: --show, --html and --show-db, their files and their command lines.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run/work_record.h"
#include "testkit/fakes.h"

namespace merix::testing {
namespace {

// A screen clear, a line with three @X colour codes and two DOS line-drawing bytes, and an
// end-of-file mark: one short file that makes the tools drop, translate and colour something.
constexpr const char* kColourText = "\x1B[2J\r\n@X1EHOT @X0F\xDF|\xFE@X07\r\n\x1A";

TEST(Tools, ShowWithoutATerminalIsTheTextAsUtf8) {
  TempDir dir;
  dir.Write("HOTFILES", kColourText);
  RunResult r = RunMerix({"--show", dir.str() + "/HOTFILES"});
  EXPECT_EQ(r.exitCode, 0);
  // The clear sequence, the colour codes and the end mark leave no trace, each CR LF becomes a
  // plain line feed, and the bytes DF and FE come out as the half block and the square of code
  // page 437.
  EXPECT_EQ(r.output, "\nHOT \u2580|\u25A0\n");
  // DOS paths as in a run: a drive letter and any letter case.
  r = RunMerix({"--show", "C:\\hotfiles"}, {{"MERIX_DRIVE_C", dir.str()}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "\nHOT \u2580|\u25A0\n");
}

TEST(Tools, HtmlGoesToStandardOutputOrToTheOutputFile) {
  TempDir dir;
  dir.Write("HOTFILES", kColourText);
  RunResult r = RunMerix({"--html", dir.str() + "/HOTFILES"});
  EXPECT_EQ(r.exitCode, 0);
  // The digits of a colour code become the classes: @X1E is background 1 and foreground E, hence
  // "fE b1", and @X0F gives "fF b0". The blank after HOT belongs to the first span.
  EXPECT_NE(r.output.find("<span class=\"fE b1\">HOT </span><span class=\"fF b0\">\u2580|\u25A0"),
            std::string::npos)
      << r.output;
  // This first page is the reference that every later output in the test is compared with.
  const std::string page = r.output;
  // The second round writes over the page of the first, so replacing an existing file is covered
  // too.
  for (const char* option : {"-o", "--output"}) {
    r = RunMerix({"--html", dir.str() + "/HOTFILES", option, dir.str() + "/hot.html"});
    EXPECT_EQ(r.exitCode, 0) << option;
    EXPECT_EQ(r.output, "") << option;
    EXPECT_EQ(dir.Read("hot.html"), page) << option;
    // The page is written under this temporary name first, and no such file may remain after a
    // success.
    EXPECT_FALSE(dir.Exists("hot.html.$$$")) << option;
  }
  // "-o -" is standard output, no file named "-" (the tool runs in dir).
  r = RunMerix({"--html", dir.str() + "/HOTFILES", "-o", "-"}, {}, "", dir.str());
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, page);
  EXPECT_FALSE(dir.Exists("-"));
  // A page that cannot be written leaves the one before it (a directory
  // holds the temp file's name: the temp file cannot be created, 80).
  std::filesystem::create_directory(dir.path() / "hot.html.$$$");
  r = RunMerix({"--html", dir.str() + "/HOTFILES", "-o", dir.str() + "/hot.html", "--ice"});
  EXPECT_EQ(r.exitCode, 80) << r.output;
  EXPECT_EQ(dir.Read("hot.html"), page);
  // This also covers the joined form "--output=" and options placed before the file name. The
  // directory made above does not get in the way, because the temp file's name follows that of the
  // output.
  r = RunMerix({"--html", "--output=" + dir.str() + "/ice.html", "--ice", dir.str() + "/HOTFILES"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(dir.Read("ice.html"), page) << "no bright background in the file, so no difference";
}

TEST(Tools, ShowDbListsTheRecords) {
  TempDir dir;
  run::WorkRecord record;
  record.SetFileName("DOOMSW.ZIP");
  record.SetCount(31);
  record.SetDlDate("12-28-1992");
  record.SetDlTime("10:05");
  record.SetDiskDate("92/12/01");
  // The file is exactly one 43-byte record, with no header before it.
  dir.Write("MERIX.DAT", std::string(reinterpret_cast<const char*>(record.bytes.data()), 43));
  RunResult r = RunMerix({"--show-db", dir.str() + "/MERIX.DAT"});
  EXPECT_EQ(r.exitCode, 0);
  // The whole text is compared, so column widths count as well. Both dates appear in the form they
  // were stored in, an unset mark leaves no blanks at the end of its row, and a single record is
  // counted as "1 record".
  EXPECT_EQ(r.output,
            "     #  File name     Count  Last download  First time  Disk date  Mark\n"
            "     1  DOOMSW.ZIP       31  12-28-1992     10:05       92/12/01\n"
            "1 record\n");
}

TEST(Tools, CommandLinesAndFilesThatFail) {
  TempDir dir;
  dir.Write("HOTFILES", kColourText);
  const std::string file = dir.str() + "/HOTFILES";
  // message need only occur somewhere in the output, which lets a case leave out the parts that
  // vary, such as the temp directory's path. Exit code 64 stands for a wrong command line; 2, 3
  // and 5 are the DOS error numbers of the messages beside them. A missing name in an existing
  // directory gives 2, a missing directory on the way gives 3.
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int exitCode;
    std::string message;
  } cases[] = {
      {"no file", {"--show"}, 64, "merix: --show needs a file name"},
      {"two files", {"--show-db", file, file}, 64, "merix: one file only: " + file},
      {"unknown option", {"--html", file, "--colour"}, 64, "unknown option --colour for --html"},
      {"--ice is no option of --show-db", {"--show-db", "--ice", file}, 64, "unknown option --ice"},
      {"-o is --html's only", {"--show", file, "-o", "x"}, 64, "unknown option -o for --show"},
      {"-o without a name", {"--html", file, "-o"}, 64, "-o needs a file name"},
      {"missing file", {"--show", dir.str() + "/NONE"}, 2, "NONE: DOS ERROR: File not found"},
      {"missing directory", {"--show-db", dir.str() + "/NO/DB"}, 3, "DOS ERROR: Path not found"},
      {"a directory", {"--show", dir.str()}, 5, "DOS ERROR: File access denied"},
      {"output in a missing directory", {"--html", file, "-o", dir.str() + "/NO/x.html"}, 3,
       "x.html: DOS ERROR: Path not found"},
  };
  for (const Case& c : cases) {
    RunResult r = RunMerix(c.args);
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the label tells
    // which one it was.
    EXPECT_EQ(r.exitCode, c.exitCode) << c.label;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.label << ": " << r.output;
  }
}

}  // namespace
}  // namespace merix::testing
