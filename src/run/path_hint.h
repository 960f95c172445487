// Where a DOS path that was not found was looked for, for the message that
// reports it: the host path it maps to, or the drive variable to set.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_files.h"
#include "platform/system.h"

namespace merix::run {

// " (host path /srv/bbs/PCB/MERIX.CFG)" for a path on a mapped drive;
// " (drive C: has no host directory: set MERIX_DRIVE_C)" for a drive
// without its variable; " (MERIX_DRIVE_C is /srv/bbs: a directory of the
// path is missing there)" when the mapping is set but the path's
// directories are not there; "" for a host path.
std::string NotFoundHint(platform::DosFiles& files, platform::System& system,
                         std::string_view path);

// The hint when code is "file not found" or "path not found", else "".
std::string NotFoundHint(platform::DosFiles& files, platform::System& system,
                         std::string_view path, std::uint16_t code);

}  // namespace merix::run
