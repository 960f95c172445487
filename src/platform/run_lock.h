// The run lock: one run at a time on a board, whichever configuration file
// names it, and a lock that no one but the run's own user can take.
//
// A board is told by a directory (the one that holds the download log):
// the lock of the board whose directory is (device, inode) is a classic
// record lock (fcntl F_SETLK, write, the whole file) on the lock file
//
//   LOCKDIR/merix-UID/board-DEVICE-INODE     (DEVICE in hex, INODE in decimal)
//
// where LOCKDIR is MERIX_LOCK_DIR, else /run/lock, and UID is the run's
// effective user ID. The directory merix-UID is made 0700 when it is
// missing; it must be a directory of the user's own with mode 0700, and the
// lock file a regular file of the user's own with mode 0600 (made so when
// missing); neither may be a symbolic link. So only that user (and root)
// can take or hold the lock: a reader of the board cannot.
//
// The kernel names the holder of a classic lock (F_GETLK), and drops the
// lock when its process ends, however it ends. A classic lock also goes
// when the process closes any descriptor of the lock file: the descriptor
// is kept open until the end, and nothing else in the process opens the file.
#pragma once

#include <sys/types.h>

#include <string>

namespace merix::platform {

// The directory of the per-user lock directories when MERIX_LOCK_DIR is
// unset or empty.
inline constexpr const char* kDefaultLockDirectory = "/run/lock";

struct RunLockOutcome {
  // 0: held, on descriptor fd. EAGAIN: another process holds it (holderPid,
  // 0 when the kernel cannot name it: a process of another PID namespace).
  // Any other errno: not taken, fault says why.
  int error = 0;
  int fd = -1;
  int holderPid = 0;
  std::string place;  // the lock file's path
  std::string fault;  // for a refused place: what is wrong with which path
};

// Takes the lock of the board whose directory is (device, inode), in the
// per-user directory under lockDirectory, without waiting.
RunLockOutcome TakeRunLock(const std::string& lockDirectory, dev_t device, ino_t inode);

}  // namespace merix::platform
