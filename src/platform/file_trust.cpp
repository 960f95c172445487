/*
 * Looks for ways a user other than root or the file's owner could change a file or put another in
 * its place, and words the first one found. OthersCanWrite checks the file's own mode bits, then
 * the directories above it, both on the path as given and on the path with links resolved. An
 * empty answer also comes back when stat fails; only a filled CheckedFile shows that every check
 * ran.
 */
#include "platform/file_trust.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/mode_text.h"

namespace merix::platform {

namespace {

// Whether gid is the private group of uid: the group is named as the user
// and lists no member but the user.
bool PrivateGroupOf(gid_t gid, uid_t uid) {
  const passwd* user = ::getpwuid(uid);
  if (user == nullptr || user->pw_gid != gid) return false;
  const std::string userName = user->pw_name;
  const group* g = ::getgrgid(gid);
  if (g == nullptr || userName != g->gr_name) return false;
  // An empty list passes, as a user's primary group often does not list that user.
  for (char** member = g->gr_mem; member != nullptr && *member != nullptr; ++member) {
    if (userName != *member) return false;
  }
  return true;
}

// Why others can write what st describes ("" when they cannot).
std::string WritableByOthers(const std::string& path, const struct stat& st) {
  if ((st.st_mode & S_IWOTH) != 0) {
    return path + " is writable by every user (mode " + ModeText(st.st_mode) + ")";
  }
  // Mode 0664 is a fault for a shared group, but not for the owner's private one.
  if ((st.st_mode & S_IWGRP) != 0 && !PrivateGroupOf(st.st_gid, st.st_uid)) {
    return path + " is writable by its group (mode " + ModeText(st.st_mode) + ")";
  }
  return "";
}

// Why a directory lets others replace a name in it ("" when it does not).
std::string DirectoryFault(const std::string& dir, uid_t fileOwner) {
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) return "";
  // This comes before the sticky bit, which does not stop a directory's owner from renaming
  // entries.
  if (st.st_uid != 0 && st.st_uid != fileOwner) {
    return "its directory " + dir + " belongs to user " + std::to_string(st.st_uid) +
           ", not to root or the file's owner";
  }
  // In a sticky directory such as /tmp (1777, root's), other users cannot rename or remove the
  // file.
  if ((st.st_mode & S_ISVTX) != 0) return "";
  const std::string fault = WritableByOthers(dir, st);
  return fault.empty() ? "" : "its directory " + fault;
}

// The directories holding path, from its own up to "/".
std::vector<std::string> Ancestors(std::string_view path) {
  std::vector<std::string> dirs;
  // "/a/b/f" gives "/a/b", "/a" and "/"; a bare name gives nothing, hence Absolute first.
  while (!path.empty()) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos) break;
    path = path.substr(0, slash);
    dirs.emplace_back(path.empty() ? "/" : std::string(path));
  }
  return dirs;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char cwd[PATH_MAX];
  if (::getcwd(cwd, sizeof cwd) == nullptr) return path;
  return std::string(cwd) + "/" + path;
}

}  // namespace

bool RunningAsRoot() { return ::geteuid() == 0; }

std::string OthersCanWrite(const std::string& hostPath, CheckedFile* checked) {
  if (checked != nullptr) *checked = CheckedFile{};
  struct stat st{};
  if (::stat(hostPath.c_str(), &st) != 0) return "";
  if (std::string fault = WritableByOthers(hostPath, st); !fault.empty()) return fault;
  std::vector<std::string> dirs = Ancestors(Absolute(hostPath));
  // A link can be swapped where it stands and its target where that lies, so both chains count.
  if (char* real = ::realpath(hostPath.c_str(), nullptr); real != nullptr) {
    for (std::string& dir : Ancestors(real)) dirs.push_back(std::move(dir));
    std::free(real);
  }
  for (const std::string& dir : dirs) {
    if (std::string fault = DirectoryFault(dir, st.st_uid); !fault.empty()) {
      return hostPath + ": " + fault;
    }
  }
  if (checked != nullptr) {
    *checked = {true, static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                st.st_uid, st.st_gid};
  }
  return "";
}

}  // namespace merix::platform
