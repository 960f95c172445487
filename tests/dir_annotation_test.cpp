// End-to-end runs of the built binary on small BBS trees: the DIR files as
// they come out of a run, byte for byte.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testkit/fakes.h"
#include "testkit/work_records.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

std::string Entry(const std::string& name, const std::string& desc) {
  std::string line = name;
  line.resize(12, ' ');
  return line + "     1000  01-01-93  " + desc;
}

// Returns exactly width characters, cutting long text and padding short text with spaces, so that
// fields can be laid end to end at fixed offsets.
std::string Field(const std::string& text, std::size_t width) {
  std::string f = text.substr(0, width);
  f.resize(width, ' ');
  return f;
}

// A BBS on drive C: one conference, its DIR files under C:\PCB\DIR, the
// download directory C:\FILES and the download log.
struct Bbs {
  TempDir dir;
  // Copied into the configuration as it stands, so a test can also pass a value that the program
  // refuses.
  std::string baks = "NO";
  std::vector<std::string> dirFiles = {"DIR1"};  // in the DIR list, in order
  std::vector<std::string> diskFiles;
  std::vector<std::string> downloads;  // file names, one log line each

  // Relative to the temporary directory, for dir.Write() and dir.Read(); the program sees the same
  // file as C:\PCB\DIR\name.
  std::string DirPath(const std::string& name) const { return "PCB/DIR/" + name; }

  void Write() const {
    std::string system;
    for (int n = 1; n <= 100; ++n) {
      system += n == 30   ? "C:\\PCB\\CALLER"
                : n == 31 ? "C:\\PCB\\CNAMES"
                : n == 46 ? "C:\\PCB\\DOWNLOAD.TXT"
                : n == 94 ? "Test Board"
                          : "SETTING" + std::to_string(n);
      system += "\r\n";
    }
    dir.Write("PCB/PCBOARD.DAT", system);

    std::string record(548, '\0');
    record.replace(0, 14, Field("Main Board", 14));
    record.replace(156, 29, std::string(29, ' '));  // no upload DIR file
    record.replace(482, 33, Field("C:\\PCB\\DIR.LST", 33));
    dir.Write("PCB/CNAMES.@@@", std::string("\x24\x02", 2) + record);

    std::string list;
    for (const std::string& name : dirFiles) {
      list += Field("C:\\PCB\\DIR\\" + name, 30) + std::string(30, '\0') +
              Field("Listing " + name, 35) + std::string(1, '\0');
    }
    dir.Write("PCB/DIR.LST", list);

    std::string log;
    for (std::size_t i = 0; i < downloads.size(); ++i) {
      log += "(D),JOHN SMITH,05-16-1993,10:" + std::to_string(10 + i % 50) + "," + downloads[i] +
             ",Z,0,2400\r\n";
    }
    dir.Write("PCB/DOWNLOAD.TXT", log + "\x1A");
    for (const std::string& name : diskFiles) dir.Write("FILES/" + name, "data\r\n");

    dir.Write("PCB/MERIX.CFG", CrLf({"PCB C:\\PCB\\PCBOARD.DAT", "DLFILE C:\\FILES",
                                      "CONFS 0", "OUTFILE C:\\PCB\\MERIX.DAT", "BAKS " + baks,
                                      "PIPE 32"}));
  }

  RunResult Run(const std::vector<std::string>& switches = {}, const std::string& input = "") {
    std::vector<std::string> args = {"C:\\PCB\\MERIX.CFG"};
    args.insert(args.end(), switches.begin(), switches.end());
    return RunMerix(args, {{"MERIX_DRIVE_C", dir.str()}, {"RETRY_COUNT", "1"}}, input);
  }

  bool TempLeft() const {
    // The iterator throws if PCB/DIR does not exist, so a DIR file has to be written before this
    // is called.
    for (const auto& e : fs::directory_iterator(dir.path() / "PCB" / "DIR")) {
      if (e.path().extension() == ".$$$") return true;
    }
    return false;
  }
};

