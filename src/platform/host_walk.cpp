#include "platform/host_walk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <utility>

namespace merix::platform {

HostPlace::~HostPlace() {
  if (directory_ >= 0) ::close(directory_);
}

HostPlace::HostPlace(HostPlace&& other) noexcept
    : directory_(std::exchange(other.directory_, -1)),
      name_(std::move(other.name_)),
      viaLink_(other.viaLink_) {}

HostPlace& HostPlace::operator=(HostPlace&& other) noexcept {
  if (this != &other) {
    if (directory_ >= 0) ::close(directory_);
    directory_ = std::exchange(other.directory_, -1);
    name_ = std::move(other.name_);
    viaLink_ = other.viaLink_;
  }
  return *this;
}

bool HostPlace::SameDirectory(const HostPlace& other) const {
  struct stat a {}, b {};
  return ::fstat(directory_, &a) == 0 && ::fstat(other.directory_, &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::vector<std::string> SplitHostPath(std::string_view rest) {
  std::vector<std::string> components;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) components.emplace_back(rest.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

namespace {

constexpr int kMaxLinks = 40;  // as the kernel allows in one lookup

int OpenDirectoryAt(int at, const char* name) {
  return ::openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The text of the symbolic link name in directory at.
int ReadLink(int at, const std::string& name, std::size_t sizeHint, std::string* text) {
  std::string buffer(sizeHint + 1 > 256 ? sizeHint + 1 : 256, '\0');
  for (;;) {
    const ssize_t n = ::readlinkat(at, name.c_str(), buffer.data(), buffer.size());
    if (n < 0) return errno;
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      *text = std::move(buffer);
      return 0;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// The rest of an absolute path below root when it lies there (root itself
// gives ""), else false.
bool Below(const std::string& path, std::string root, std::string* rest) {
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty()) return false;
  if (root == "/") {
    *rest = path.substr(1);
    return true;
  }
  if (path.compare(0, root.size(), root) != 0) return false;
  if (path.size() != root.size() && path[root.size()] != '/') return false;
  *rest = path.substr(root.size());
  return true;
}

// The directories from the walk's root to where it is, each held open (by
// the walk itself, or borrowed: the walk's start, or one HeldDirectories
// holds); back() is the current one.
class WalkStack {
 public:
  ~WalkStack() { Clear(); }
  WalkStack() = default;
  WalkStack(const WalkStack&) = delete;
  WalkStack& operator=(const WalkStack&) = delete;

  // Starts again from the descriptor at: borrowed, or a copy of it.
  int Restart(int at, bool borrow = false) {
    const int fd = borrow ? at : ::fcntl(at, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return errno;
    Clear();
    fds_.push_back({fd, !borrow});
    return 0;
  }
  int Current() const { return fds_.back().fd; }
  bool AtRoot() const { return fds_.size() == 1; }
  void Push(int fd, bool owned) { fds_.push_back({fd, owned}); }
  void Pop() {
    if (fds_.back().owned) ::close(fds_.back().fd);
    fds_.pop_back();
  }
  // The physical parent of the walk's root (an unkept walk only).
  int ClimbAboveRoot() {
    const int up = OpenDirectoryAt(fds_.back().fd, "..");
    if (up < 0) return errno;
    if (fds_.back().owned) ::close(fds_.back().fd);
    fds_.back() = {up, true};
    return 0;
  }
  // Hands the current directory over (a copy of a borrowed one), or -1.
  int TakeCurrent() {
    const Entry entry = fds_.back();
    fds_.pop_back();
    return entry.owned ? entry.fd : ::fcntl(entry.fd, F_DUPFD_CLOEXEC, 3);
  }

 private:
  struct Entry {
    int fd;
    bool owned;
  };
  void Clear() {
    for (const Entry& entry : fds_) {
      if (entry.owned) ::close(entry.fd);
    }
    fds_.clear();
  }
  std::vector<Entry> fds_;
};

// A place whose directory the stack hands over: errno when it cannot.
int PlaceAt(WalkStack& stack, std::string name, bool viaLink, HostPlace* place) {
  const int fd = stack.TakeCurrent();
  if (fd < 0) return errno;
  *place = HostPlace(fd, std::move(name), viaLink);
  return 0;
}

// Where an absolute link's text continues: the root it lies beneath (the
// longest match, by the text a root was named by or by its real path) and
// the rest below it. Null when it names no place beneath the roots.
const WalkRoot* RootOf(const std::string& target, const std::vector<WalkRoot>& roots,
                       std::string* rest) {
  const WalkRoot* best = nullptr;
  std::size_t bestLength = 0;
  for (const WalkRoot& root : roots) {
    for (const std::string* text : {&root.text, &root.real}) {
      std::string below;
      if (root.directory < 0 || !Below(target, *text, &below)) continue;
      const std::size_t length = target.size() - below.size();
      if (best == nullptr || length > bestLength) {
        best = &root;
        bestLength = length;
        *rest = below;
      }
    }
  }
  return best;
}

}  // namespace

HeldDirectories::~HeldDirectories() {
  for (const Held& h : held_) ::close(h.fd);
}

int HeldDirectories::Find(const struct stat& st) const {
  for (const Held& h : held_) {
    if (h.device == st.st_dev && h.inode == st.st_ino) return h.fd;
  }
  return -1;
}

bool HeldDirectories::Keep(const struct stat& opened, int fd) {
  if (held_.size() >= kMax || Find(opened) >= 0) return false;
  held_.push_back(Held{opened.st_dev, opened.st_ino, fd});
  return true;
}

int WalkFrom(int start, const std::vector<std::string>& components, bool followLast,
             const std::vector<WalkRoot>* roots, HostPlace* place, Respeller* respeller,
             std::vector<std::string>* spelled, HeldDirectories* held) {
  WalkStack stack;
  if (int error = stack.Restart(start, true)) return error;
  // Each name, and its place among the path's own components (kFromLink
  // for one of a link's text).
  constexpr std::size_t kFromLink = static_cast<std::size_t>(-1);
  std::deque<std::pair<std::string, std::size_t>> pending;
  for (std::size_t i = 0; i < components.size(); ++i) pending.emplace_back(components[i], i);
  if (spelled != nullptr) *spelled = components;
  int links = 0;
  bool viaLink = false;
  while (!pending.empty()) {
    std::string name = std::move(pending.front().first);
    const std::size_t index = pending.front().second;
    pending.pop_front();
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!stack.AtRoot()) {
        stack.Pop();
      } else if (roots != nullptr) {
        return EXDEV;
      } else if (int error = stack.ClimbAboveRoot()) {
        return error;
      }
      continue;
    }
    const bool last = pending.empty();
    struct stat st {};
    int found = ::fstatat(stack.Current(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
    // Missing, or a file where the walk must go on through a directory (a
    // directory of another letter case may be there).
    const bool respell =
        found == ENOENT ||
        (found == 0 && !last && !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode));
    if (respell && respeller != nullptr && index != kFromLink) {
      std::string spelling;
      if (int error = respeller->Respell(stack.Current(), name, !last, &spelling)) return error;
      if (!spelling.empty() && spelling != name) {
        name = std::move(spelling);
        if (spelled != nullptr) (*spelled)[index] = name;
        found = ::fstatat(stack.Current(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
      }
    }
    if (found != 0) {
      errno = found;
      if (errno == ENOENT && last) return PlaceAt(stack, std::move(name), viaLink, place);
      return errno;
    }
    if (S_ISLNK(st.st_mode) && (!last || followLast)) {
      if (++links > kMaxLinks) return ELOOP;
      viaLink = true;
      std::string target;
      if (int error = ReadLink(stack.Current(), name, static_cast<std::size_t>(st.st_size), &target)) {
        return error;
      }
      if (target.empty()) return ENOENT;
      if (target[0] == '/') {
        std::string rest = target.substr(1);
        int from = -1;
        if (roots != nullptr) {
          const WalkRoot* root = RootOf(target, *roots, &rest);
          if (root == nullptr) return EXDEV;
          from = root->directory;
        }
        const int slash = from < 0 ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1;
        if (from < 0 && slash < 0) return errno;
        const int error = stack.Restart(from < 0 ? slash : from, from >= 0);
        if (slash >= 0) ::close(slash);
        if (error != 0) return error;
        target = rest;
      }
      const std::vector<std::string> parts = SplitHostPath(target);
      for (auto part = parts.rbegin(); part != parts.rend(); ++part) {
        pending.emplace_front(*part, kFromLink);
      }
      continue;
    }
    if (last) return PlaceAt(stack, std::move(name), viaLink, place);
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (const int kept = held != nullptr ? held->Find(st) : -1; kept >= 0) {
      stack.Push(kept, false);  // the very directory the name shows
      continue;
    }
    const int next = OpenDirectoryAt(stack.Current(), name.c_str());
    if (next < 0) return errno;
    struct stat opened {};
    if (::fstat(next, &opened) != 0 || !S_ISDIR(opened.st_mode)) {
      ::close(next);
      return ENOTDIR;  // a link put in its place since
    }
    stack.Push(next, !(held != nullptr && held->Keep(opened, next)));
  }
  // The walk ended on a directory (a path of "." and ".." only, or a link
  // to a directory): the place is that directory itself.
  return PlaceAt(stack, ".", viaLink, place);
}

}  // namespace merix::platform
