#include "platform/board_paths.h"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/dos_codes.h"

namespace merix::platform {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::optional<std::string> RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string text = real;
  std::free(real);
  return text;
}

// The real directories of every mapped drive.
std::vector<std::string> DriveRoots(System& system) {
  std::vector<std::string> roots;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const auto root = system.GetEnv(std::string("MERIX_DRIVE_") + letter);
    if (!root || root->empty()) continue;
    if (auto real = RealPath(*root)) roots.push_back(*real);
  }
  return roots;
}

bool Beneath(const std::string& real, const std::vector<std::string>& roots) {
  for (const std::string& root : roots) {
    if (real == root) return true;
    const std::string prefix = root == "/" ? root : root + "/";
    if (real.compare(0, prefix.size(), prefix) == 0) return true;
  }
  return false;
}

// Whether a ".." of the path below the drive letter climbs above its root.
bool ClimbsAboveRoot(std::string_view rest) {
  int depth = 0;
  std::size_t start = 0;
  while (start < rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string_view component = rest.substr(start, end - start);
    if (component == "..") {
      if (--depth < 0) return true;
    } else if (!component.empty() && component != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return false;
}

// Where host leads on the host: the entry after every link, or, when it
// does not exist, the real directory that would hold it; nullopt when
// neither can be told (a dangling link, a missing directory).
std::optional<std::string> RealPlace(const std::string& host, bool* danglingLink) {
  if (auto real = RealPath(host)) return real;
  struct stat link {};
  if (::lstat(host.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    *danglingLink = true;
    return std::nullopt;
  }
  const std::size_t slash = host.find_last_of('/');
  if (slash == std::string::npos) return std::nullopt;
  auto directory = RealPath(slash == 0 ? "/" : host.substr(0, slash));
  if (!directory) return std::nullopt;
  return *directory + host.substr(slash);
}

}  // namespace

std::string PathOffTheBoard(System& system, DosFiles& files, std::string_view dosPath) {
  for (char c : dosPath) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "it holds a control byte or NUL";
  }
  const bool onDrive = dosPath.size() >= 2 && dosPath[1] == ':' &&
                       ((dosPath[0] >= 'A' && dosPath[0] <= 'Z') ||
                        (dosPath[0] >= 'a' && dosPath[0] <= 'z'));
  if (!onDrive) return "it is a host path, not a path on a drive that MERIX_DRIVE_X maps";
  if (ClimbsAboveRoot(dosPath.substr(2))) return "its \"..\" climbs above the drive's root";
  std::string host;
  if (files.HostPath(dosPath, &host) != dos::kOk) return "";
  bool danglingLink = false;
  const std::optional<std::string> place = RealPlace(host, &danglingLink);
  if (danglingLink) return "it is a symbolic link to nothing: " + host;
  if (!place || Beneath(*place, DriveRoots(system))) return "";
  return "it leads off the board, to " + *place;
}

}  // namespace merix::platform
