// How a run is ended from within: the code it ends with is thrown as
// support::RunEnded (EndRun), which only the driver catches; the driver
// then restores the screen, shows the end message, stamps the
// configuration file, closes the caller log and the work database, and
// returns the exit code (app/run_end.h). What a place that ends the run has
// to say (its message, the normal cursor) it shows before it throws.
#pragma once

#include <cstdint>
#include <string>

#include "console/console_kit.h"

namespace merix::run {

// Exit codes of the program.
namespace exit_code {
inline constexpr std::uint16_t kNormal = 0;
inline constexpr std::uint16_t kConfigNotFound = 2;
// A command line that names an option, or a tool's argument, the program
// does not take; refused before any file is read.
inline constexpr std::uint16_t kUsageError = 64;
// Another run holds this board's run lock (whatever configuration file it
// was given): this one stops before it has changed anything, naming that
// run's process.
inline constexpr std::uint16_t kAnotherRunActive = 73;
// The run went through, but left one or more DIR files as they were
// because another process held them past the retries, or because they are
// read-only.
inline constexpr std::uint16_t kFilesLeftBusy = 75;
// Started as root, the run was given a configuration or BBS system file that
// a user other than its owner and root can write (or replace): refused
// before it is read.
inline constexpr std::uint16_t kFileOthersCanWrite = 77;
// The caller log is a terminal, a device or a pipe: refused before a byte
// is read from it or written to it.
inline constexpr std::uint16_t kCallerLogNotRegular = 78;
// Started as root, a path read from the BBS system file, the conference
// file or a DIR list leads off the board: refused before it is used.
inline constexpr std::uint16_t kPathOffTheBoard = 79;
// Started as root, the run could not become the board's user: --user names
// no user or group, or the switch failed.
inline constexpr std::uint16_t kCannotBecomeBoardUser = 80;
inline constexpr std::uint16_t kNoConfigArgument = 81;
inline constexpr std::uint16_t kAbortInDirFile = 82;
inline constexpr std::uint16_t kDirFileOpenFailed = 83;
inline constexpr std::uint16_t kTempFileCreateFailed = 84;
inline constexpr std::uint16_t kAbortBetweenDirFiles = 85;
inline constexpr std::uint16_t kAbortInDownloadLog = 86;
inline constexpr std::uint16_t kDownloadLogOpenFailed = 87;
inline constexpr std::uint16_t kDownloadLogMeasureFailed = 88;
inline constexpr std::uint16_t kOutOfMemory = 89;
// An output the run replaces (OUTFILE, BLT, BLTHTML, the --html tool's
// -o OUT) exists and is a device, pipe, socket or directory: refused
// before anything is written.
inline constexpr std::uint16_t kOutputNotRegular = 90;
// A DLFILE directory does not exist or is not a directory: the run stops
// before the download log is read and before anything is written.
inline constexpr std::uint16_t kDownloadDirMissing = 91;
// The run went through, but an extra output (the bulletin's HTML page)
// could not be written; each is named with its DOS error.
inline constexpr std::uint16_t kExtraOutputFailed = 92;
// --dry-run cannot make its private directory (TMPDIR missing or not
// writable): the run does not start; the box names the DOS error.
inline constexpr std::uint16_t kDryRunUnavailable = 93;
// The run lock cannot be taken: its directory under MERIX_LOCK_DIR (or
// /run/lock) or its lock file is not the run's user's own private one (a
// symbolic link, another owner, another mode), or cannot be made. The run
// stops before it has changed anything.
inline constexpr std::uint16_t kRunLockUnavailable = 94;
inline constexpr std::uint16_t kInvalidConfigKeyword = 99;
}  // namespace exit_code

// Ends the run with code: throws support::RunEnded{code}.
[[noreturn]] void EndRun(std::uint16_t code);

// Shows "Not a regular file: PATH", the normal cursor, and ends the run with
// code: for a file that is a device, a pipe or a socket, which waiting does
// not turn into a file and whose reading may never end.
[[noreturn]] void EndRunNotRegular(console::ConsoleKit& kit, const std::string& path,
                                   std::uint16_t code);

// Writes "Program Aborted!" in blinking light red at column 1 of row, a line
// end, and shows the normal cursor (the ESC abort of the long phases).
void ShowAborted(console::ConsoleKit& kit, int row);

}  // namespace merix::run
