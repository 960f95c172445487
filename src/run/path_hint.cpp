/*
 * Builds the bracketed hint that follows a not-found message, by asking the file layer for the
 * host path first and the drive's environment variable only when that fails.
 */
#include "run/path_hint.h"

#include "platform/dos_codes.h"

namespace merix::run {

std::string NotFoundHint(platform::DosFiles& files, platform::System& system,
                         std::string_view path) {
  const bool onDrive = path.size() >= 2 && path[1] == ':' &&
                       ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (!onDrive) return {};
  // Clearing bit 0x20 upper-cases an ASCII letter: 'c' (0x63) becomes 'C' (0x43), so c: and C:
  // both lead to MERIX_DRIVE_C.
  const char drive = static_cast<char>(path[0] & ~0x20);
  const std::string variable = std::string("MERIX_DRIVE_") + drive;
  std::string host;
  if (files.HostPath(path, &host) == dos::kOk) return " (host path " + host + ")";
  // An unset variable and an empty one both count as no mapping.
  const std::string mapped = system.GetEnv(variable).value_or("");
  if (mapped.empty()) {
    return std::string(" (drive ") + drive + ": has no host directory: set " + variable + ")";
  }
  return " (" + variable + " is " + mapped + ": a directory of the path is missing there)";
}

std::string NotFoundHint(platform::DosFiles& files, platform::System& system,
                         std::string_view path, std::uint16_t code) {
  if (code != dos::kFileNotFound && code != dos::kPathNotFound) return {};
  return NotFoundHint(files, system, path);
}

}  // namespace merix::run