// Downloads: PKZ204G.EXE 3 times, ARJ230.EXE twice, LAST.ZIP once.
struct ThreeFileBoard : Bbs {
  ThreeFileBoard() {
    diskFiles = {"PKZ204G.EXE", "ARJ230.EXE", "LAST.ZIP"};
    downloads = {"PKZ204G.EXE", "ARJ230.EXE", "PKZ204G.EXE", "LAST.ZIP", "ARJ230.EXE",
                 "PKZ204G.EXE"};
  }
};

const std::string kListing =
    CrLf({"     Archivers", "", Entry("PKZ204G.EXE", "PKZIP 2.04g"), MoreLine("The standard."),
           Entry("ARJ230.EXE", "ARJ archiver"), CountNote(7), MoreLine("Windows 3.1 too"),
           Entry("NOTHERE.ZIP", "Never downloaded")}) +
    Entry("LAST.ZIP", "Last line of the file") + "\r\n\x1A";
const std::string kAnnotated =
    CrLf({"     Archivers", "", Entry("PKZ204G.EXE", "PKZIP 2.04g"), MoreLine("The standard."),
           CountNote(3), Entry("ARJ230.EXE", "ARJ archiver"), CountNote(2), MoreLine("Windows 3.1 too"),
           Entry("NOTHERE.ZIP", "Never downloaded"), Entry("LAST.ZIP", "Last line of the file"),
           CountNote(1)});

TEST(DirAnnotation, BackupSettingsDecideHowTheListingIsReplaced) {
  const std::string older = "older backup\r\n";
  struct Case {
    const char* label;
    const char* baks;
    bool oldBackup;
    bool readOnly;
    int exitCode;
    std::string dirAfter;
    std::string backupAfter;  // "" when there is none
  } cases[] = {
      {"BAKS NO: annotated, no backup", "NO", false, false, 0, kAnnotated, ""},
      {"BAKS YES with an old backup", "YES", true, false, 0, kAnnotated, kListing},
      {"a BAKS value other than YES and NO", "Y", false, false, 5, kListing, ""},
      {"a read-only listing with BAKS NO: left and named", "NO", true, true, 75, kListing, older},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ThreeFileBoard bbs;
    bbs.baks = c.baks;
    bbs.Write();
    auto path = bbs.dir.Write(bbs.DirPath("DIR1"), kListing);
    if (c.oldBackup) bbs.dir.Write(bbs.DirPath("DIR1.BAK"), older);
    if (c.readOnly) fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);

    RunResult r = bbs.Run();
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
    EXPECT_EQ(bbs.dir.Read(bbs.DirPath("DIR1")), c.dirAfter);
    if (c.backupAfter.empty()) {
      EXPECT_FALSE(bbs.dir.Exists(bbs.DirPath("DIR1.BAK")));
    } else {
      EXPECT_EQ(bbs.dir.Read(bbs.DirPath("DIR1.BAK")), c.backupAfter);
    }
    EXPECT_FALSE(bbs.TempLeft());
    if (c.exitCode == 5) {
      EXPECT_TRUE(Contains(r.output, "File access denied")) << r.output;
    }
    if (c.exitCode == 75) {
      EXPECT_TRUE(Contains(r.output, "Left unchanged, read-only: C:\\PCB\\DIR\\DIR1\n"))
          << r.output;
    }
  }
}

