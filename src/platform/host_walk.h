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

#include <sys/stat.h>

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

// Another spelling of a name in a directory held open, for a walk that
// ignores letter case: 0 and the host name ("" when there is none), or an
// errno value. wantDirectory: the name is one the walk goes on through, so
// only a directory (or a symbolic link, which the walk then follows) fits.
class Respeller {
 public:
  virtual ~Respeller() = default;
  virtual int Respell(int directory, const std::string& name, bool wantDirectory,
                      std::string* spelling) = 0;
};

// Directories a process walks through again and again (a run's board),
// held open by their identity (device and inode), so that a walk that
// finds a name to be such a directory (fstatat, no link followed) goes on
// from the descriptor held instead of opening it again. The descriptor is
// of that very directory: a name swapped since for a link or another
// directory shows another identity and is walked anew. Holds at most
// kMax; one not held is opened and closed by the walk as without it.
class HeldDirectories {
 public:
  static constexpr std::size_t kMax = 64;
  HeldDirectories() = default;
  ~HeldDirectories();
  HeldDirectories(const HeldDirectories&) = delete;
  HeldDirectories& operator=(const HeldDirectories&) = delete;

  // The descriptor held for the directory st shows, or -1.
  int Find(const struct stat& st) const;
  // Takes fd (the directory opened shows) over when there is room.
  bool Keep(const struct stat& opened, int fd);

 private:
  struct Held {
    dev_t device;
    ino_t inode;
    int fd;
  };
  std::vector<Held> held_;
};

// Walks components from the directory start (not taken over). followLast:
// a symbolic link as the last component is followed too. roots: null for
// an unkept walk. A missing last component is no failure: the place names
// it (for a create). Returns 0 or an errno value (EXDEV: off the roots;
// ELOOP: too many links; ENOENT, ENOTDIR: a directory on the way).
//
// respeller: a component of the path (not of a link's text) that is missing
// with its exact spelling is looked for by it in the directory the walk
// holds, so no name is ever looked up through a path; spelled (with a
// respeller) gets each component as the host spells it, or as given when
// the host has no spelling of it.
int WalkFrom(int start, const std::vector<std::string>& components, bool followLast,
             const std::vector<WalkRoot>* roots, HostPlace* place,
             Respeller* respeller = nullptr, std::vector<std::string>* spelled = nullptr,
             HeldDirectories* held = nullptr);

// The components of a host path below a directory text: rest split at
// slashes, empty components dropped.
std::vector<std::string> SplitHostPath(std::string_view rest);

}  // namespace merix::platform
