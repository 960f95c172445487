// A preload library for the crash and fault walks. Loaded into the merix
// binary with LD_PRELOAD, it counts the file operations the run makes below
// one directory and, at a chosen one, kills the process or makes the call
// fail. Nothing else changes: every other call goes straight to the C
// library.
//
// Counted operations (only on paths below MERIX_OPS_ROOT, and on the
// descriptors opened there): open, create (an open with O_CREAT), write,
// truncate, sync, rename, link, delete and stamp; reads too with
// MERIX_OPS_READS, seeks with MERIX_OPS_SEEKS. Closes are not counted, nor
// are O_PATH opens (a directory held for the calls relative to it). A path
// relative to a directory descriptor counts as that directory's path and
// the name ("." the directory itself).
//
// Environment:
//   MERIX_OPS_ROOT       host directory whose files are counted (required)
//   MERIX_OPS_READS      1: reads count as operations too
//   MERIX_OPS_SEEKS      1: seeks (lseek) count as operations too
//   MERIX_OPS_TRACE      file that gets one line per counted operation:
//                        "N KIND PATH" (PATH of the descriptor for fd calls)
//   MERIX_OPS_KILL_AT    SIGKILL right after the Nth operation completed
//   MERIX_OPS_FAIL_AT    the Nth operation is not made; it fails with
//   MERIX_OPS_FAIL_ERRNO this errno (default EIO)
//   MERIX_OPS_POWER_CUT  1: at the kill, every file written since its last
//                        fsync loses what was written since (it goes back to
//                        the bytes it held at its last fsync, or when it was
//                        opened), as after a power cut with the data still in
//                        the page cache. Directory entries count as durable.
//   MERIX_OPS_SYNC_LIES  1: fsync makes nothing durable (to show that the
//                        power-cut walk notices a missing sync)
//   MERIX_OPS_CAPS       1: each trace line ends with who made the call:
//                        " uid=U eff=E prm=P dumpable=D", the effective user
//                        ID, the calling thread's effective and permitted
//                        capability sets (hex, the low 32) and whether the
//                        process is dumpable
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

#define REAL(name) \
  static auto real_##name = Real<decltype(&::name)>(#name)

struct Settings {
  bool loaded = false;
  std::string root;
  int traceFd = -1;
  long killAt = 0;
  long failAt = 0;
  int failErrno = EIO;
  bool powerCut = false;
  bool syncLies = false;
  bool reads = false;
  bool seeks = false;
  bool caps = false;
};

Settings& Config() {
  static Settings settings;
  if (!settings.loaded) {
    settings.loaded = true;
    if (const char* v = getenv("MERIX_OPS_ROOT")) settings.root = v;
    if (const char* v = getenv("MERIX_OPS_KILL_AT")) settings.killAt = atol(v);
    if (const char* v = getenv("MERIX_OPS_FAIL_AT")) settings.failAt = atol(v);
    if (const char* v = getenv("MERIX_OPS_FAIL_ERRNO")) settings.failErrno = atoi(v);
    if (const char* v = getenv("MERIX_OPS_POWER_CUT")) settings.powerCut = v[0] == '1';
    if (const char* v = getenv("MERIX_OPS_SYNC_LIES")) settings.syncLies = v[0] == '1';
    if (const char* v = getenv("MERIX_OPS_READS")) settings.reads = v[0] == '1';
    if (const char* v = getenv("MERIX_OPS_SEEKS")) settings.seeks = v[0] == '1';
    if (const char* v = getenv("MERIX_OPS_CAPS")) settings.caps = v[0] == '1';
    if (const char* v = getenv("MERIX_OPS_TRACE")) {
      REAL(open);
      REAL(fcntl);
      REAL(close);
      int fd = real_open(v, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd >= 0) {
        settings.traceFd = real_fcntl(fd, F_DUPFD_CLOEXEC, 700);
        real_close(fd);
      }
    }
  }
  return settings;
}

constexpr int kMaxFd = 1024;

// What is known about a descriptor opened below the root.
struct Tracked {
  bool counted = false;
  std::string path;
  int file = -1;  // index into Files() when opened for writing
};

