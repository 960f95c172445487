#include "platform/board_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

#include "platform/dos_codes.h"
#include "platform/host_walk.h"

namespace merix::platform {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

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

// The mapped drives' directories, each held open, for a walk kept beneath
// them; closed when it goes.
class DriveRoots {
 public:
  explicit DriveRoots(System& system) {
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
      const auto text = system.GetEnv(std::string("MERIX_DRIVE_") + letter);
      if (!text || text->empty()) continue;
      WalkRoot root;
      root.text = *text;
      root.directory = ::open(text->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (char* real = ::realpath(text->c_str(), nullptr)) {
        root.real = real;
        std::free(real);
      }
      roots_.push_back(std::move(root));
    }
  }
  ~DriveRoots() {
    for (const WalkRoot& root : roots_) {
      if (root.directory >= 0) ::close(root.directory);
    }
  }
  DriveRoots(const DriveRoots&) = delete;
  DriveRoots& operator=(const DriveRoots&) = delete;
  const std::vector<WalkRoot>& All() const { return roots_; }
  const WalkRoot* Named(const std::string& text) const {
    for (const WalkRoot& root : roots_) {
      if (root.text == text && root.directory >= 0) return &root;
    }
    return nullptr;
  }

 private:
  std::vector<WalkRoot> roots_;
};

// Where host (a path below the drive directory base) leads, walked as the
// run walks it, kept beneath the mapped drives: "" when it stays there or
// cannot be told (a missing directory: opening it will tell), else why
// not. Nothing is looked up through the kernel's lookup of a path, which
// would follow a link off the board.
std::string WhereItLeads(System& system, const std::string& base, const std::string& host) {
  const DriveRoots roots(system);
  const WalkRoot* root = roots.Named(base);
  if (root == nullptr || host.compare(0, base.size(), base) != 0) return "";
  const std::vector<std::string> components = SplitHostPath(host.substr(base.size()));
  HostPlace place;
  int error = WalkFrom(root->directory, components, false, &roots.All(), &place);
  struct stat st {};
  if (error == 0 && ::fstatat(place.Directory(), place.Name(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    HostPlace followed;
    error = WalkFrom(root->directory, components, true, &roots.All(), &followed);
    if (error == ELOOP || (error == 0 && ::fstatat(followed.Directory(), followed.Name(), &st,
                                                   AT_SYMLINK_NOFOLLOW) != 0)) {
      return "it is a symbolic link to nothing: " + host;
    }
  }
  if (error == EXDEV) return "it leads off the board, through a symbolic link or \"..\": " + host;
  return "";
}

// The directory text of the drive a DOS path names, or nullopt (no drive
// letter, or a drive that is not mapped).
std::optional<std::string> DriveText(System& system, std::string_view dosPath) {
  const bool onDrive = dosPath.size() >= 2 && dosPath[1] == ':' &&
                       ((dosPath[0] >= 'A' && dosPath[0] <= 'Z') ||
                        (dosPath[0] >= 'a' && dosPath[0] <= 'z'));
  if (!onDrive) return std::nullopt;
  const auto text = system.GetEnv(std::string("MERIX_DRIVE_") + static_cast<char>(dosPath[0] & ~0x20));
  if (!text || text->empty()) return std::nullopt;
  return text;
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
  const auto base = DriveText(system, dosPath);
  return base ? WhereItLeads(system, *base, host) : "";
}

std::optional<BoardUser> OwnerOfItsDirectory(System& system, DosFiles& files,
                                             std::string_view dosPath) {
  const auto base = DriveText(system, dosPath);
  std::string host;
  if (!base || files.HostPath(dosPath, &host) != dos::kOk ||
      host.compare(0, base->size(), *base) != 0) {
    return std::nullopt;
  }
  const DriveRoots roots(system);
  const WalkRoot* root = roots.Named(*base);
  if (root == nullptr) return std::nullopt;
  std::vector<std::string> components = SplitHostPath(host.substr(base->size()));
  if (!components.empty()) components.pop_back();
  HostPlace place;
  struct stat st {};
  if (WalkFrom(root->directory, components, true, &roots.All(), &place) != 0 ||
      ::fstatat(place.Directory(), place.Name(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(st.st_mode)) {
    return std::nullopt;
  }
  return UserOf(st.st_uid, st.st_gid);
}

}  // namespace merix::platform
