#include "platform/host_sharing.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace merix::platform::sharing {

namespace {

struct flock RangeBelowDosReach(short type) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = kDosReach;
  return range;
}

bool AllDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// The access mode of an open file of another process, from the "flags:"
// line of its /proc fdinfo (octal); -1 when it cannot be read.
int AccessModeOf(const std::string& fdinfoPath) {
  std::ifstream in(fdinfoPath);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("flags:", 0) == 0) {
      return static_cast<int>(std::strtol(line.c_str() + 6, nullptr, 8) & O_ACCMODE);
    }
  }
  return -1;
}

bool g_leaseProbe = true;

extern "C" void OnLeaseBreak(int) {}

// A lease that another open breaks sends SIGIO to its holder, and SIGIO
// ends a process by default. The lease is given up at once anyway, so the
// signal needs no answer: a handler that does nothing (reset by exec, unlike
// an ignored signal) takes the default's place. A handler of the program's
// own, or an ignored SIGIO, is left as it is. Asked before each lease, so
// that a default put back meanwhile is seen; false when none can be put in.
bool LeaseBreaksHarmless() {
  struct sigaction current {};
  if (::sigaction(SIGIO, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return true;
  struct sigaction quiet {};
  quiet.sa_handler = OnLeaseBreak;
  quiet.sa_flags = SA_RESTART;
  ::sigemptyset(&quiet.sa_mask);
  return ::sigaction(SIGIO, &quiet, nullptr) == 0;
}

}  // namespace

void SetLeaseProbe(bool enabled) { g_leaseProbe = enabled; }

LeaseAnswer AskLease(int fd) {
  if (!g_leaseProbe) return LeaseAnswer::kCannotTell;
  if (!LeaseBreaksHarmless()) return LeaseAnswer::kCannotTell;
  // The kernel grants a write lease only while no other open file of the
  // file exists, for reading or writing, in any process.
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
    return errno == EAGAIN ? LeaseAnswer::kOpenElsewhere : LeaseAnswer::kCannotTell;
  }
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return LeaseAnswer::kAlone;
}

bool LockedElsewhere(int fd, bool writing, bool askFlock) {
  struct flock probe = RangeBelowDosReach(writing ? F_WRLCK : F_RDLCK);
  // F_OFD_GETLK sees the locks of every other open file, classic ones too;
  // F_GETLK stands in on kernels without open-file-description locks.
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) {
    probe = RangeBelowDosReach(writing ? F_WRLCK : F_RDLCK);
    if (::fcntl(fd, F_GETLK, &probe) != 0) probe.l_type = F_UNLCK;
  }
  if (probe.l_type != F_UNLCK) return true;
  if (!askFlock || !writing) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK;
  ::flock(fd, LOCK_UN);
  return false;
}

int TakeRewriteLock(int fd) {
  struct flock lock = RangeBelowDosReach(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    int error = errno;
    if (error != EBADF) return error == EACCES ? EAGAIN : error;
    // Not open for writing: a read lock keeps every writer out as well.
    lock = RangeBelowDosReach(F_RDLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) return errno == EACCES ? EAGAIN : errno;
  }
  if (int error = TakeExclusiveFlock(fd)) {
    struct flock unlock = RangeBelowDosReach(F_UNLCK);
    ::fcntl(fd, F_OFD_SETLK, &unlock);
    return error == EWOULDBLOCK ? EAGAIN : error;
  }
  return 0;
}

int TakeExclusiveFlock(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

namespace {

// One lock line of /proc/locks, e.g. "1: FLOCK  ADVISORY  WRITE 20163
// fe:00:10953050 0 EOF" or "2: OFDLCK ADVISORY  READ -1 fe:00:10953050 0
// EOF"; waiting requests carry "->" and hold nothing.
struct LockLine {
  std::string text;  // without its number, which a line listed twice does not keep
  pid_t pid = 0;     // -1 for an open-file-description lock
};

// One reading of /proc/locks: the lines of locks on (device, inode).
std::vector<LockLine> LocksListed(dev_t device, ino_t inode) {
  std::vector<LockLine> lines;
  std::ifstream in("/proc/locks");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("->") != std::string::npos) continue;
    int pid = 0;
    unsigned major = 0;
    unsigned minor = 0;
    unsigned long long number = 0;
    int start = 0;
    if (std::sscanf(line.c_str(), "%*d: %n%*s %*s %*s %d %x:%x:%llu", &start, &pid, &major,
                    &minor, &number) != 4) {
      continue;
    }
    if (major != ::major(device) || minor != ::minor(device) ||
        number != static_cast<unsigned long long>(inode)) {
      continue;
    }
    lines.push_back(LockLine{line.substr(static_cast<std::size_t>(start)), pid});
  }
  return lines;
}