Tracked& Descriptor(int fd) {
  static std::vector<Tracked> table(kMaxFd);
  static Tracked none;
  if (fd < 0 || fd >= kMaxFd) {
    none = Tracked{};
    return none;
  }
  return table[fd];
}

// A file written by the run, for the power cut: the bytes it held at its
// last fsync and a descriptor of its own to put them back through.
struct WrittenFile {
  dev_t device = 0;
  ino_t inode = 0;
  int keep = -1;
  std::string durable;
  bool dirty = false;
};

std::vector<WrittenFile>& Files() {
  static std::vector<WrittenFile> files;
  return files;
}

std::string ContentsOf(int fd) {
  REAL(open);
  REAL(close);
  std::string out;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  int copy = real_open(link, O_RDONLY | O_CLOEXEC);
  if (copy < 0) return out;
  char buffer[65536];
  ssize_t n;
  REAL(read);
  while ((n = real_read(copy, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
  real_close(copy);
  return out;
}

bool UnderRoot(const char* path) {
  const Settings& s = Config();
  if (s.root.empty() || path == nullptr) return false;
  return strncmp(path, s.root.c_str(), s.root.size()) == 0 &&
         (path[s.root.size()] == '/' || path[s.root.size()] == '\0');
}

bool CountedFd(int fd) { return Descriptor(fd).counted; }

// The path a call relative to dirfd names: dirfd's own path (from /proc)
// and path, or path itself when it is absolute or relative to the current
// directory.
std::string AtPath(int dirfd, const char* path) {
  if (path == nullptr) return std::string();
  if (dirfd == AT_FDCWD || path[0] == '/') return path;
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
  char target[4096];
  REAL(readlink);
  const ssize_t n = real_readlink(link, target, sizeof target - 1);
  if (n <= 0) return std::string();
  std::string out(target, static_cast<size_t>(n));
  if (strcmp(path, ".") == 0 || path[0] == '\0') return out;
  return out + "/" + path;
}

void Trace(long n, const char* kind, const char* path) {
  const Settings& s = Config();
  if (s.traceFd < 0) return;
  std::string line = std::to_string(n) + " " + kind + " " + (path ? path : "?");
  if (s.caps) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    char who[96];
    if (syscall(SYS_capget, &header, data) != 0) data[0].effective = data[0].permitted = ~0u;
    snprintf(who, sizeof who, " uid=%u eff=%x prm=%x dumpable=%d", geteuid(), data[0].effective,
             data[0].permitted, prctl(PR_GET_DUMPABLE, 0, 0, 0, 0));
    line += who;
  }
  line += "\n";
  ssize_t ignored = write(s.traceFd, line.data(), line.size());
  (void)ignored;
}

void CutPower() {
  REAL(ftruncate);
  for (WrittenFile& f : Files()) {
    if (!f.dirty || f.keep < 0) continue;
    if (real_ftruncate(f.keep, 0) != 0) continue;
    size_t done = 0;
    while (done < f.durable.size()) {
      ssize_t n = pwrite(f.keep, f.durable.data() + done, f.durable.size() - done,
                         static_cast<off_t>(done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
}

long g_count = 0;

// Called before a counted operation: true when it is to fail instead.
bool Begin(const char* kind, const char* path) {
  long n = ++g_count;
  Trace(n, kind, path);
  const Settings& s = Config();
  if (s.failAt == n) {
    errno = s.failErrno;
    return true;
  }
  return false;
}

// Called after a counted operation that was made.
void End() {
  const Settings& s = Config();
  if (s.killAt != 0 && s.killAt == g_count) {
    if (s.powerCut) CutPower();
    kill(getpid(), SIGKILL);
  }
}

void NoteOpened(int fd, const char* path, int flags) {
  if (fd < 0 || fd >= kMaxFd) return;
  Tracked& t = Descriptor(fd);
  t = Tracked{};
  t.counted = true;
  t.path = path;
  if ((flags & O_ACCMODE) == O_RDONLY || !Config().powerCut) return;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  std::vector<WrittenFile>& files = Files();
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].device == st.st_dev && files[i].inode == st.st_ino) {
      t.file = static_cast<int>(i);
      return;
    }
  }
  WrittenFile f;
  f.device = st.st_dev;
  f.inode = st.st_ino;
  REAL(fcntl);
  f.keep = real_fcntl(fd, F_DUPFD_CLOEXEC, 800);
  // O_TRUNC would already have emptied it; the durable bytes are what the
  // file held before, which a truncation only loses once it is synced.
  f.durable = ContentsOf(fd);
  files.push_back(f);
  t.file = static_cast<int>(files.size() - 1);
}

void NoteWritten(int fd) {
  int file = Descriptor(fd).file;
  if (file >= 0) Files()[static_cast<size_t>(file)].dirty = true;
}

void NoteSynced(int fd) {
  int file = Descriptor(fd).file;
  if (file < 0 || Config().syncLies) return;
  WrittenFile& f = Files()[static_cast<size_t>(file)];
  f.durable = ContentsOf(fd);
  f.dirty = false;
}

int OpenCommon(int dirfd, const char* path, int flags, mode_t mode, bool at) {
  REAL(open);
  REAL(openat);
  const std::string full = (flags & O_PATH) ? std::string() : AtPath(at ? dirfd : AT_FDCWD, path);
  bool counted = UnderRoot(full.c_str());
  if (counted && Begin((flags & O_CREAT) ? "create" : "open", full.c_str())) return -1;
  int fd = at ? real_openat(dirfd, path, flags, mode) : real_open(path, flags, mode);
  if (counted) {
    int saved = errno;
    NoteOpened(fd, full.c_str(), flags);
    End();
    errno = saved;
  }
  return fd;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  return OpenCommon(AT_FDCWD, path, flags, mode, false);
}

int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  return OpenCommon(AT_FDCWD, path, flags, mode, false);
}

int openat(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = static_cast<mode_t>(va_arg(ap, int));
    va_end(ap);
  }
  return OpenCommon(dirfd, path, flags, mode, true);
}

int creat(const char* path, mode_t mode) {
  return OpenCommon(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC, mode, false);
}

int close(int fd) {
  REAL(close);
  if (fd >= 0 && fd < kMaxFd) Descriptor(fd) = Tracked{};
  return real_close(fd);
}

int fcntl(int fd, int cmd, ...) {
  REAL(fcntl);
  va_list ap;
  va_start(ap, cmd);
  long arg = va_arg(ap, long);
  va_end(ap);
  int result = real_fcntl(fd, cmd, arg);
  if (result >= 0 && (cmd == F_DUPFD || cmd == F_DUPFD_CLOEXEC) && CountedFd(fd) &&
      result < kMaxFd) {
    Descriptor(result) = Descriptor(fd);
  }
  return result;
}

ssize_t read(int fd, void* buffer, size_t count) {
  REAL(read);
  if (!CountedFd(fd) || !Config().reads) return real_read(fd, buffer, count);
  if (Begin("read", Descriptor(fd).path.c_str())) return -1;
  ssize_t n = real_read(fd, buffer, count);
  int saved = errno;
  End();
  errno = saved;
  return n;
}

off_t lseek(int fd, off_t offset, int whence) {
  REAL(lseek);
  if (!CountedFd(fd) || !Config().seeks) return real_lseek(fd, offset, whence);
  if (Begin("seek", Descriptor(fd).path.c_str())) return -1;
  off_t result = real_lseek(fd, offset, whence);
  int saved = errno;
  End();
  errno = saved;
  return result;
}

off_t lseek64(int fd, off_t offset, int whence) { return lseek(fd, offset, whence); }

ssize_t write(int fd, const void* buffer, size_t count) {
  REAL(write);
  if (!CountedFd(fd)) return real_write(fd, buffer, count);
  if (Begin("write", Descriptor(fd).path.c_str())) return -1;
  ssize_t n = real_write(fd, buffer, count);
  int saved = errno;
  NoteWritten(fd);
  End();
  errno = saved;
  return n;
}

int ftruncate(int fd, off_t length) {
  REAL(ftruncate);
  if (!CountedFd(fd)) return real_ftruncate(fd, length);
  if (Begin("truncate", Descriptor(fd).path.c_str())) return -1;
  int r = real_ftruncate(fd, length);
  int saved = errno;
  NoteWritten(fd);
  End();
  errno = saved;
  return r;
}

int fsync(int fd) {
  REAL(fsync);
  if (!CountedFd(fd)) return real_fsync(fd);
  if (Begin("sync", Descriptor(fd).path.c_str())) return -1;
  int r = real_fsync(fd);
  int saved = errno;
  if (r == 0) NoteSynced(fd);
  End();
  errno = saved;
  return r;
}

int fdatasync(int fd) {
  REAL(fdatasync);
  if (!CountedFd(fd)) return real_fdatasync(fd);
  if (Begin("sync", Descriptor(fd).path.c_str())) return -1;
  int r = real_fdatasync(fd);
  int saved = errno;
  if (r == 0) NoteSynced(fd);
  End();
  errno = saved;
  return r;
}

int futimens(int fd, const struct timespec times[2]) {
  REAL(futimens);
  if (!CountedFd(fd)) return real_futimens(fd, times);
  if (Begin("stamp", Descriptor(fd).path.c_str())) return -1;
  int r = real_futimens(fd, times);
  int saved = errno;
  End();
  errno = saved;
  return r;
}

int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags) {
  REAL(utimensat);
  const std::string full = AtPath(dirfd, path);
  if (!UnderRoot(full.c_str())) return real_utimensat(dirfd, path, times, flags);
  if (Begin("stamp", full.c_str())) return -1;
  int r = real_utimensat(dirfd, path, times, flags);
  int saved = errno;
  End();
  errno = saved;
  return r;
}

