// Started as root, the run obeys only files that are the sysop's: the
// configuration file and the BBS system file it names may be writable by
// nobody but their owner and root, and may lie in no directory where
// another user could put a file of their own in their place.
#pragma once

#include <optional>
#include <string>

#include "platform/dos_files.h"
#include "platform/file_trust.h"

namespace merix::run {
struct RunContext;
}  // namespace merix::run

namespace merix::app {

// Ends the run with exit code 77 when the process runs as root and the file
// at dosPath can be written by others (see platform/file_trust.h); returns
// otherwise, also when the path names no file (its open will tell). The
// file the check looked at goes to checked (as root only).
void RefuseUnlessTheSysops(run::RunContext& ctx, const std::string& dosPath,
                           std::optional<platform::CheckedFile>& checked);

// After a check as root (checked set), ends the run with exit code 77
// unless the file open at handle is the one the check of dosPath looked
// at: a name swapped between the check and the open (for a link to a file
// the check never saw) is not read.
void RequireTheCheckedFile(run::RunContext& ctx, const std::string& dosPath, platform::Handle handle,
                           const std::optional<platform::CheckedFile>& checked);

// With ctx.switches.pathsOnTheBoard (a run started as root), ends the run
// with exit code 79 when dosPath, read from the board's record named by
// `record` (e.g. "record 3 of C:\PCB\DIR\DIR.LST"), leads off the board
// (see platform/board_paths.h); an empty path is left to its users.
void KeepOnTheBoard(run::RunContext& ctx, const std::string& dosPath, const std::string& record);

// Started as root, the run does the board's work as the board's user, and
// becomes it before it opens the board's files. The first that tells, in
// the order of the run, is that user: --user=USER[:GROUP] (at kStart); the
// owner of the configuration file when it is not root's (kStart); the owner
// of the BBS system file when it is not root's (kBeforeSystemFile); the
// owner and group of the directory that holds the download log
// (kBeforeBoardFiles). The choice never comes from what a file holds that
// anyone but root can write. When it is root, the run stays root; a dry run
// stays root too. Before it becomes a user who does not own the
// configuration file, it holds that file open with the right to stamp it
// once (RunSwitches::configForStamp). Ends the run with 80 when the user
// cannot be had.
enum class UserStage { kStart, kBeforeSystemFile, kBeforeBoardFiles };
void BecomeTheBoardsUser(run::RunContext& ctx, UserStage stage);

}  // namespace merix::app
