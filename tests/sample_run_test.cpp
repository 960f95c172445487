// The main job on the sample BBS shipped in sample/bbs, as scripts/run-sample
// runs it: a first run reads the log and annotates, a second run the same day
// re-annotates from the stored work database.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testkit/fakes.h"

namespace merix::testing {
namespace {

TEST(SampleBoard, FirstRunAnnotatesSecondRunReusesTheWorkDatabase) {
  TempDir dir;
  CopySample(dir.path());
  const std::string original = dir.Read("PCB/DIR/DIR1");
  const std::map<std::string, std::string> env = {{"MERIX_DRIVE_C", dir.str()}};

  RunResult first = RunMerix({"C:\\PCB\\MERIX.CFG"}, env);
  ASSERT_EQ(first.exitCode, 0) << first.output;
  EXPECT_NE(first.output.find("Processing     63 records in C:\\PCB\\MAIN\\DOWNLOAD.TXT"),
            std::string::npos)
      << first.output;
  EXPECT_NE(first.output.find("8 Files with 1 or more Downloads written."), std::string::npos);
  EXPECT_NE(first.output.find("Program Completed Normally"), std::string::npos);

  // Counts under the entries still on disk; the old count of LHA213.EXE is
  // replaced in place; LIST77A.ZIP was never downloaded; no final Ctrl-Z.
  const std::string annotated = CrLf({
      "               Archivers and utilities",
      "               -----------------------",
      "",
      "PKZ204G.EXE    202574  07-01-92  PKZIP 2.04g archiver, self-extracting",
      std::string(31, ' ') + "| The standard archiver for DOS.",
      CountNote(9),
      "ARJ230.EXE     213022  03-12-92  ARJ archiver 2.30",
      CountNote(4),
      "LHA213.EXE      47264  02-18-92  LHA archiver 2.13",
      std::string(31, ' ') + "| Japanese archiver, freeware.",
      CountNote(5),
      "LIST77A.ZIP     61043  04-05-92  LIST 7.7a file viewer",
  });
  EXPECT_EQ(dir.Read("PCB/DIR/DIR1"), annotated);
  EXPECT_EQ(dir.Read("PCB/DIR/DIR1.BAK"), original);  // BAKS YES
  EXPECT_FALSE(dir.Exists("PCB/DIR/DIR1.$$$"));
  EXPECT_EQ(dir.Read("PCB/MERIX.DAT").size(), 8u * 43u);
  // A listing with no downloaded file is left alone, without a backup.
  EXPECT_FALSE(dir.Exists("PCB/DIR/UPLOAD.BAK"));

  // The caller log: its old line, then six lines of 62 characters.
  const std::string callerLog = dir.Read("PCB/MAIN/CALLER");
  EXPECT_EQ(callerLog.size(), 7u * 64u);
  EXPECT_EQ(callerLog.find('\x1A'), std::string::npos);

  // The second run of the day writes the same bytes again: the listing
  // keeps its file and its backup the generation from before the first run.
  struct stat before {};
  ASSERT_EQ(::stat((dir.path() / "PCB/DIR/DIR1").c_str(), &before), 0);
  RunResult second = RunMerix({"C:\\PCB\\MERIX.CFG"}, env);
  ASSERT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(second.output.find("Processing "), std::string::npos) << "the log is not read again";
  EXPECT_EQ(dir.Read("PCB/DIR/DIR1"), annotated);
  EXPECT_EQ(dir.Read("PCB/DIR/DIR1.BAK"), original);
  struct stat after {};
  ASSERT_EQ(::stat((dir.path() / "PCB/DIR/DIR1").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
}

}  // namespace
}  // namespace merix::testing
