// Where a path read from one of the board's own files (the BBS system file,
// the conference file, a DIR list) may lead when the run is root's: onto
// the board only, beneath the host directories that MERIX_DRIVE_A to
// MERIX_DRIVE_Z map. The BBS's user writes those files; the run must not
// read, replace or create anything of the host's through them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/board_user.h"
#include "platform/dos_files.h"
#include "platform/system.h"

namespace merix::platform {

// "" when dosPath stays on the board, else why it does not, in words:
// it holds a control byte or NUL; it is no path on a mapped drive (a host
// path, absolute or relative); its ".." climbs above its drive's root; or
// the entry it names, or the directory that would hold it, lies (after
// every symbolic link) outside every mapped drive's directory, or is a
// dangling symbolic link. Where it leads is told by the walk the run's
// own operations make (host_walk.h), kept beneath the drives: nothing is
// looked up through the kernel's lookup of the path, which would follow a
// link off the board. A drive that is not mapped, or a directory on the
// way that is missing, gives "" (opening the path fails anyway). A
// symbolic link that stays on the board is fine. Checked when the path is
// read: a link put in place later is not seen (the operations' walk is).
std::string PathOffTheBoard(System& system, DosFiles& files, std::string_view dosPath);

// The owner and group of the directory that holds the entry dosPath (a path
// on a mapped drive) names, reached by the same walk, kept beneath the
// drives; nullopt when the walk does not reach it (a link off the board, a
// missing directory) or dosPath is no path on a mapped drive.
std::optional<BoardUser> OwnerOfItsDirectory(System& system, DosFiles& files,
                                             std::string_view dosPath);

}  // namespace merix::platform
