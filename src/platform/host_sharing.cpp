#include "platform/host_sharing.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/proc_open_files.h"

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

// The access mode of an open file of another process, from the "flags:"
// line of its /proc fdinfo (octal); -1 when it cannot be read.
int AccessModeOf(const std::string& fdinfo) {
  const std::vector<std::string> flags = FdinfoLines(fdinfo, "flags:");
  if (flags.empty()) return -1;
  return static_cast<int>(std::strtol(flags.front().c_str(), nullptr, 8) & O_ACCMODE);
}

void Unlock(int fd) {
  struct flock unlock = RangeBelowDosReach(F_UNLCK);
  ::fcntl(fd, F_OFD_SETLK, &unlock);
  ::flock(fd, LOCK_UN);
}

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

LeaseAnswer AskLease(int fd) {
  if (!LeaseBreaksHarmless()) return LeaseAnswer::kCannotTell;
  // The kernel grants a write lease only while no other open file of the
  // file exists, for reading or writing, in any process.
  if (::fcntl(fd, F_SETLEASE, F_WRLCK) != 0) {
    return errno == EAGAIN ? LeaseAnswer::kOpenElsewhere : LeaseAnswer::kCannotTell;
  }
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return LeaseAnswer::kAlone;
}

WritersAnswer AskReadLease(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) != O_RDONLY) return WritersAnswer::kCannotTell;
  if (!LeaseBreaksHarmless()) return WritersAnswer::kCannotTell;
  // The kernel grants a read lease only while no open file of the file, in
  // any process and any PID namespace, is open for writing.
  if (::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
    return errno == EAGAIN ? WritersAnswer::kSome : WritersAnswer::kCannotTell;
  }
  ::fcntl(fd, F_SETLEASE, F_UNLCK);
  return WritersAnswer::kNone;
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

int ReadLockInstead(int heldFd, int readOnlyFd) {
  struct flock lock = RangeBelowDosReach(F_RDLCK);
  // A lock of the same open file is converted in one step, never let go of.
  if (::fcntl(heldFd, F_OFD_SETLK, &lock) != 0) return errno == EACCES ? EAGAIN : errno;
  if (::fcntl(readOnlyFd, F_OFD_SETLK, &lock) != 0) return errno == EACCES ? EAGAIN : errno;
  // Neither fails while heldFd held an exclusive flock; beside another
  // process's exclusive one, which keeps the others out already, they do.
  (void)::flock(heldFd, LOCK_SH | LOCK_NB);
  (void)::flock(readOnlyFd, LOCK_SH | LOCK_NB);
  return 0;
}

int TakeRewriteLockBesideReaders(int fd) {
  const int error = TakeRewriteLock(fd);
  if (error != EAGAIN) return error;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (!OnlyReadersLock(HoldersOf(st), st)) return EAGAIN;
  struct flock lock = RangeBelowDosReach(F_WRLCK);
  if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    lock = RangeBelowDosReach(F_RDLCK);
    if (::fcntl(fd, F_OFD_SETLK, &lock) != 0) return errno == EACCES ? EAGAIN : errno;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) (void)::flock(fd, LOCK_SH | LOCK_NB);
  // A lock that is honoured may have come meanwhile.
  if (!OnlyReadersLock(HoldersOf(st), st)) {
    Unlock(fd);
    return EAGAIN;
  }
  return 0;
}

SeenOpen OpenElsewhere(dev_t device, ino_t inode) {
  SeenOpen seen = SeenOpen::kNowhere;
  ForEachOpenFileOf(device, inode, false, [&seen](pid_t, const std::string& fdinfo) {
    const int mode = AccessModeOf(fdinfo);
    seen = mode == O_WRONLY || mode == O_RDWR ? SeenOpen::kForWriting : SeenOpen::kForReadingOnly;
    return seen != SeenOpen::kForWriting;
  });
  return seen;
}

}  // namespace merix::platform::sharing