// The IDs after "Name:" in /proc/PID/status ("Uid:\t0\t0\t0\t0"); empty
// when the line is missing.
std::vector<unsigned> StatusIds(const std::string& status, const char* name) {
  std::vector<unsigned> ids;
  const std::size_t at = status.find(std::string("\n") + name);
  if (at == std::string::npos) return ids;
  std::istringstream fields(status.substr(at + std::strlen(name) + 1,
                                          status.find('\n', at + 1) - at - std::strlen(name) - 1));
  unsigned id = 0;
  while (fields >> id) ids.push_back(id);
  return ids;
}

// Whether the process may write the file st names, or is root's or this
// process's user's; true when its status cannot be read.
bool MayWrite(pid_t pid, const struct stat& st) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  if (!in) return true;
  const std::string status = "\n" + std::string(std::istreambuf_iterator<char>(in), {});
  const std::vector<unsigned> uids = StatusIds(status, "Uid:");
  const std::vector<unsigned> gids = StatusIds(status, "Gid:");
  if (uids.size() < 4 || gids.size() < 4) return true;
  const unsigned user = uids[3];  // the file-system IDs
  if (user == 0 || user == ::geteuid() || user == st.st_uid) return true;
  if ((st.st_mode & S_IWOTH) != 0) return true;
  if ((st.st_mode & S_IWGRP) == 0) return false;
  std::vector<unsigned> groups = StatusIds(status, "Groups:");
  groups.push_back(gids[3]);
  for (unsigned group : groups) {
    if (group == st.st_gid) return true;
  }
  return false;
}

void Unlock(int fd) {
  struct flock unlock = RangeBelowDosReach(F_UNLCK);
  ::fcntl(fd, F_OFD_SETLK, &unlock);
  ::flock(fd, LOCK_UN);
}

}  // namespace

LockHolders HoldersOf(const struct stat& st) {
  LockHolders holders;
  const pid_t self = ::getpid();
  for (int reading = 0; reading < 3; ++reading) {
    std::vector<std::string> unnamed;
    for (const LockLine& line : LocksListed(st.st_dev, st.st_ino)) {
      if (line.pid <= 0) {
        if (std::find(unnamed.begin(), unnamed.end(), line.text) == unnamed.end()) {
          unnamed.push_back(line.text);
        }
      } else if (line.pid != self && std::find(holders.processes.begin(), holders.processes.end(),
                                                line.pid) == holders.processes.end()) {
        holders.processes.push_back(line.pid);
      }
    }
    holders.unnamed = std::max(holders.unnamed, static_cast<int>(unnamed.size()));
  }
  return holders;
}

bool OnlyReadersLock(const LockHolders& holders, const struct stat& st, int ownUnnamed) {
  if (holders.unnamed > ownUnnamed || holders.processes.empty()) return false;
  for (pid_t pid : holders.processes) {
    if (MayWrite(pid, st)) return false;
  }
  return true;
}

int TakeRewriteLockBesideReaders(int fd) {
  const int error = TakeRewriteLock(fd);
  if (error != EAGAIN) return error;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (!OnlyReadersLock(HoldersOf(st), st, 0)) return EAGAIN;
  struct flock lock = RangeBelowDosReach(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    lock = RangeBelowDosReach(F_RDLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) return errno == EACCES ? EAGAIN : errno;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) (void)::flock(fd, LOCK_SH | LOCK_NB);
  // A lock that is honoured may have come meanwhile.
  if (!OnlyReadersLock(HoldersOf(st), st, 1)) {
    Unlock(fd);
    return EAGAIN;
  }
  return 0;
}

SeenOpen OpenElsewhere(dev_t device, ino_t inode) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return SeenOpen::kNowhere;
  const std::string self = std::to_string(::getpid());
  SeenOpen seen = SeenOpen::kNowhere;
  while (seen != SeenOpen::kForWriting) {
    struct dirent* process = ::readdir(processes);
    if (process == nullptr) break;
    if (!AllDigits(process->d_name) || self == process->d_name) continue;
    const std::string base = std::string("/proc/") + process->d_name;
    DIR* fds = ::opendir((base + "/fd").c_str());
    if (fds == nullptr) continue;  // another user's process, or gone
    while (struct dirent* entry = ::readdir(fds)) {
      if (!AllDigits(entry->d_name)) continue;
      struct stat st {};
      if (::fstatat(::dirfd(fds), entry->d_name, &st, 0) != 0) continue;
      if (st.st_dev != device || st.st_ino != inode) continue;
      int mode = AccessModeOf(base + "/fdinfo/" + entry->d_name);
      if (mode == O_WRONLY || mode == O_RDWR) {
        seen = SeenOpen::kForWriting;
        break;
      }
      seen = SeenOpen::kForReadingOnly;
    }
    ::closedir(fds);
  }
  ::closedir(processes);
  return seen;
}

}  // namespace merix::platform::sharing