int rename(const char* from, const char* to) {
  REAL(rename);
  if (!UnderRoot(from) && !UnderRoot(to)) return real_rename(from, to);
  if (Begin("rename", to)) return -1;
  int r = real_rename(from, to);
  int saved = errno;
  End();
  errno = saved;
  return r;
}

int renameat(int olddir, const char* from, int newdir, const char* to) {
  REAL(renameat);
  const std::string fullTo = AtPath(newdir, to);
  bool counted = UnderRoot(AtPath(olddir, from).c_str()) || UnderRoot(fullTo.c_str());
  if (!counted) return real_renameat(olddir, from, newdir, to);
  if (Begin("rename", fullTo.c_str())) return -1;
  int r = real_renameat(olddir, from, newdir, to);
  int saved = errno;
  End();
  errno = saved;
  return r;
}

int renameat2(int olddir, const char* from, int newdir, const char* to, unsigned int flags) {
  REAL(renameat2);
  const std::string fullTo = AtPath(newdir, to);
  bool counted = UnderRoot(AtPath(olddir, from).c_str()) || UnderRoot(fullTo.c_str());
  if (!counted) return real_renameat2(olddir, from, newdir, to, flags);
  if (Begin("rename", fullTo.c_str())) return -1;
  int r = real_renameat2(olddir, from, newdir, to, flags);
  int saved = errno;
  End();
  errno = saved;
  return r;
}

