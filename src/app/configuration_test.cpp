/*
 * Checks how configuration lines turn into run settings, which files end the run and with which
 * code, and how a download directory is scanned into the disk list. Single lines go straight to
 * ApplyConfigLine, while questions of line ends, line length and line numbers go through
 * LoadConfiguration on a real file in a temporary directory. An end of the run arrives as a thrown
 * RunEnded, so the tests catch it and compare its code. What the user sees is read back from the
 * fake display's log and the console's screen memory. Tests that loop over cases sharing a screen,
 * log or disk list build a new rig for each case.
 */
#include "app/configuration.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/console_kit.h"
#include "platform/dos_files_posix.h"
#include "run/end_run.h"
#include "run/run_context.h"
#include "support/termination.h"
#include "support/text.h"
#include "testkit/fakes.h"
#include "testkit/faulty_dos_files.h"
#include "testkit/run_rig.h"
#include "testkit/screen_cells.h"

namespace merix::app {
namespace {

using merix::testing::AttrAt;
using merix::testing::CursorShown;
using merix::testing::RowText;

// Joins the googletest fixture with the run rig, so that each TEST_F starts with its own
// directory, context, console and fake display. Within one test that state is shared: repeated
// Load calls write the same merix.cfg and act on the same ctx.
class ConfigRig : public ::testing::Test, public testing::RunRig {
 protected:
  // Runs LoadConfiguration on a configuration file with these bytes; the
  // exit code when the run ended, -1 when it went on.
  int Load(const std::string& bytes) {
    // The bytes are passed on as given, so each test decides on line ends, end marker and a
    // missing last line end itself.
    dir.Write("merix.cfg", bytes);
    ctx.args = {Path("merix.cfg")};
    try {
      LoadConfiguration(ctx);
    } catch (const support::RunEnded& end) {
      return end.code;
    }
    return -1;
  }
  // Gives a file its DOS date (and a fixed time of day).
  void Stamp(const std::string& relative, int year, int month, int day) {
    // The argument order changes here: callers give year, month, day, while SetFileStamp takes
    // month, day, year.
    ctx.filesWithRetry.SetFileStamp(Path(relative), month, day, year, 12, 0, 0);
  }

};

// Each case applies its lines in order to a context of its own, then looks at the settings they
// left. A case therefore needs to name just what it changes, and the values seen after a comment
// or a blank line are the defaults.
TEST_F(ConfigRig, LinesAndTheirEffect) {
  // 59 characters, or 63 with the keyword in front: long for a DOS path, yet below the 80 at which
  // a line of the file is split.
  const std::string longPath = "C:\\BBS\\A_VERY_LONG_DIRECTORY_NAME\\ANOTHER_LEVEL\\PCBOARD.DAT";
  struct Case {
    const char* label;
    std::vector<std::string> lines;
    bool accepted;
    // Left null where there is nothing to look at, as for the refused keyword; the loop tests for
    // that before calling.
    std::function<void(const run::RunSettings&)> check;
  };
  const std::vector<Case> cases = {
      {"comment line keeps defaults", {"; PIPE 40"}, true,
       [](const run::RunSettings& s) {
         // The commented line names 40, so 32 shows both that the line had no effect and what the
         // default is.
         EXPECT_EQ(s.pipeColumn, 32);
         EXPECT_EQ(s.minDlCount, 1);
         EXPECT_EQ(s.keepBackups, "NO");
         EXPECT_EQ(s.conferenceCount, 0);
         EXPECT_FALSE(s.callerLogEnabled);
       }},
      {"blank line", {"    "}, true,
       [](const run::RunSettings& s) { EXPECT_EQ(s.pipeColumn, 32); }},
      {"lower-case keyword", {"pipe 40"}, true,
       [](const run::RunSettings& s) { EXPECT_EQ(s.pipeColumn, 40); }},
      {"keyword and value trimmed", {"   OUTFILE    C:\\PCB\\MERIX.DAT   "}, true,
       [](const run::RunSettings& s) { EXPECT_EQ(s.workDatabasePath, "C:\\PCB\\MERIX.DAT"); }},
      {"unknown keyword", {"DLFILES C:\\X"}, false, nullptr},
      {"CONFS blanks", {"CONFS 1 2 3"}, true,
       [](const run::RunSettings& s) {
         // A failed ASSERT leaves just this lambda, which is enough to keep the entries from being
         // compared when the count is already wrong.
         ASSERT_EQ(s.conferenceCount, 3);
         EXPECT_EQ(s.conferenceList[0], "1");
         EXPECT_EQ(s.conferenceList[1], "2");
         EXPECT_EQ(s.conferenceList[2], "3");
       }},
      {"CONFS comma and blank give an empty entry", {"CONFS 1, 2"}, true,
       [](const run::RunSettings& s) {
         // The comma and the blank each end an entry. "1, 2" thus gives "1", then the empty text
         // between comma and blank, then "2".
         ASSERT_EQ(s.conferenceCount, 3);
         EXPECT_EQ(s.conferenceList[0], "1");
         EXPECT_EQ(s.conferenceList[1], "");
         EXPECT_EQ(s.conferenceList[2], "2");
       }},
      {"CONFS trailing comma", {"CONFS 1,2,"}, true,
       [](const run::RunSettings& s) {
         ASSERT_EQ(s.conferenceCount, 3);
         EXPECT_EQ(s.conferenceList[1], "2");
         EXPECT_EQ(s.conferenceList[2], "");
       }},
      {"CONFS without value", {"CONFS"}, true,
       [](const run::RunSettings& s) {
         // A missing value still counts as one entry, an empty one, so the loop over conferences
         // would make one pass and not none.
         ASSERT_EQ(s.conferenceCount, 1);
         EXPECT_EQ(s.conferenceList[0], "");
       }},
      {"later CONFS replaces the list", {"CONFS 1 2 3", "CONFS 7"}, true,
       [](const run::RunSettings& s) {
         ASSERT_EQ(s.conferenceCount, 1);
         EXPECT_EQ(s.conferenceList[0], "7");
         // This slot lies beyond the count of 1. It held "2" after the first line, so the later
         // CONFS has to clear old entries as well as lower the count.
         EXPECT_EQ(s.conferenceList[1], "");
       }},
      {"PIPE digits only", {"PIPE 3a5"}, true,
       [](const run::RunSettings& s) { EXPECT_EQ(s.pipeColumn, 35); }},
      {"PIPE without digits", {"PIPE none"}, true,
       [](const run::RunSettings& s) { EXPECT_EQ(s.pipeColumn, 0); }},
      {"MIN_DLCOUNT sign dropped", {"MIN_DLCOUNT -3"}, true,
       [](const run::RunSettings& s) { EXPECT_EQ(s.minDlCount, 3); }},
      {"BAKS upper-cased", {"BAKS yes"}, true,
       [](const run::RunSettings& s) { EXPECT_EQ(s.keepBackups, "YES"); }},
      {"BAKS upper-cased then cut", {"BAKS yessir"}, true,
       [](const run::RunSettings& s) { EXPECT_EQ(s.keepBackups, "YES"); }},
      {"MIN_DOWNLOAD cut to 2", {"MIN_DOWNLOAD 123"}, true,
       [](const run::RunSettings& s) { EXPECT_EQ(s.minDownloadText, "12"); }},
      {"BLT upper-cased", {"BLT c:\\pcb\\gen\\hotfiles"}, true,
       [](const run::RunSettings& s) { EXPECT_EQ(s.bulletinPath, "C:\\PCB\\GEN\\HOTFILES"); }},
      {"BLTHTML keeps its letter case", {"BLTHTML /var/www/Hot.html"}, true,
       [](const run::RunSettings& s) {
         EXPECT_EQ(s.bulletinHtmlPath, "/var/www/Hot.html");
         // BLT is the beginning of BLTHTML. The empty path proves that keywords are compared
         // whole; a match on the beginning alone would have stored the value here.
         EXPECT_EQ(s.bulletinPath, "");
       }},
      {"semicolon in a value cuts it", {"USERSTRING | @DLDATE@ ; counted"}, true,
       [](const run::RunSettings& s) { EXPECT_EQ(s.userString, "| @DLDATE@"); }},
      {"inner blanks of a value stay", {"USERSTRING x   @USERCOUNT@  y"}, true,
       [](const run::RunSettings& s) { EXPECT_EQ(s.userString, "x   @USERCOUNT@  y"); }},
      {"repeated keyword overwrites", {"PIPE 10", "PIPE 20"}, true,
       [](const run::RunSettings& s) { EXPECT_EQ(s.pipeColumn, 20); }},
      {"CALLERLOG ignores its value", {"CALLERLOG no"}, true,
       [](const run::RunSettings& s) { EXPECT_TRUE(s.callerLogEnabled); }},
      {"MAINBOARD and DISKFILEDATE accepted", {"MAINBOARD 1", "DISKFILEDATE"}, true,
       [](const run::RunSettings& s) { EXPECT_EQ(s.pipeColumn, 32); }},
      {"a tab counts as a blank", {"PIPE\t40", "\tMIN_DLCOUNT \t 3\t"}, true,
       [](const run::RunSettings& s) {
         EXPECT_EQ(s.pipeColumn, 40);
         // This line has tabs before the keyword, between blanks and after the value; all of them
         // are trimmed like spaces.
         EXPECT_EQ(s.minDlCount, 3);
       }},
      {"DLLOG_ARCHIVE repeats, as written",
       {"DLLOG_ARCHIVE C:\\PCB\\DOWNLOAD.TXT.*", "dllog_archive /var/log/dl.2.gz"}, true,
       [](const run::RunSettings& s) {
         // Unlike the other repeated keywords tested here, this one appends, in the order of the
         // lines. The values keep their case, and the asterisk is stored unexpanded.
         EXPECT_EQ(s.downloadLogArchives,
                   (std::vector<std::string>{"C:\\PCB\\DOWNLOAD.TXT.*", "/var/log/dl.2.gz"}));
       }},
      {"long PCB path kept whole", {"PCB " + longPath}, true,
       [&](const run::RunSettings& s) { EXPECT_EQ(s.systemFilePath, longPath); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The files, clock, system and console are the fixture's, but the settings are new, so no case
    // sees what an earlier one stored.
    run::RunContext fresh{files, clock, system, kit, 1};
    bool accepted = true;
    // The call stands before "&& accepted" on purpose. The other way round, one refused line would
    // short-circuit the rest and they would never be applied.
    for (const std::string& line : c.lines) accepted = ApplyConfigLine(fresh, line) && accepted;
    EXPECT_EQ(accepted, c.accepted);
    if (c.check) c.check(fresh.settings);
  }
}

TEST_F(ConfigRig, MissingFileEndsWithCode2) {
  ctx.args = {Path("nowhere/merix.cfg")};
  try {
    LoadConfiguration(ctx);
    // Reached only when nothing was thrown; FAIL then leaves the test, so the log checks below are
    // not run on a loading that succeeded.
    FAIL() << "the run went on";
  } catch (const support::RunEnded& end) {
    EXPECT_EQ(end.code, run::exit_code::kConfigNotFound);
  }
  const std::string log = display.LogText();
  EXPECT_NE(log.find("Loading Config File Commands......\n"), std::string::npos);
  EXPECT_NE(log.find("Can't find file " + Path("nowhere/merix.cfg") + "\n"), std::string::npos);
  EXPECT_GE(display.bells, 1);
  // In a real run SetUpScreen has hidden the cursor before the configuration is read, so an end at
  // this point must leave it visible for the shell.
  EXPECT_TRUE(CursorShown(kit));
}

TEST_F(ConfigRig, UnknownKeywordShowsTheKeywordListAndEndsWith99) {
  EXPECT_EQ(Load("PIPE 33\r\nbogus Some Value ; note\r\nPIPE 44\r\n"),
            run::exit_code::kInvalidConfigKeyword);
  EXPECT_EQ(ctx.settings.pipeColumn, 33);  // nothing after the bad line applies
  const std::string log = display.LogText();
  // The message counts lines from 1 and repeats the refused line as written, with its letter case
  // and its comment tail, although neither matters for matching the keyword.
  EXPECT_NE(log.find("Invalid config keyword in line 2: bogus Some Value ; note\n"
                     "\n"
                     "Each Config line must start with one of these Keywords: \n"
                     "PCB, CALLERLOG, BLT, BLTHTML, DLFILE, DLLOG_ARCHIVE, CONFS, BAKS, PIPE\n"
                     "MAINBOARD, OUTFILE, USERSTRING\n"
                     "DISKFILEDATE, MIN_DLCOUNT, MIN_DOWNLOAD.\n"
                     "Please correct, and run again.\n"),
            std::string::npos)
      << log;
  EXPECT_TRUE(CursorShown(kit));
}

// Only a mark at the very start of the file is dropped. Later it belongs to the keyword, which
// then matches nothing, and the message spells out the unprintable bytes so that the cause can be
// seen. The string with \x01 is split before FILE because F is a hex digit and would be read as
// part of the escape.
TEST(Configuration, ByteOrderMarkAtTheStartIsSkippedControlBytesShownInWords) {
  struct Case {
    const char* label;
    std::string file;
    std::string shown;  // "" when the file is taken
  } cases[] = {
      {"a byte-order mark at the start", "\xEF\xBB\xBFPIPE 33\r\nMIN_DLCOUNT 2\r\n", ""},
      {"a byte-order mark later", "PIPE 33\r\n\xEF\xBB\xBFPIPE 34\r\n",
       "Invalid config keyword in line 2: <BOM>PIPE 34\n"},
      {"a tab in the keyword's place and control bytes",
       "PIPE 33\r\nPIPE 33\r\nOUT\x01" "FILE\tX\x1B\r\n",
       "Invalid config keyword in line 3: OUT<01>FILE<TAB>X<ESC>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A new rig for each case keeps the log apart; otherwise a message from an earlier case could
    // satisfy the search.
    testing::RunRig rig;
    rig.dir.Write("bom.cfg", c.file);
    rig.ctx.args = {rig.Path("bom.cfg")};
    int code = -1;
    try {
      LoadConfiguration(rig.ctx);
    } catch (const support::RunEnded& end) {
      code = end.code;
    }
    EXPECT_EQ(code, c.shown.empty() ? -1 : run::exit_code::kInvalidConfigKeyword);
    if (c.shown.empty()) {
      EXPECT_EQ(rig.ctx.settings.pipeColumn, 33);
      EXPECT_EQ(rig.ctx.settings.minDlCount, 2);
    } else {
      EXPECT_NE(rig.display.LogText().find(c.shown), std::string::npos) << rig.display.LogText();
    }
  }
}

TEST_F(ConfigRig, WholeFileWithLineEndsAndEndMarker) {
  const std::string cfgDir = "a_rather_long_directory_name/for_the_configuration";
  // CRLF and bare LF are mixed on purpose; both end a line. BOGUS would end the run with 99 if
  // reading went past the 0x1A byte.
  dir.Write(cfgDir + "/merix.cfg",
            "; board settings\r\n\r\nPCB C:\\PCB\\PCBOARD.DAT\nCONFS 0 1\r\nPIPE 40\r\n\x1A" "BOGUS\r\n");
  // Only the first argument names the file; the switch after it must not disturb the loading.
  ctx.args = {Path(cfgDir + "/merix.cfg"), "/NEW"};
  LoadConfiguration(ctx);  // the end marker ends the file before BOGUS
  EXPECT_EQ(ctx.settings.configPath, Path(cfgDir + "/merix.cfg"));  // not cut to 40
  EXPECT_EQ(ctx.settings.systemFilePath, "C:\\PCB\\PCBOARD.DAT");
  EXPECT_EQ(ctx.settings.conferenceCount, 2);
  EXPECT_EQ(ctx.settings.pipeColumn, 40);
}

TEST_F(ConfigRig, LinesLongerThan80Characters) {
  // "USERSTRING " takes 11 characters, so 69 more fill a line to exactly 80. The next character,
  // the Z in the cases below, is number 81 and is dropped, and what follows it is read as a new
  // line: "; tail" is a comment, "TAIL 1" an unknown keyword, "PIPE 12" a valid setting.
  const std::string value69(69, 'u');
  struct Case {
    const char* label;
    std::string line;
    int code;
    std::string userString;
  };
  const Case cases[] = {
      {"80 characters fit", "USERSTRING " + value69, -1, value69},
      {"character 81 is lost", "USERSTRING " + value69 + "Z", -1, value69},
      {"a comment tail is harmless", "USERSTRING " + value69 + "Z; tail", -1, value69},
      {"a tail that is no keyword stops the run", "USERSTRING " + value69 + "ZTAIL 1",
       run::exit_code::kInvalidConfigKeyword, value69},
      {"the tail is a line of its own", "USERSTRING " + value69 + "ZPIPE 12", -1, value69},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Load reuses the fixture's context, so the settings are reset here; a text left by the case
    // before would otherwise hide a line that stored nothing.
    ctx.settings = run::RunSettings();
    EXPECT_EQ(Load(c.line + "\r\n"), c.code);
    // This holds for the case that ends the run too: the first 80 characters are applied before
    // the tail is refused.
    EXPECT_EQ(ctx.settings.userString, c.userString);
  }
  // Looks at what the last case left, since the reset comes at the top of the loop. The PIPE case
  // must therefore stay last in the table.
  EXPECT_EQ(ctx.settings.pipeColumn, 12);
}

TEST_F(ConfigRig, DownloadDirectoriesAreScannedIntoTheDiskList) {
  dir.Write("dl1/a.zip", "a");
  dir.Write("dl1/SAME.ZIP", "old");
  dir.Write("dl1/sub/inner.zip", "x");  // a sub-directory is not a file
  dir.Write("dl2/SAME.ZIP", "new");
  Stamp("dl1/a.zip", 2001, 1, 2);
  Stamp("dl1/SAME.ZIP", 1992, 3, 4);
  Stamp("dl2/SAME.ZIP", 1993, 11, 30);

  // The first directory is written with a trailing backslash, the second without; downloadDirs
  // below holds both without one.
  EXPECT_EQ(Load("DLFILE " + Path("dl1") + "\\\r\nDLFILE " + Path("dl2") + "\r\n"), -1);
  // a.zip and both SAME.ZIP files: a name found in two directories keeps two entries, and the
  // choice between them is made at lookup.
  ASSERT_EQ(ctx.diskFiles.size(), 3u);
  EXPECT_EQ(ctx.settings.downloadDirs,
            (std::vector<std::string>{Path("dl1"), Path("dl2")}));
  const run::DiskFileEntry* a = testing::LatestOnDisk(ctx.diskFiles, "A.ZIP");
  ASSERT_NE(a, nullptr);
  // The date text is year, month, day with two digits each, so 2 January 2001 becomes 01/01/02.
  EXPECT_EQ(a->diskDate, "01/01/02");
  const run::DiskFileEntry* same = testing::LatestOnDisk(ctx.diskFiles, "SAME.ZIP");
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->diskDate, "93/11/30");  // the later DLFILE line wins
  EXPECT_EQ(testing::LatestOnDisk(ctx.diskFiles, "INNER.ZIP"), nullptr);

  // The count covers every directory so far; it is drawn, not logged.
  EXPECT_EQ(RowText(kit, 2).substr(0, 16), "Found (3) Files.");
  EXPECT_EQ(AttrAt(kit, 1, 2) & 0x0F, 14);
  // "Found (" fills columns 1 to 7, so column 8 is the first digit of the count. The mask keeps
  // the foreground colour: 14 is yellow for the text, 12 light red for the number.
  EXPECT_EQ(AttrAt(kit, 8, 2) & 0x0F, 12);
  EXPECT_EQ(display.LogText().find("Found ("), std::string::npos);
  const std::string scanning = "Scanning " + support::UpcaseText(Path("dl2")).str();
  // Both directories are announced on row 3, so the last one stands there. The extra blank
  // compared shows that nothing of an earlier text follows it directly.
  EXPECT_EQ(RowText(kit, 3).substr(0, scanning.size() + 1), scanning + " ");
  EXPECT_EQ(AttrAt(kit, 1, 3) & 0x0F, 10);
}

// The count is drawn once a directory's files are all in the list. After
// each directory the screen, the cursor and the attribute, and in the end
// the log and the frames shown, are those of drawing it after every file
// (the model below), also with a directory that has no file, or is
// missing, before or after one that has files.
TEST(ConfigScan, FoundCountEndsAsWhenDrawnAfterEveryFile) {
  struct Case {
    const char* label;
    std::vector<std::string> dirs;
  } cases[] = {
      {"files, then none", {"three", "empty"}},
      {"none first", {"empty", "two", "three"}},
      {"an empty one between", {"two", "empty", "three"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::RunRig rig;
    for (const char* name : {"three/a.zip", "three/B.ARC", "three/c", "two/x.zip", "two/Y.ZIP",
                             "empty/sub/inner.zip"}) {
      rig.dir.Write(name, "x");
    }
    testing::FakeDisplay modelDisplay;
    testing::FakeClock modelClock;
    // The model is a second console with its own display and clock. It is drawn by hand in step
    // with the scan, so any difference between the two comes from how the scan draws.
    console::ConsoleKit model(modelDisplay, modelClock);
    std::size_t total = 0;
    for (const std::string& d : c.dirs) {
      ScanDownloadDirectory(rig.ctx, rig.Path(d));
      model.MoveCursor(1, 3);
      model.SetForeground(console::kLightGreen);
      model.SetBackground(console::kBlack);
      model.Out("\r");
      model.Out("Scanning " + support::UpcaseText(rig.Path(d)).str());
      model.ClearToLineEnd();
      // Must agree with the files written above. "empty" holds only a sub-directory, which counts
      // for nothing, so its pass draws no count and the one from before stays on the screen.
      const std::size_t files = d == "three" ? 3 : d == "two" ? 2 : 0;
      for (std::size_t i = 0; i < files; ++i) {
        console::ScreenOnly guard(model);
        model.MoveCursor(1, 2);
        model.SetForeground(console::kYellow);
        model.Out("Found (");
        model.SetForeground(console::kLightRed);
        // The total runs on across directories: "two", "empty", "three" leaves 2, 2 and then 5.
        model.Out(std::to_string(++total));
        model.SetForeground(console::kYellow);
        model.Out(") Files.");
        model.ClearToLineEnd();
      }
      SCOPED_TRACE("after " + d);
      ASSERT_EQ(rig.ctx.diskFiles.size(), total);
      // 4000 bytes are the whole text screen, 80 by 25 cells with a character and an attribute
      // byte each, so colours are compared along with the text.
      EXPECT_EQ(std::vector<std::uint8_t>(rig.kit.ScreenMemory(), rig.kit.ScreenMemory() + 4000),
                std::vector<std::uint8_t>(model.ScreenMemory(), model.ScreenMemory() + 4000));
      EXPECT_EQ(rig.kit.CursorColumn(), model.CursorColumn());
      EXPECT_EQ(rig.kit.CursorRow(), model.CursorRow());
      EXPECT_EQ(rig.kit.CurrentAttribute(), model.CurrentAttribute());
    }
    // Ends the scanning line on both consoles before the logs are compared, so that text still
    // held in an unfinished line would show up as well.
    rig.kit.Out("\r\n");
    model.Out("\r\n");
    EXPECT_EQ(rig.display.log, modelDisplay.log);
    EXPECT_EQ(rig.display.presents, modelDisplay.presents);
  }
}

TEST(ConfigScan, DownloadDirectoryThatIsNotThereStopsTheRun) {
  struct Case {
    const char* label;
    std::string value;      // the DLFILE value
    std::string hostPath;   // below the temp directory
  } cases[] = {
      {"missing", "C:\\FILES\\GONE", "/FILES/GONE"},
      {"a trailing tab", "C:\\FILES\\MAIN\t", "/FILES/MAIN\t"},
      {"a file, not a directory", "C:\\FILES\\README", "/FILES/README"},
      {"below a missing directory", "C:\\CDROM\\GAMES\\", "/CDROM/GAMES"},
      {"a host path", "@/FILES/GONE/DEEPER", "/FILES/GONE/DEEPER"},
      {"on a drive that is not mapped", "D:\\GAMES", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    testing::RunRig rig;
    // Maps drive C to the temporary directory, so C:\FILES\GONE is looked for at FILES/GONE below
    // it. Drive D gets no mapping, which is the last case.
    rig.system.env["MERIX_DRIVE_C"] = rig.dir.str();
    // MAIN exists and has a file, so the case with the trailing tab fails only because the tab is
    // taken as part of the name. A configuration line would have trimmed it; this direct call does
    // not.
    rig.dir.Write("FILES/MAIN/A.ZIP", "x");
    rig.dir.Write("FILES/README", "x");
    std::string value = c.value;
    // The temporary directory is not known when the table is written, so "@" holds its place for a
    // path given in host form.
    if (value[0] == '@') value.replace(0, 1, rig.dir.str());
    try {
      ScanDownloadDirectory(rig.ctx, value);
      // ADD_FAILURE does not leave the test, so the message and the list are still checked and the
      // remaining cases still run.
      ADD_FAILURE() << "the run went on";
    } catch (const support::RunEnded& end) {
      EXPECT_EQ(end.code, run::exit_code::kDownloadDirMissing);
    }
    // The message quotes the value as given and adds where it was looked for on the host, or, when
    // the drive has no mapping, says so instead.
    const std::string expected =
        "DLFILE directory \"" + value + "\" " +
        (c.hostPath.empty() ? "(its drive is not mapped)"
                            : "(host path \"" + rig.dir.str() + c.hostPath + "\")");
    EXPECT_NE(rig.display.LogText().find(expected), std::string::npos) << rig.display.LogText();
    EXPECT_TRUE(rig.ctx.diskFiles.empty());
  }
}

TEST(ConfigScan, EmptyDownloadDirectorySearchesNothing) {
  // With no directory named, nothing is searched (not the host's root).
  testing::RunRig rig;
  // A lone slash or backslash is treated like the empty value. Unlike a directory that is missing,
  // none of the three ends the run.
  for (const char* value : {"", "\\", "/"}) {
    SCOPED_TRACE(value);
    ScanDownloadDirectory(rig.ctx, value);
    // The count of find calls is the real check: an empty list alone could also come from a search
    // that found no files.
    EXPECT_EQ(rig.files.Calls(platform::DosOperation::kFind), 0);
    EXPECT_TRUE(rig.ctx.diskFiles.empty());
  }
}

}  // namespace
}  // namespace merix::app