TEST(DirAnnotation, LinesBehindAnEndOfFileMarkAreKept) {
  // DOS tools append behind the Ctrl-Z of a listing; only a mark with
  // nothing but line ends and marks after it ends the file.
  const std::string head =
      CrLf({"     Archivers", "", Entry("PKZ204G.EXE", "PKZIP 2.04g"), MoreLine("The standard.")});
  const std::string tail =
      CrLf({Entry("ARJ230.EXE", "ARJ archiver"), CountNote(7), MoreLine("Windows 3.1 too"),
             Entry("NOTHERE.ZIP", "Never downloaded")}) +
      Entry("LAST.ZIP", "Last line of the file") + "\r\n";
  // An empty line after an entry's lines is one of its lines: the count
  // comes after it.
  const std::string annotatedWithBlank =
      CrLf({"     Archivers", "", Entry("PKZ204G.EXE", "PKZIP 2.04g"), MoreLine("The standard."),
             "", CountNote(3), Entry("ARJ230.EXE", "ARJ archiver"), CountNote(2), MoreLine("Windows 3.1 too"),
             Entry("NOTHERE.ZIP", "Never downloaded"), Entry("LAST.ZIP", "Last line of the file"),
             CountNote(1)});
  struct Case {
    const char* label;
    std::string listing;
    std::string expected;
  } const cases[] = {
      {"entries appended behind the mark", head + "\x1A" + tail, kAnnotated},
      {"marks between the entries", head + "\x1A\x1A" + tail + "\x1A", kAnnotated},
      {"a line end after the mark is an empty line", head + "\x1A\r\n" + tail + "\x1A",
       annotatedWithBlank},
      {"a mark inside a line is dropped",
       head + Entry("ARJ230.EXE", "ARJ archiver").insert(8, "\x1A") + "\r\n" +
           tail.substr(tail.find('\n') + 1),
       kAnnotated},
      {"the same listing without a mark, for the empty line", head + "\r\n" + tail,
       annotatedWithBlank},
      {"line ends and marks after the last mark end the file",
       head + tail + "\x1A\r\n\x1A\n\r\x1A", kAnnotated},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ThreeFileBoard bbs;
    bbs.Write();
    bbs.dir.Write(bbs.DirPath("DIR1"), c.listing);
    RunResult r = bbs.Run();
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_EQ(bbs.dir.Read(bbs.DirPath("DIR1")), c.expected);
  }
}

TEST(DirAnnotation, ClearAnsweredByAPipedKeyStripsTheCounts) {
  ThreeFileBoard bbs;
  bbs.Write();
  bbs.dir.Write(bbs.DirPath("DIR1"), kListing);
  // The first run of the day builds the work database (reading the log
  // would take a piped key as one pressed during it).
  ASSERT_EQ(bbs.Run().exitCode, 0);
  ASSERT_EQ(bbs.dir.Read(bbs.DirPath("DIR1")), kAnnotated);
  RunResult r = bbs.Run({"/CLEAR"}, "C");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(bbs.dir.Read(bbs.DirPath("DIR1")),
            CrLf({"     Archivers", "", Entry("PKZ204G.EXE", "PKZIP 2.04g"),
                   MoreLine("The standard."), Entry("ARJ230.EXE", "ARJ archiver"),
                   MoreLine("Windows 3.1 too"), Entry("NOTHERE.ZIP", "Never downloaded"),
                   Entry("LAST.ZIP", "Last line of the file")}));
  EXPECT_FALSE(bbs.dir.Exists("PCB/MERIX.DAT"));  // erased at the end
  EXPECT_FALSE(bbs.TempLeft());
}

TEST(DirAnnotation, StopsOpeningListingsOnceEveryRecordWasFound) {
  ThreeFileBoard bbs;
  bbs.dirFiles = {"DIR1", "DIR2"};  // DIR2 does not exist: opening it would end with 83
  bbs.Write();
  // kListing names all three downloaded files, so no record is left to look for after DIR1.
  // Without one of those entries the run would go on to DIR2.
  bbs.dir.Write(bbs.DirPath("DIR1"), kListing);
  RunResult r = bbs.Run();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(bbs.dir.Read(bbs.DirPath("DIR1")), kAnnotated);
}