int link(const char* existing, const char* name) {
  REAL(link);
  if (!UnderRoot(existing) && !UnderRoot(name)) return real_link(existing, name);
  if (Begin("link", name)) return -1;
  int r = real_link(existing, name);
  int saved = errno;
  End();
  errno = saved;
  return r;
}

int linkat(int olddir, const char* existing, int newdir, const char* name, int flags) {
  REAL(linkat);
  const std::string fullName = AtPath(newdir, name);
  bool counted = UnderRoot(AtPath(olddir, existing).c_str()) || UnderRoot(fullName.c_str());
  if (!counted) return real_linkat(olddir, existing, newdir, name, flags);
  if (Begin("link", fullName.c_str())) return -1;
  int r = real_linkat(olddir, existing, newdir, name, flags);
  int saved = errno;
  End();
  errno = saved;
  return r;
}

int unlink(const char* path) {
  REAL(unlink);
  if (!UnderRoot(path)) return real_unlink(path);
  if (Begin("delete", path)) return -1;
  int r = real_unlink(path);
  int saved = errno;
  End();
  errno = saved;
  return r;
}

int unlinkat(int dirfd, const char* path, int flags) {
  REAL(unlinkat);
  const std::string full = AtPath(dirfd, path);
  if (!UnderRoot(full.c_str())) return real_unlinkat(dirfd, path, flags);
  if (Begin("delete", full.c_str())) return -1;
  int r = real_unlinkat(dirfd, path, flags);
  int saved = errno;
  End();
  errno = saved;
  return r;
}

}  // extern "C"
