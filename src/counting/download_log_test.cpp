#include "counting/download_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "console/console_kit.h"
#include "console/phase_screens.h"
#include "console/screen_ops.h"
#include "counting/download_tree.h"
#include "support/error_text.h"
#include "support/line_reader.h"
#include "support/text_file.h"
#include "platform/dos_files_posix.h"
#include "run/end_run.h"
#include "run/run_context.h"
#include "run/work_database.h"
#include "support/termination.h"
#include "testkit/fakes.h"
#include "testkit/faulty_dos_files.h"
#include "testkit/log_lines.h"
#include "testkit/run_rig.h"
#include "testkit/screen_cells.h"

namespace merix::counting {
namespace {

using merix::testing::CursorShown;

using merix::testing::FakeClock;
using merix::testing::LogEntry;
using merix::testing::ParseLogLine;
using merix::testing::FakeDisplay;
using merix::testing::FakeSystem;
using merix::testing::ReadFileBytes;
using merix::testing::TempDir;
using platform::DosOperation;

// Commas in a row count as one separator and leading ones are skipped, so ",,xD,,USER" still has
// xD as field 1. Only an upper-case D as the second character of field 1 counts as a download. The
// cuts go by position, with blanks included: " 10:23 " keeps its first five characters, " 10:2".
TEST(ParseLogLine, Fields) {
  struct Case {
    const char* label;
    const char* line;
    const char* date;
    const char* time;
    const char* name;
    int increment;
  };
  const Case cases[] = {
      {"download", "xD,USER,01-05-1991,10:23,FILE.ZIP", "01-05-1991", "10:23", "FILE.ZIP", 1},
      {"upload", "xU,USER,01-05-1991,10:23,FILE.ZIP", "01-05-1991", "10:23", "FILE.ZIP", 0},
      {"lower-case d", "xd,USER,01-05-1991,10:23,FILE.ZIP", "01-05-1991", "10:23", "FILE.ZIP",
       0},
      {"single character field 1", "D,USER,01-05-1991,10:23,FILE.ZIP", "01-05-1991", "10:23",
       "FILE.ZIP", 0},
      {"leading and repeated commas", ",,xD,,USER,,01-05-1991,10:23,FILE.ZIP", "01-05-1991",
       "10:23", "FILE.ZIP", 1},
      {"log line as the BBS writes it", "(D),MARY JONES,12-01-1992,10:00,PKZ204G.EXE,Z,0,2400",
       "12-01-1992", "10:00", "PKZ204G.EXE", 1},
      {"short line", "(D),USER,01-05-1991", "01-05-1991", "", "", 1},
      {"empty line", "", "", "", "", 0},
      {"only commas", ",,,,", "", "", "", 0},
      {"13-character name cut to 12", "(D),U,01-05-1991,10:23,ABCDEFGH.ZIPX", "01-05-1991",
       "10:23", "ABCDEFGH.ZIP", 1},
      {"date cut to 16, time to 5", "(D),U,01-05-1991-and-more,10:23:59,A.ZIP",
       "01-05-1991-and-m", "10:23", "A.ZIP", 1},
      {"blanks kept", "(D), U , 01-05-1991 , 10:23 , A.ZIP ", " 01-05-1991 ", " 10:2",
       " A.ZIP ", 1},
      {"more than nine fields", "(D),U,d,t,A.ZIP,6,7,8,9,10,11,12", "d", "t", "A.ZIP", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    LogEntry e = ParseLogLine(c.line);
    EXPECT_EQ(e.dlDate.view(), c.date);
    EXPECT_EQ(e.dlTime.view(), c.time);
    EXPECT_EQ(e.fileName.view(), c.name);
    EXPECT_EQ(e.downloadIncrement, c.increment);
  }
}

struct Rig : merix::testing::RunRig {

  Rig() {
    ctx.settings.downloadLogPath = (dir.path() / "DOWNLOAD.TXT").string();
    ctx.settings.workDatabasePath = (dir.path() / "MERIX.DAT").string();
    ctx.settings.configPath = "c:\\pcb\\merix.cfg";
    ctx.args = {ctx.settings.configPath};
    ctx.settings.boardTitle = "Sample Board";
    ctx.diskFiles.Add(run::DiskFileEntry{"A.ZIP", "92/12/01"});
    ctx.diskFiles.Add(run::DiskFileEntry{"B.ZIP", "92/12/02"});
  }
  void Log(const std::string& bytes) { dir.Write("DOWNLOAD.TXT", bytes); }
  // Runs the phase; the exit code when it ended the run, -1 when it returned.
  int Run() {
    try {
      ProcessDownloadLog(ctx, run::RunMode{true, false}, state);
      return -1;
    } catch (const support::RunEnded& end) {
      return end.code;
    }
  }
  std::string Log() const { return display.LogText(); }
  LogPhaseState state;
};

TEST(ProcessDownloadLog, CountsTheLogIntoTheWorkDatabase) {
  Rig rig;
  rig.Log(
      "(D),JOHN SMITH,12-01-1992,10:00,B.ZIP,Z,0,2400\r\n"
      "(D),MARY JONES,12-02-1992,11:00,A.ZIP,Z,0,2400\r\n"
      "(U),MARY JONES,12-03-1992,12:00,A.ZIP,Z,0,2400\r\n"
      "(D),MARY JONES,12-04-1992,13:00,GONE.ZIP,Z,0,2400\r\n"
      "(D),JOHN SMITH,12-05-1992,14:00,A.ZIP,Z,0,2400\r\n"
      "\x1A");
  rig.display.keys = {'x'};  // any key but ESC is ignored
  EXPECT_EQ(rig.Run(), -1);

  std::string db = ReadFileBytes(rig.ctx.settings.workDatabasePath);
  ASSERT_EQ(db.size(), 86u);
  EXPECT_EQ(db.substr(0, 6), "\x05" "A.ZIP");
  EXPECT_EQ(db.substr(13, 2), std::string("\x02\x00", 2));
  EXPECT_EQ(db.substr(15, 11), "\x0A" "12-05-1992");
  EXPECT_EQ(db.substr(43, 6), "\x05" "B.ZIP");
  EXPECT_EQ(rig.state.filesWritten, 2u);
  EXPECT_EQ(rig.state.progress.recordsReadCounter, 6) << "five lines read";

  std::string log = rig.Log();
  EXPECT_NE(log.find("Processing      4 records in " + rig.ctx.settings.downloadLogPath),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("2 Files with 1 or more Downloads written."), std::string::npos) << log;
  EXPECT_EQ(rig.kit.Window().y1, 0);
  EXPECT_EQ(rig.kit.Window().y2, 24);
}

TEST(ProcessDownloadLog, EstimateAndProgressScale) {
  struct Case {
    const char* label;
    std::size_t bytes;
    long estimate;
    std::uint16_t scale;
  };
  const Case cases[] = {
      {"5765 bytes", 5765, 100, 2},
      {"1000 bytes", 1000, 17, 17},
      {"empty", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Rig rig;
    // Lines that name no file on disk, filling exactly the size wanted.
    std::string bytes;
    while (bytes.size() + 40 <= c.bytes) bytes += "(D),U,01-01-1992,10:00,NONE.ZIP,Z,0,24\r\n";
    bytes += std::string(c.bytes - bytes.size(), 'x');
    rig.Log(bytes);
    EXPECT_EQ(rig.Run(), 0);
    EXPECT_EQ(std::lround(rig.state.recordEstimate), c.estimate);
    EXPECT_EQ(rig.state.progressScale, c.scale);
  }
}

TEST(ProcessDownloadLog, EmptyLogWritesNoRecordAndEndsTheRun) {
  Rig rig;
  merix::testing::WriteFileBytes(rig.ctx.settings.workDatabasePath, std::string(43, 'x'));
  rig.Log("");
  EXPECT_EQ(rig.Run(), 0);
  EXPECT_EQ(ReadFileBytes(rig.ctx.settings.workDatabasePath), "");
  EXPECT_EQ(rig.state.progress.recordsReadCounter, 1) << "no line read";
  std::string log = rig.Log();
  EXPECT_NE(log.find("Processing      0 records in "), std::string::npos) << log;
  EXPECT_NE(log.find("No New Records to update!"), std::string::npos) << log;
}

TEST(ProcessDownloadLog, EscAbortsWith86BeforeTheNextLine) {
  Rig rig;
  rig.Log("(D),U,12-01-1992,10:00,A.ZIP\r\n(D),U,12-01-1992,10:00,B.ZIP\r\n");
  rig.display.keys = {27};
  EXPECT_EQ(rig.Run(), 86);
  EXPECT_EQ(rig.state.progress.recordsReadCounter, 1) << "no line parsed";
  EXPECT_NE(rig.Log().find("Program Aborted!"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(rig.ctx.settings.workDatabasePath));
}

TEST(ProcessDownloadLog, LogThatCannotBeOpened) {
  {
    SCOPED_TRACE("missing: 88");
    Rig rig;
    EXPECT_EQ(rig.Run(), 88);
    EXPECT_NE(rig.Log().find("Cant open the file " + rig.ctx.settings.downloadLogPath),
              std::string::npos)
        << rig.Log();
    EXPECT_TRUE(CursorShown(rig.kit));
  }
  {
    SCOPED_TRACE("a file when looked at, a terminal when opened: 87, never read");
    Rig rig;
    rig.Log("(D),U,12-01-1992,10:00,A.ZIP\r\n");
    const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    ASSERT_EQ(::grantpt(terminal), 0);
    ASSERT_EQ(::unlockpt(terminal), 0);
    const std::string path = rig.ctx.settings.downloadLogPath;
    rig.files.BeforeOperation(DosOperation::kOpen, [&] {
      std::filesystem::remove(path);
      std::filesystem::create_symlink(::ptsname(terminal), path);
    }, "DOWNLOAD.TXT", 0, 1);
    EXPECT_EQ(rig.Run(), 87);
    EXPECT_NE(rig.Log().find("Not a regular file: " + path), std::string::npos) << rig.Log();
    EXPECT_TRUE(CursorShown(rig.kit));
    ::close(terminal);
  }
  {
    SCOPED_TRACE("a pipe in its place once it is open: the file opened is read");
    Rig rig;
    rig.Log("(D),U,12-01-1992,10:00,A.ZIP\r\n");
    const std::string path = rig.ctx.settings.downloadLogPath;
    auto swap = [&] {
      std::filesystem::remove(path);
      ::mkfifo(path.c_str(), 0600);
    };
    // A second open of the log would meet the pipe.
    rig.files.BeforeOperation(DosOperation::kOpen, swap, "DOWNLOAD.TXT", 1, 1);
    rig.files.BeforeOperation(DosOperation::kRead, swap, "DOWNLOAD.TXT", 0, 1);
    EXPECT_EQ(rig.Run(), -1) << "the run ended: " << rig.Log();
    EXPECT_NE(rig.Log().find("1 Files with 1 or more Downloads written."), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_fifo(path));
  }
  {
    SCOPED_TRACE("opened, but its size cannot be told: 88, nothing written");
    Rig rig;
    rig.Log("(D),U,12-01-1992,10:00,A.ZIP\r\n");
    rig.files.FailOperation(DosOperation::kIdentify, 30, 0, -1, "DOWNLOAD.TXT");
    EXPECT_EQ(rig.Run(), 88);
    EXPECT_NE(rig.Log().find("Cant measure the file " + rig.ctx.settings.downloadLogPath),
              std::string::npos)
        << rig.Log();
    EXPECT_EQ(rig.files.Calls(DosOperation::kCreateNew), 0) << "no work database was begun";
  }
}

// ---------------------------------------------------------------------------
// Reading in chunks, on threads or not, against the log read line by line:
// the same tree, the same frames, the same screen and plain log.

// A display that keeps every frame it is shown, and answers the keyboard
// poll with an ESC at the poll chosen.
class FrameRecorder : public FakeDisplay {
 public:
  std::vector<std::string> frames;
  long escAtPoll = -1;  // from 0; -1: never
  long polls = 0;
  void Present(const std::uint8_t* cells, int column, int row, bool cursor, bool blink) override {
    FakeDisplay::Present(cells, column, row, cursor, blink);
    frames.emplace_back(reinterpret_cast<const char*>(cells), platform::kScreenBytes);
    // The cursor position and the two flags go into the frame's text, so frames with equal cells
    // but a different cursor still compare as different.
    frames.back() += std::to_string(column) + "," + std::to_string(row) + (cursor ? "c" : "") +
                     (blink ? "b" : "");
  }
  bool KeyWaiting() override {
    // The ESC is queued just before the base class looks at the keys, so the chosen poll itself
    // sees it. Polls count from 0 and come every 64 lines: poll 17 falls after 17 * 64 = 1088
    // lines.
    if (polls++ == escAtPoll) keys.push_back(27);
    return FakeDisplay::KeyWaiting();
  }
};

struct Outcome {
  int code = -1;  // the exit code when the reading ended the run
  std::vector<std::string> nodes;
  std::vector<std::string> frames;
  std::string screen;
  int cursorColumn = 0, cursorRow = 0, attribute = 0, bells = 0;
  std::string log;
  std::uint32_t recordsRead = 0;
  std::string failed;  // what a run-time error names
  // The defaulted comparison covers each member, so a field added to Outcome is compared without
  // further code.
  bool operator==(const Outcome&) const = default;
};

class ReadingRig {
 public:
  ReadingRig(const std::string& log, const std::vector<std::string>& onDisk, unsigned processors,
             long escAtPoll, std::uint64_t freeMemory) {
    system.processors = processors;
    system.freeMemory = freeMemory;
    display.interactive = true;
    display.escAtPoll = escAtPoll;
    // One DOS path for every rig: the screen and the plain log name it.
    dir.Write("PCB/DOWNLOAD.TXT", log);
    system.env["MERIX_DRIVE_C"] = dir.str();
    ctx.settings.downloadLogPath = "C:\\PCB\\DOWNLOAD.TXT";
    for (const std::string& name : onDisk) ctx.diskFiles.Add(run::DiskFileEntry{name, "92/12/01"});
  }

  // The log read the plain way, one line at a time: each line read,
  // counted on the screen and in the tree, the keyboard asked every 64
  // lines. The reading in chunks must leave what this leaves.
  void ReadLineByLine() {
    const std::string& path = ctx.settings.downloadLogPath;
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(dir.path() / "PCB/DOWNLOAD.TXT"));
    Begin(size);
    support::TextFile log;
    log.AssignResilient(ctx.filesWithRetry, path);
    ASSERT_EQ(log.OpenForInput(), 0);
    log.SetReadLimit(static_cast<std::uint64_t>(size));
    testing::LineCounter counter(ctx, tree, state.progress);
    std::uint32_t lineNumber = 0;
    while (!log.Eof()) {
      if (lineNumber++ % 64 == 0 && kit.KeyWaiting() && kit.ReadKeyChar() == 27) {
        run::ShowAborted(ctx.console, 20);
        console::DisposeStatusWindow(kit, state.progress);
        run::EndRun(run::exit_code::kAbortInDownloadLog);
      }
      char line[80];
      const LogFields fields =
          SplitLogLine(std::string_view(line, support::ReadTextLineInto(log, line, 80)));
      if (!console::CountReadLine(state.progress, state.recordEstimate, counter.FreeMemory())) {
        console::ScreenOnly guard(kit);
        console::ShowReadProgress(kit, state.progress, state.recordEstimate, counter.FreeMemory());
      }
      counter.Count(fields);
    }
    log.CheckIo("READ");  // a failed read ends the run once the lines are counted
    log.Close();
  }

  // What ReadDownloadLog shows before its first line.
  void Begin(std::int64_t size) {
    state.recordEstimate = static_cast<double>(size) / kBytesPerLogLine;
    kit.MoveCursor(1, 2);
    kit.SetForeground(console::kWhite);
    kit.Out("Processing ");
    kit.Out(console::FormatThousands(std::round(state.recordEstimate), 6, 0).view());
    kit.Out(" records in ");
    kit.SetForeground(console::kYellow);
    kit.Out(ctx.settings.downloadLogPath);
    kit.Out("\r\n");
    kit.SetForeground(console::kWhite);
    state.progressScale = ProgressScale(state.recordEstimate);
    console::OpenStatusWindow(kit, state.progress, state.progressScale,
                              state.recordEstimate);
  }

  void ReadInChunks(std::size_t chunkBytes) {
    support::TextFile log;
    LogReading reading;
    reading.chunkBytes = chunkBytes;
    reading.threadsFrom = 0;  // threads whenever there are processors for them
    ReadDownloadLog(ctx, log, tree, state, reading);
    log.Close();
  }

  template <typename Read>
  Outcome Run(Read read) {
    Outcome outcome;
    try {
      read();
    } catch (const support::RunEnded& end) {
      outcome.code = end.code;
    } catch (const support::RuntimeErrorExit& error) {
      outcome.code = error.number;
      outcome.failed = error.location;
    }
    for (const DownloadNode* node : tree.InOrder()) {
      outcome.nodes.push_back(node->fileName.str() + " " + std::to_string(node->count) + " " +
                              node->dlDate.str() + " " + node->dlTime.str() + " " +
                              node->diskDate.str());
    }
    outcome.frames = display.frames;
    outcome.screen.assign(reinterpret_cast<const char*>(kit.ScreenMemory()), platform::kScreenBytes);
    outcome.cursorColumn = kit.CursorColumn();
    outcome.cursorRow = kit.CursorRow();
    outcome.attribute = kit.CurrentAttribute();
    outcome.bells = display.bells;
    outcome.log = display.LogText();
    outcome.recordsRead = state.progress.recordsReadCounter;
    return outcome;
  }

  TempDir dir;
  FakeSystem system;
  FakeClock clock;
  FrameRecorder display;
  platform::PosixDosFiles posix{system};
  testing::FaultyDosFiles files{posix};
  console::ConsoleKit kit{display, clock};
  run::RunContext ctx{files, clock, system, kit, 1};
  LogPhaseState state;
  DownloadTree tree;
};

// A log as a BBS writes it, with what odd logs hold: uploads, names not on
// disk, long lines, CRs, Ctrl-Zs and tabs inside lines, empty lines, runs of
// commas, fields longer than what is kept of them, lines that stop before
// the name or at its end; names first met all through it, some often
// enough to reach the count's cap.
std::string GeneratedLog(std::mt19937& random, int lines, std::vector<std::string>* onDisk) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back("F" + std::to_string(1000 + i) + ".ZIP");
  for (int i = 0; i < 300; i += 3) onDisk->push_back(names[i]);
  onDisk->push_back("HOT.ZIP");
  onDisk->push_back("LONGNAME.ZIP");
  onDisk->push_back("DATED.ZIP");
  std::string log;
  for (int i = 0; i < lines; ++i) {
    const int odd = static_cast<int>(random() % 40);
    const std::string& name = random() % 3 == 0 ? std::string("HOT.ZIP") : names[random() % (1 + i % 300)];
    const char* type = random() % 10 == 0 ? "(U)" : "(D)";
    std::string line = std::string(type) + ",USER " + std::to_string(i % 97) + "," +
                       "12-" + std::to_string(10 + i % 18) + "-1992," + std::to_string(10 + i % 12) +
                       ":" + std::to_string(10 + i % 50) + "," + name + ",Z,0,2400";
    if (odd == 0) line += std::string(90, 'x');        // past what a line keeps
    if (odd == 1) line.insert(5, "\r");                 // a CR the reader drops
    if (odd == 2) line.insert(line.size() / 2, "\x1A");  // a Ctrl-Z ends the line early
    if (odd == 3) line.clear();                          // an empty line
    if (odd == 5) line.insert(3, ",,");                  // a run of commas
    if (odd == 6) line.insert(0, ",");                   // a comma first
    if (odd == 7) line.insert(6, "\t");                  // a tab in the user's name
    if (odd == 8) line.replace(line.find(name), name.size(), "LONGNAME.ZIPXY");  // cut to 12
    if (odd == 9) {  // a date cut to 16
      line.insert(line.find("-1992") + 5, "-and-more");
      line.replace(line.find(name), name.size(), "DATED.ZIP");
    }
    if (odd == 10) line.resize(line.find(",Z,"));        // the name ends the line
    if (odd == 11) line.resize(line.rfind(',', line.find(",Z,") - 1));  // no name
    log += line + (odd == 4 ? "\n" : "\r\n");
  }
  return log;
}

// Lines after the log's end: none may count.
std::string AfterTheEnd() {
  std::string lines;
  // Generated dates run from 12-10 to 12-27. If one of these lines were counted, HOT.ZIP would
  // show 12-31 as its last date.
  for (int i = 0; i < 200; ++i) lines += "(D),U,12-31-1992,23:59,HOT.ZIP,Z,0,2400\r\n";
  return lines;
}

// Each case is read once line by line for the expected outcome, then eight times in chunks: four
// chunk sizes, each with one and with four processors.
TEST(ReadDownloadLog, InChunksAsLineByLine) {
  struct Case {
    const char* label;
    int lines;
    std::string tail;  // after the generated lines
    long escAtPoll;
    std::uint64_t freeMemory;
  };
  const Case cases[] = {
      {"a log ending in a Ctrl-Z", 3000, "\x1A", -1, 400000},
      {"no Ctrl-Z, the last line without its end", 2500, "(D),U,12-01-1992,10:00,HOT.ZIP", -1, 400000},
      {"a Ctrl-Z at the start of a line ends the log", 2000, "\x1A" + AfterTheEnd(), -1, 400000},
      {"ESC at a poll", 3000, "\x1A", 17, 400000},
      {"ESC at the first poll", 500, "", 0, 400000},
      {"no memory for the first new name", 800, "", -1, 400},
      {"a long line without LF at the end", 900, std::string(5000, 'y') + "\r" + std::string(300, 'z'), -1,
       400000},
  };
  for (const Case& c : cases) {
    // The seed is the number of lines, so a case gets the same log on each run and a failure can
    // be repeated.
    std::mt19937 random(static_cast<unsigned>(c.lines));
    std::vector<std::string> onDisk;
    const std::string log = GeneratedLog(random, c.lines, &onDisk) + c.tail;
    ReadingRig byLine(log, onDisk, 1, c.escAtPoll, c.freeMemory);
    const Outcome expected = byLine.Run([&] { byLine.ReadLineByLine(); });
    // Guards against a comparison that passes only because neither reading showed anything.
    ASSERT_FALSE(expected.frames.empty());
    // The sizes go from chunks smaller than a line, through 61 bytes, little more than a usual
    // line, to 1 MiB, which holds the whole log in one chunk. Chunks consist of whole lines, so
    // the smallest sizes put the most chunk borders into the log.
    for (std::size_t chunkBytes : {std::size_t{1}, std::size_t{61}, std::size_t{4096}, std::size_t{1} << 20}) {
      for (unsigned processors : {1u, 4u}) {
        SCOPED_TRACE(std::string(c.label) + ", chunks of " + std::to_string(chunkBytes) + " bytes, " +
                     std::to_string(processors) + " processors");
        ReadingRig inChunks(log, onDisk, processors, c.escAtPoll, c.freeMemory);
        Outcome got = inChunks.Run([&] { inChunks.ReadInChunks(chunkBytes); });
        // A run that ends in the log writes nothing of what it counted.
        if (expected.code != -1) got.nodes = expected.nodes;
        EXPECT_EQ(got.code, expected.code);
        EXPECT_TRUE(got.nodes == expected.nodes) << "a node differs";
        EXPECT_EQ(got.frames.size(), expected.frames.size());
        EXPECT_TRUE(got.frames == expected.frames) << "a frame differs";
        EXPECT_TRUE(got.screen == expected.screen) << "the screen differs";
        EXPECT_EQ(got.log, expected.log);
        // Also covers what has no check of its own above: the cursor, the attribute, the bells and
        // the count of records read.
        EXPECT_TRUE(got == expected);
      }
    }
  }
}

// Lines of `width` bytes with their CR LF, each a download of one of a few
// names on disk.
std::string EvenLines(int lines, std::size_t width) {
  std::string log;
  for (int i = 0; i < lines; ++i) {
    std::string line = "(D),U,12-01-1992,10:" + std::to_string(10 + i % 50) + ",F" +
                       std::to_string(i % 7) + ".ZIP,Z";
    line.resize(width - 2, ' ');
    log += line + "\r\n";
  }
  return log;
}

// A read of the log that fails: the line it cuts ends there and the read is
// tried once more, as the line reader does; once the lines are counted, the
// run ends with the read's error. Chunks of 128 bytes are read where the
// line reader reads its buffers, so the failure cuts both at the same byte.
TEST(ReadDownloadLog, AFailedReadAsLineByLine) {
  struct Case {
    const char* label;
    std::string log;
    int skip;   // reads of the log that succeed first
    int times;  // reads that fail then
  };
  const Case cases[] = {
      {"inside a line, read again", EvenLines(60, 50), 3, 1},
      {"inside a line, twice", EvenLines(60, 50), 3, 2},
      {"at the end of a line", EvenLines(60, 32), 3, 1},
      // The Ctrl-Z came with the read before the failure, still in the text
      // carried to the next chunk: the log had ended.
      {"a Ctrl-Z at the start of a line read before the failure", EvenLines(5, 50) + "\x1A" + AfterTheEnd(),
       2, 1},
  };
  std::vector<std::string> onDisk;
  for (int i = 0; i < 7; ++i) onDisk.push_back("F" + std::to_string(i) + ".ZIP");
  for (const Case& c : cases) {
    ReadingRig byLine(c.log, onDisk, 1, -1, 400000);
    byLine.files.FailOperation(DosOperation::kRead, 30, c.skip, c.times, "DOWNLOAD.TXT");
    const Outcome expected = byLine.Run([&] { byLine.ReadLineByLine(); });
    for (unsigned processors : {1u, 4u}) {
      SCOPED_TRACE(std::string(c.label) + ", " + std::to_string(processors) + " processors");
      ReadingRig inChunks(c.log, onDisk, processors, -1, 400000);
      inChunks.files.FailOperation(DosOperation::kRead, 30, c.skip, c.times, "DOWNLOAD.TXT");
      Outcome got = inChunks.Run([&] { inChunks.ReadInChunks(128); });
      // The chunks are read ahead of the counting, so the failure's report
      // is written where the cursor is at that moment, over other cells than
      // the line reader's; what was counted and how the run ends are the
      // same.
      EXPECT_TRUE(got.nodes == expected.nodes) << "a node differs";
      EXPECT_EQ(got.recordsRead, expected.recordsRead);
      EXPECT_EQ(got.code, expected.code);
      EXPECT_EQ(got.failed, expected.failed);
      EXPECT_EQ(got.log, expected.log);
    }
  }
}

}  // namespace
}  // namespace merix::counting