TEST(DirAnnotation, LongLinesAndLongEntriesStayWhole) {
  Bbs bbs;
  bbs.diskFiles = {"WIDE.ZIP", "MANY.ZIP"};
  bbs.downloads = {"WIDE.ZIP", "MANY.ZIP", "MANY.ZIP"};
  bbs.Write();
  const std::string wide = Entry("WIDE.ZIP", std::string(300 - 33, 'w'));
  std::vector<std::string> many = {Entry("MANY.ZIP", "A long story")};
  for (int i = 2; i <= 150; ++i) many.push_back(MoreLine("part " + std::to_string(i)));
  bbs.dir.Write(bbs.DirPath("DIR1"), CrLf({wide, MoreLine(std::string(200, 'c'))}) + CrLf(many));

  RunResult r = bbs.Run();
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> manyOut = many;
  manyOut.push_back(CountNote(2));
  EXPECT_EQ(bbs.dir.Read(bbs.DirPath("DIR1")),
            CrLf({wide, MoreLine(std::string(200, 'c')), CountNote(1)}) + CrLf(manyOut));
}

TEST(DirAnnotation, SecondRunOfTheDayUsesTheStoredWorkDatabase) {
  ThreeFileBoard bbs;
  bbs.Write();
  bbs.dir.Write(bbs.DirPath("DIR1"), kListing);
  RunResult first = bbs.Run();
  ASSERT_EQ(first.exitCode, 0) << first.output;
  ASSERT_EQ(bbs.dir.Read(bbs.DirPath("DIR1")), kAnnotated);
  const std::string database = bbs.dir.Read("PCB/MERIX.DAT");

  // New downloads in the log and a fresh copy of the listing: the second
  // run annotates it from the stored counts without reading the log.
  bbs.dir.Write("PCB/DOWNLOAD.TXT",
                CrLf({"(D),MARY JONES,05-17-1993,11:00,PKZ204G.EXE,Z,0,2400",
                       "(D),MARY JONES,05-17-1993,11:05,NEW.ZIP,Z,0,2400"}));
  bbs.dir.Write(bbs.DirPath("DIR1"), kListing);
  RunResult second = bbs.Run();
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_FALSE(Contains(second.output, "DOWNLOAD.TXT")) << second.output;
  EXPECT_EQ(bbs.dir.Read(bbs.DirPath("DIR1")), kAnnotated);
  EXPECT_EQ(bbs.dir.Read("PCB/MERIX.DAT"), database);
}

TEST(DirAnnotation, UpdateRunReadsTwoDigitYearsOfTheLog) {
  // The last run was on 15 June 1993 (the configuration file's date); a
  // node that writes two-digit years logged one download before it and two
  // after. Only the files downloaded since then get new count lines.
  ThreeFileBoard bbs;
  bbs.Write();
  bbs.dir.Write("PCB/DOWNLOAD.TXT",
                CrLf({"(D),JOHN SMITH,05-16-93,10:10,PKZ204G.EXE,Z,0,2400",
                       "(D),JOHN SMITH,07-01-93,10:11,ARJ230.EXE,Z,0,2400",
                       "(D),JOHN SMITH,12-25-93,10:12,LAST.ZIP,Z,0,2400",
                       "(D),JOHN SMITH,01-02-00,10:13,ARJ230.EXE,Z,0,2400"}) +
                    "\x1A");
  bbs.dir.Write("PCB/MERIX.DAT", WorkRecordBytes("OLD.ZIP", 1, "01-01-1993"));
  bbs.dir.Write(bbs.DirPath("DIR1"), kListing);
  SetNoonDate(bbs.dir.path() / "PCB/MERIX.CFG", 1993, 6, 15);
  for (const auto& f : fs::directory_iterator(bbs.dir.path() / "FILES")) {
    SetNoonDate(f.path(), 1993, 6, 15);  // the files' disk dates
  }

  RunResult r = bbs.Run();
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(bbs.dir.Read("PCB/MERIX.DAT"),
            WorkRecordBytes("ARJ230.EXE", 2, "01-02-00", "10:11", "93/06/15") +
                WorkRecordBytes("LAST.ZIP", 1, "12-25-93", "10:12", "93/06/15"));
  EXPECT_EQ(bbs.dir.Read(bbs.DirPath("DIR1")),
            CrLf({"     Archivers", "", Entry("PKZ204G.EXE", "PKZIP 2.04g"), MoreLine("The standard."),
                   Entry("ARJ230.EXE", "ARJ archiver"), CountNote(2), MoreLine("Windows 3.1 too"),
                   Entry("NOTHERE.ZIP", "Never downloaded"),
                   Entry("LAST.ZIP", "Last line of the file"), CountNote(1)}));
}

