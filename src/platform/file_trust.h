// Whether a file the run obeys can be written by someone other than its
// owner and root: the file itself, or a directory on its way that lets
// another user put a file of their own in its place. Checked when the run
// is started as root, before the configuration and the BBS system file are
// read.
#pragma once

#include <cstdint>
#include <string>

namespace merix::platform {

// The file a check looked at, after any symbolic links, when it found one:
// what it is (device and inode) and whose.
struct CheckedFile {
  bool found = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;

  bool Is(std::uint64_t otherDevice, std::uint64_t otherInode) const {
    return found && device == otherDevice && inode == otherInode;
  }
};

// Whether the process runs with root's effective user ID.
bool RunningAsRoot();

// "" when hostPath is safe to obey, else why it is not, in words naming the
// file or directory at fault ("/srv/x is writable by its group (mode 0664)").
// Safe: the file (after any symbolic links) is writable by nobody but its
// owner and root, and every directory from the root down to it, along the
// path as given and along its resolved path, is owned by root or by the
// file's owner and writable by nobody else, or has the sticky bit (no one
// else can take a name in it away). Write permission of a group counts as
// the owner's alone when the group is the owner's own private group: named
// like the owner and listing no other member. A path that does not exist
// gives "" (opening it will tell). With checked, the file that the owner and
// mode were taken from, when the answer is "": the file later opened must
// be that one (a name swapped since leads elsewhere), and its owner is the
// one to trust.
std::string OthersCanWrite(const std::string& hostPath, CheckedFile* checked = nullptr);

}  // namespace merix::platform
