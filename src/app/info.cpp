/*
 * Answers the command lines that end without a run: help and version go to the output stream with
 * exit code 0, and the remaining actions become an error message with the usage-error code. One
 * function takes a parsed command line. The other looks through the raw arguments for a request
 * for information and, when it finds one, builds a bare command line and hands it to the first.
 * Nothing is kept between calls; the caller supplies the streams and acts on the returned code.
 */
#include "app/info.h"

#include <string>

#include "platform/cp437.h"
#include "run/end_run.h"
#include "support/version.h"

namespace merix::app {

namespace {

// One literal, joined from its lines by the compiler and written as it stands, without the code
// page conversion the version text goes through, so it has to stay plain ASCII. Its numbers are
// typed by hand: the "over 300 changed lines" repeats kMostLinesShown, and the exit codes and
// defaults repeat values kept elsewhere. A change to one of those does not reach this text by
// itself. Backslashes are doubled for the compiler, so C:\\PCB\\DIR1 prints with single ones.
constexpr const char* kUsage =
    "Usage: merix CONFIG-FILE [/DB] [/NEW] [/NOTAG] [/CLEAR] [--dry-run[=summary|full]] [--quiet]\n"
    "                          [--user=USER[:GROUP]]\n"
    "       merix --show FILE [--ice] [--user=USER[:GROUP]]\n"
    "       merix --html FILE [--ice] [-o OUT] [--user=USER[:GROUP]]\n"
    "       merix --show-db FILE [--format=table|json|csv] [--user=USER[:GROUP]]\n"
    "       merix --help | -h | --version\n"
    "\n"
    "Counts the downloads of every file still on disk from the BBS download log,\n"
    "writes the counts under each entry of the conferences' DIR files, publishes\n"
    "the HOT FILES bulletin and reports the run in the caller log.\n"
    "\n"
    "Switches (any case, any order, after the configuration file):\n"
    "  /DB     mark each work-database record found in a DIR file\n"
    "  /NEW    rebuild the work database from the whole download log\n"
    "  /NOTAG  end the bulletin with the short credit line\n"
    "  /CLEAR  remove the download-count lines instead of writing them\n"
    "  Any other /X is ignored.\n"
    "\n"
    "Options (anywhere on the line; \"--\" ends them):\n"
    "  --dry-run[=diff]   a whole run that changes no file: what it would write goes to\n"
    "                     a private directory in $TMPDIR (or /tmp), removed at the end;\n"
    "                     then each file a real run would change is listed (created,\n"
    "                     rewritten, renamed, deleted, re-stamped) by its DOS path, in\n"
    "                     the order the run names it, with a unified diff; the bulletin\n"
    "                     and a file of over 300 changed lines in one line each\n"
    "  --dry-run=summary  the same list with the number of changed lines only\n"
    "  --dry-run=full     the same with every diff, the bulletin's too\n"
    "  --quiet            nothing at all when the run ends normally; after an abnormal\n"
    "                     end what a run without it writes: the log on standard output,\n"
    "                     the errors and the end message on standard error\n"
    "  --user=USER[:GROUP]  started as root: do the board's work as USER (and GROUP,\n"
    "                     else USER's own group) from the start; without it, as the\n"
    "                     owner of the configuration file, else of the BBS system\n"
    "                     file, else of the download log's directory, when not root\n"
    "  -h, --help         this text; anywhere on the line (as --version), nothing runs\n"
    "  --version          the version\n"
    "\n"
    "Tools (in the place of the configuration file):\n"
    "  --show FILE     show a file in @X colour codes (the HOT FILES bulletin) as a\n"
    "                  caller's ANSI terminal does; plain text without a terminal\n"
    "  --html FILE     write it as a self-contained HTML page, to OUT with -o OUT\n"
    "  --ice           a background of 8 to F is bright instead of blinking\n"
    "  --show-db FILE  list the work database (OUTFILE) as a table\n"
    "  --format=F      with --show-db: table (default), json or csv (RFC 4180): each\n"
    "                  record's name (UTF-8), count, date, time, disk_date, marked\n"
    "  Started as root, a tool reads and writes as the board's user (--user, else\n"
    "  the owner of FILE's directory when not root) and keeps drive paths on the\n"
    "  mapped drives, as a run does (exit codes 80, and 5 for a link off them).\n"
    "\n"
    "Environment:\n"
    "  MERIX_DRIVE_X  host directory for DOS drive X: (X = A..Z), e.g.\n"
    "                 MERIX_DRIVE_C=/srv/bbs maps C:\\PCB\\DIR1 to /srv/bbs/PCB/DIR1\n"
    "  RETRY_COUNT    attempts for failing opens and reads (default 5)\n"
    "  MERIX_LOCK_DIR where the run lock is kept, in a 0700 directory merix-UID of\n"
    "                 the run's user (default /run/lock)\n"
    "  NO_COLOR       draw the screen (and --show) without colours\n"
    "  TMPDIR         where --dry-run makes its private directory (default /tmp)\n"
    "\n"
    "Exit codes:\n"
    "  0   normal end (also: no new records, [Q]uit in the /CLEAR warning)\n"
    "  2   configuration file not found (tools: FILE not found; 3, 5: path not\n"
    "      found, access denied)\n"
    "  64  a command line the program does not take (an unknown or misspelt option,\n"
    "      a bad option value): refused before any file is read\n"
    "  73  another merix run is working on this BBS, whatever configuration file it\n"
    "      was given (its PID is shown): stopped before anything was changed\n"
    "  75  the run ended, but left DIR files unchanged that another process held\n"
    "      or that are read-only (each is named; the next run annotates them)\n"
    "  77  run as root on a configuration or BBS system file that a user other than\n"
    "      its owner and root can write or replace: refused before it is read\n"
    "  78  the caller log is a terminal, a device or a pipe: refused unwritten\n"
    "  79  run as root, a path in the BBS system file, a conference record or a DIR\n"
    "      list leads off the board (the record is named): refused before it is used\n"
    "  80  run as root, the run (or a tool) cannot become the board's user (--user\n"
    "      names no user or group, or the switch failed)\n"
    "  81  no configuration file given\n"
    "  82  ESC while a DIR file was rewritten     85  ESC before the next DIR file\n"
    "  83  a DIR file cannot be opened             84  its .$$$ temp file cannot be created\n"
    "  86  ESC while the download log was read     87  the download log (or a part that\n"
    "      DLLOG_ARCHIVE names) cannot be opened\n"
    "  88  the download log cannot be measured     89  not enough memory for the download tree\n"
    "  90  an output (OUTFILE, BLT, BLTHTML, -o OUT) is a device, pipe or directory\n"
    "  91  a DLFILE directory does not exist or is not a directory\n"
    "  92  the run ended, but the HTML page (BLTHTML) could not be written (named)\n"
    "  93  --dry-run cannot make its private directory in $TMPDIR (nothing was read)\n"
    "  94  the run lock cannot be taken: its directory or file is not the run's\n"
    "      user's own private one, or a symbolic link (nothing was changed)\n"
    "  99  invalid configuration keyword (its line number and the line are shown)\n"
    "  other: the I/O result of the caller-log open, or the number of a run-time error\n"
    "  (the run-time error box shows it); codes above 255 leave their low 8 bits.\n";

}  // namespace

// Returns the process exit code and leaves exiting to the caller. Only line.action and, for an
// error, line.error are read. Requested information goes to out, so that it can be piped, and
// complaints go to err. Nothing is flushed here; that is left to the streams and their owner.
int AnswerCommandLine(const CommandLine& line, std::ostream& out, std::ostream& err) {
  // There is no default case, so a compiler that checks enum switches can point out an action
  // added later. Until it gets a case of its own, such an action drops out of the switch and is
  // answered as a usage error.
  switch (line.action) {
    case CommandLine::Action::kHelp:
      out << kUsage;
      return 0;
    // The braces give the string a scope of its own. Without them the later case labels would jump
    // past its initialisation, which C++ does not allow.
    case CommandLine::Action::kVersion: {
      std::string version;
      // The conversion appends to its target, hence the string that starts empty. It turns the
      // version text from code page 437 into UTF-8, so bytes above 0x7F come out as the glyphs
      // they stand for and not as broken UTF-8.
      platform::AppendCp437AsUtf8(version, support::kVersionText);
      out << version << "\n";
      return 0;
    }
    case CommandLine::Action::kUsageError:
    // A run is not started here: kRun gets the same message and exit code as a usage error. A
    // caller that means to run the program has to branch off before this call.
    case CommandLine::Action::kRun:
      break;
  }
  // The parser's own wording is put between the program name and the hint, so line.error should be
  // a bare phrase without a prefix or a line end. If it is empty, the hint still appears.
  err << "merix: " << line.error << "\nTry 'merix --help' for the switches and options.\n";
  // The usage text lists the refusal of a command line under code 64 and promises that it comes
  // before any file is read, so callers must get here before they open anything.
  return run::exit_code::kUsageError;
}

// An empty result means that no information was asked for and the caller carries on. An answered
// request returns 0 inside the optional, so test whether there is a value, not whether the value
// is nonzero. The help text says that nothing runs when these options are present, so this has to
// be called ahead of any work.
std::optional<int> PrintInfoIfAsked(const std::vector<std::string>& args, std::ostream& out) {
  const std::optional<CommandLine::Action> info = InfoAsked(args);
  if (!info) return std::nullopt;
  // Only the action is filled in. That is enough because the help and version branches read no
  // other member.
  CommandLine line;
  line.action = *info;
  // out is passed for both streams, as this function has no error stream; the help and version
  // answers write to the first one only.
  return AnswerCommandLine(line, out, out);
}

}  // namespace merix::app