TEST(DirAnnotation, InterruptInTheMiddleOfAListingLeavesItUnchanged) {
  ThreeFileBoard bbs;
  bbs.Write();
  std::string big;
  // The filler entries take at least 56 bytes each, about 12 MB together, which leaves a wide span
  // in which the copy is well past its start and more than 1 MiB from its end.
  for (int i = 0; i < 200000; ++i) {
    big += Entry("F" + std::to_string(i) + ".ZIP", "Filler entry number " + std::to_string(i)) +
           "\r\n";
  }
  big += Entry("PKZ204G.EXE", "At the end") + "\r\n";
  auto path = bbs.dir.Write(bbs.DirPath("DIR1"), big);
  const fs::path temp = path.string() + ".$$$";
  const fs::path out = bbs.dir.path() / "output.txt";

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = ::open("/dev/null", O_RDONLY);
    // Standard input is at its end from the start, so the run finds no key there; both output
    // streams go to one file for the messages checked below.
    dup2(in, 0);
    dup2(fd, 1);
    dup2(fd, 2);
    setenv("MERIX_DRIVE_C", bbs.dir.str().c_str(), 1);
    execl(MERIX_BINARY, MERIX_BINARY, "C:\\PCB\\MERIX.CFG", static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit() keeps the child from running the exit handlers and
    // flushing the buffers it inherited from the test process.
    _exit(127);
  }
  // Once the temp file has received its first block, the run is inside the
  // listing. It is stopped there, and while the temp file is still short of
  // the listing by more than a write buffer, it has entries left to copy:
  // the interrupt, sent while it is stopped, is taken before it goes on,
  // however busy the machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto copiedSoFar = [&] {
    // The temp file does not exist at first; the error code turns that into a size of 0 instead of
    // an exception.
    std::error_code ec;
    const auto size = fs::file_size(temp, ec);
    return ec ? std::uintmax_t{0} : size;
  };
  constexpr std::uintmax_t kMoreThanABuffer = 1 << 20;
  int status = 0;
  bool inside = false, ended = false;
  while (!inside && !ended && std::chrono::steady_clock::now() < deadline) {
    if (copiedSoFar() > 0) {
      kill(pid, SIGSTOP);
      // WUNTRACED makes waitpid return once the stop has taken effect, so the size read next no
      // longer moves. If the child has ended instead, this call has already reaped it, and the
      // later waitpid must be skipped.
      ended = waitpid(pid, &status, WUNTRACED) != pid || !WIFSTOPPED(status);
      inside = !ended && copiedSoFar() > 0 && copiedSoFar() + kMoreThanABuffer < big.size();
      if (inside) kill(pid, SIGINT);
      if (!ended) kill(pid, SIGCONT);
      // A stop that came too late is not tried again, since the copy only gets closer to its end;
      // the assertion after the loop then reports it.
      if (!inside) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (!ended) waitpid(pid, &status, 0);
  ASSERT_TRUE(inside) << "the run was never stopped inside the listing: " << ReadFileBytes(out);
  // The run has to exit by itself with 82; a process killed by SIGINT would fail here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 82) << ReadFileBytes(out);
  EXPECT_TRUE(Contains(ReadFileBytes(out), "Program Aborted!"));
  EXPECT_EQ(ReadFileBytes(path), big);
  EXPECT_FALSE(fs::exists(temp));
}

}  // namespace
}  // namespace merix::testing
