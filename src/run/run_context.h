// The run context: every record of one run and the services it uses, passed
// by reference to each phase so a unit test can build one in a few lines.
//
// Paths are kept whole in memory (a cut path would silently name another
// file on the host); every other text keeps the width of its field.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console/console_kit.h"
#include "console/phase_screens.h"
#include "platform/clock.h"
#include "platform/dos_files.h"
#include "platform/file_trust.h"
#include "platform/system.h"
#include "run/work_database.h"
#include "support/counted_string.h"
#include "support/resilient_files.h"
#include "support/text_file.h"

namespace merix::run {

inline constexpr int kMaxConferences = 101;
inline constexpr int kMaxDirFiles = 100;
inline constexpr int kMaxDownloadDirs = 100;

// Every value from the configuration file and the BBS system file.
struct RunSettings {
  // Configuration file.
  std::string configPath;
  std::string systemFilePath;             // PCB
  bool callerLogEnabled = false;          // CALLERLOG
  std::string workDatabasePath;           // OUTFILE
  support::CountedString<100> userString;          // USERSTRING
  std::int16_t pipeColumn = 32;           // PIPE
  std::string bulletinPath;               // BLT, upper-cased
  std::string bulletinHtmlPath;           // BLTHTML, as written (web names keep their case)
  support::CountedString<2> minDownloadText;       // MIN_DOWNLOAD
  std::int16_t minDlCount = 1;            // MIN_DLCOUNT
  support::CountedString<3> keepBackups = "NO";    // BAKS, upper-cased
  std::array<support::CountedString<255>, kMaxConferences> conferenceList{};  // CONFS
  std::uint16_t conferenceCount = 0;
  std::vector<std::string> downloadDirs;  // DLFILE, trailing backslash removed
  std::vector<std::string> downloadLogArchives;  // DLLOG_ARCHIVE, each as written

  // BBS system file.
  std::string callerLogPath;              // line 30
  std::string conferenceNamesPath;        // line 31 (".@@@" is appended)
  std::string downloadLogPath;            // line 46
  support::CountedString<80> boardTitle;           // line 94
};

struct RunSwitches {
  bool markDatabase = false;   // /DB
  bool forceRecreate = false;  // /NEW
  bool noTag = false;          // /NOTAG
  bool stripCounts = false;    // /CLEAR
  // Started as root: a path read from the board's own files must stay on
  // the board (app/sysop_files.h).
  bool pathsOnTheBoard = false;
  // Started as root: --user=USER[:GROUP] as given ("" without it), whether a
  // dry run keeps root (it writes to its private directory only), and
  // whether the board's user has been settled (app/sysop_files.h).
  std::string userOption;
  bool keepRoot = false;
  bool userSettled = false;
  // The configuration file, opened as root before the switch to a user who
  // does not own it, held for the stamp at the end (kNoHandle otherwise).
  platform::Handle configForStamp = platform::kNoHandle;
  // Started as root: the configuration file and the BBS system file as
  // their check found them (app/sysop_files.h); none when not checked.
  std::optional<platform::CheckedFile> configChecked;
  std::optional<platform::CheckedFile> systemFileChecked;
};

// A moment as the caller log dates its lines (the HOT FILES bulletin's
// heading takes the time too).
struct ClockTexts {
  support::CountedString<20> date;  // MM-DD-YY
  support::CountedString<20> time;  // (HH:MM)
};

struct RunDates {
  support::CountedString<20> todayText;   // MM-DD-YYYY
  support::CountedString<10> lastRunText; // MM-DD-YYYY
};

// What run dating decides from the configuration file's date and the work
// database: whether the download log is read again, and which counts the
// new work database keeps (recreate: every count of the log; update: the
// files downloaded since the last run).
struct RunMode {
  bool recreate = false;
  bool update = false;
  bool ReadsLog() const { return recreate || update; }
};

// One file found in a DLFILE directory.
struct DiskFileEntry {
  support::CountedString<12> fileName;
  support::CountedString<8> diskDate;  // YY/MM/DD
};

// The files found on disk, in the order found. The first match searched
// from the most recently added entry backwards decides a name's date (the
// download tree keeps an index of the names for that lookup).
class DiskFileList {
 public:
  void Add(const DiskFileEntry& entry) { entries_.push_back(entry); }
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  // The entries in the order found (the head is the last).
  const DiskFileEntry& InOrderFound(std::size_t i) const { return entries_[i]; }

 private:
  std::vector<DiskFileEntry> entries_;
};

struct ConferenceRecord {
  support::CountedString<14> name;
  support::CountedString<30> uploadDirPath;
  support::CountedString<65> dirListPath;
};

// The current conference's DIR files, the upload DIR file last.
struct DirTable {
  std::array<support::CountedString<30>, kMaxDirFiles + 1> dirFilePath{};     // 1..100 used
  std::array<support::CountedString<35>, kMaxDirFiles + 1> dirDescription{};  // 1..100 used
  std::uint16_t dirFileCount = 0;
};

// The run's counters. What one listing counts travels with its rewrite
// (dirs/annotate.cpp) and joins these once the listing is done.
struct RunCounters {
  // 32 bits wide: a count of 65,536 annotated entries must not read as
  // none.
  std::uint32_t entriesUpdatedTotal = 0;
  std::int32_t recordsLeftToMatch = 0;
  double runStartSeconds = 0;
  console::Elapsed elapsed;
};

struct RunContext {
  RunContext(platform::DosFiles& dosFiles, platform::Clock& systemClock,
             platform::System& host, console::ConsoleKit& kit, std::int16_t retryCount)
      : filesOnce(dosFiles), clock(systemClock), system(host), console(kit),
        filesWithRetry(dosFiles, kit, systemClock, retryCount) {}

  // The file services two ways: each call tried once, its DOS code handed
  // back unreported; or retried RETRY_COUNT times, a failure reported on
  // the screen.
  platform::DosFiles& filesOnce;
  platform::Clock& clock;
  platform::System& system;
  console::ConsoleKit& console;
  support::ResilientFiles filesWithRetry;

  // Command-line arguments after the program name.
  std::vector<std::string> args;

  RunSettings settings;
  RunSwitches switches;
  RunDates dates;
  RunCounters counters;
  DiskFileList diskFiles;
  ConferenceRecord conference;
  DirTable dirTable;

  // Caller log: the run's start as its lines date it, and the log.
  ClockTexts start;
  support::TextFile callerLog;

  // The work database of the DIR phase.
  WorkDatabase workDb;

  // DIR files left as they were because another process held them past
  // the retries; the end of the run names them.
  std::vector<std::string> filesLeftBusy;
  // DIR files left as they were because they are read-only.
  std::vector<std::string> filesLeftReadOnly;
  // DIR files whose new contents were their old bytes, and so were not
  // replaced; a dry run's report lists them as unchanged.
  std::vector<std::string> listingsUnchanged;
  // Extra outputs (the bulletin's HTML page) that could not be written,
  // each as its DOS error text and path; the end of the run names them.
  std::vector<std::string> extraOutputsFailed;
};

// Seconds since midnight with hundredths, from the clock.
double TimeOfDaySeconds(platform::Clock& clock);

}  // namespace merix::run
