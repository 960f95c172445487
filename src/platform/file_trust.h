// Whether a file the run obeys can be written by someone other than its
// owner and root: the file itself, or a directory on its way that lets
// another user put a file of their own in its place. Checked when the run
// is started as root, before the configuration and the BBS system file are
// read.
#pragma once

#include <string>

namespace merix::platform {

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
// gives "" (opening it will tell).
std::string OthersCanWrite(const std::string& hostPath);

}  // namespace merix::platform
