/*
 * Turns a user named in text, or the owner of a file, into a BoardUser through the system's
 * account and group databases, and switches the process to one. LookUpUser and UserOf fill the IDs
 * and the name; BecomeUser needs only the IDs and looks the account up again. The switch has to
 * start as root, since each of its steps uses a privilege that the last one gives up.
 */
#include "platform/board_user.h"

#include "platform/stamp_right.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace merix::platform {

namespace {

std::optional<std::uint32_t> Number(std::string_view text) {
  // Nine digits at most, so the largest result, 999999999, cannot overflow 32 bits nor equal the
  // all-ones ID that setresuid and setresgid take as "leave unchanged".
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return n;
}

std::string ErrnoText(const char* call) { return std::string(call) + ": " + std::strerror(errno); }

}  // namespace

std::optional<BoardUser> LookUpUser(std::string_view userAndGroup, std::string* error) {
  const std::size_t colon = userAndGroup.find(':');
  const std::string userPart(userAndGroup.substr(0, colon));
  const std::string groupPart(colon == std::string_view::npos ? "" : userAndGroup.substr(colon + 1));
  BoardUser user;
  bool haveGroup = false;
  // A name is tried before a number: an account literally named "1000" wins over user ID 1000.
  if (const passwd* account = ::getpwnam(userPart.c_str()); account != nullptr) {
    user = {account->pw_uid, account->pw_gid, account->pw_name};
    haveGroup = true;
  } else if (auto uid = Number(userPart)) {
    if (const passwd* byNumber = ::getpwuid(*uid); byNumber != nullptr) {
      user = {byNumber->pw_uid, byNumber->pw_gid, byNumber->pw_name};
      haveGroup = true;
    } else {
      // Group 0 is only a placeholder here: haveGroup stays false, so without a GROUP the lookup
      // fails below rather than returning root's group.
      user = {*uid, 0, userPart};
    }
  } else {
    *error = "no such user: " + userPart;
    return std::nullopt;
  }
  if (colon != std::string_view::npos) {
    if (const group* g = ::getgrnam(groupPart.c_str()); g != nullptr) {
      user.gid = g->gr_gid;
    } else if (auto gid = Number(groupPart)) {
      user.gid = *gid;
    } else {
      *error = "no such group: " + groupPart;
      return std::nullopt;
    }
    haveGroup = true;
  }
  if (!haveGroup) {
    *error = "user " + userPart + " has no account: name the group too (USER:GROUP)";
    return std::nullopt;
  }
  return user;
}

std::optional<BoardUser> OwnerOf(const std::string& hostPath) {
  struct stat st {};
  if (::stat(hostPath.c_str(), &st) != 0) return std::nullopt;
  return UserOf(st.st_uid, st.st_gid);
}

BoardUser UserOf(std::uint32_t uid, std::uint32_t gid) {
  BoardUser user{uid, gid, std::to_string(uid)};
  if (const passwd* account = ::getpwuid(uid); account != nullptr) user.name = account->pw_name;
  return user;
}

// Works on the text alone: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
std::string HoldingDirectory(const std::string& hostPath) {
  const std::size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : hostPath.substr(0, slash);
}

std::string BecomeUser(const BoardUser& user) {
  const passwd* account = ::getpwuid(user.uid);
  const bool ownGroup = account != nullptr && account->pw_gid == user.gid;
  if (ownGroup) {
    // Group list and group come before the user, because changing them needs the privilege that
    // setresuid drops.
    if (::initgroups(account->pw_name, user.gid) != 0) return ErrnoText("initgroups");
  } else {
    const gid_t only = user.gid;
    if (::setgroups(1, &only) != 0) return ErrnoText("setgroups");
  }
  if (::setresgid(user.gid, user.gid, user.gid) != 0) return ErrnoText("setresgid");
  KeepStampRightAcrossSwitch();
  if (::setresuid(user.uid, user.uid, user.uid) != 0) return ErrnoText("setresuid");
  if (std::string why = SettleStampRightAfterSwitch(); !why.empty()) return why;
  // Regaining root has to fail here; user 0 is exempt, as it stays root.
  if (user.uid != 0 && (::setresuid(0, 0, 0) == 0 || ::geteuid() == 0)) {
    return "root could be had back";
  }
  return "";
}

}  // namespace merix::platform
