// Walking a host path one component at a time from a directory held open,
// so that what is opened, created, renamed or removed is the entry the walk
// reached, whatever another process does to the path's names meanwhile.
//
// Every directory on the way is opened (O_PATH, without following a
// symbolic link) from the one before it, and a symbolic link is followed
// by reading it and walking its text on: from the directory that holds it
// (a relative link) or from the root it names (an absolute one). A walk
// kept to a set of roots (the board's drive directories) never leaves
// them: ".." above the root it is in, or an absolute link that names no
// place beneath one of them, ends it with EXDEV; a link that stays beneath
// the roots is followed. An unkept walk follows links wherever the kernel
// would.
//
// The result is a HostPlace: the directory that holds the entry, held open,
// and the entry's name in it. The *at system calls on it never look the
// directories up again; only the last name is looked up, and a call that
// must not follow it says so (O_NOFOLLOW, AT_SYMLINK_NOFOLLOW; rename and
// unlink never follow it).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace merix::platform {

// A name in a directory held open. Owns the directory's descriptor.
class HostPlace {
 public:
  HostPlace() = default;
  HostPlace(int directory, std::string name, bool viaLink)
      : directory_(directory), name_(std::move(name)), viaLink_(viaLink) {}
  ~HostPlace();
  HostPlace(HostPlace&& other) noexcept;
  HostPlace& operator=(HostPlace&& other) noexcept;
  HostPlace(const HostPlace&) = delete;
  HostPlace& operator=(const HostPlace&) = delete;

  bool Valid() const { return directory_ >= 0; }
  int Directory() const { return directory_; }
  const char* Name() const { return name_.c_str(); }
  // Whether a symbolic link was followed on the way: the entry may lie in
  // another directory than the path's own.
  bool ViaLink() const { return viaLink_; }
  // Whether both places are in the same directory (the same inode).
  bool SameDirectory(const HostPlace& other) const;

 private:
  int directory_ = -1;
  std::string name_;
  bool viaLink_ = false;
};

// The directories a kept walk stays beneath, each held open, with the text
// it was named by and its real path (after every symbolic link).
struct WalkRoot {
  std::string text;
  std::string real;
  int directory = -1;  // owned by whoever keeps the roots
};

// Walks components from the directory start (not taken over). followLast:
// a symbolic link as the last component is followed too. roots: null for
// an unkept walk. A missing last component is no failure: the place names
// it (for a create). Returns 0 or an errno value (EXDEV: off the roots;
// ELOOP: too many links; ENOENT, ENOTDIR: a directory on the way).
int WalkFrom(int start, const std::vector<std::string>& components, bool followLast,
             const std::vector<WalkRoot>* roots, HostPlace* place);

// The components of a host path below a directory text: rest split at
// slashes, empty components dropped.
std::vector<std::string> SplitHostPath(std::string_view rest);

}  // namespace merix::platform
