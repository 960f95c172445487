#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/mode_text.h"

namespace merix::platform {

namespace {

RunLockOutcome Failed(RunLockOutcome outcome, int error, const std::string& fault) {
  if (outcome.fd >= 0) ::close(outcome.fd);
  outcome.fd = -1;
  outcome.error = error;
  outcome.fault = fault;
  return outcome;
}

std::string SystemError(const std::string& path, int error) {
  return path + ": " + std::strerror(error);
}

// "" when st, the file at path, is the user's own with exactly `mode` and
// of the kind asked for; else what is wrong with it.
std::string NotPrivate(const struct stat& st, const std::string& path, bool directory,
                       mode_t mode) {
  if (directory ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode)) {
    return path + " is not a " + (directory ? "directory" : "regular file");
  }
  if (st.st_uid != ::geteuid()) {
    return path + " belongs to user ID " + std::to_string(st.st_uid) + ", not to this run's " +
           std::to_string(::geteuid());
  }
  if ((st.st_mode & 07777) != mode) {
    return path + " has mode " + ModeText(st.st_mode) + ", not " + ModeText(mode);
  }
  return "";
}

// Opens name in dirfd without following a symbolic link: the directory
// (made 0700 when missing) or the lock file (made 0600 when missing). A
// file this call made is given its mode whatever the umask took from it.
int OpenPrivate(int dirfd, const char* name, bool directory) {
  const int noFollow = O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;
  if (directory) {
    bool made = ::mkdirat(dirfd, name, 0700) == 0;
    if (!made && errno != EEXIST) return -1;
    int fd = ::openat(dirfd, name, O_RDONLY | O_DIRECTORY | noFollow);
    if (fd >= 0 && made) {
      struct stat st {};
      if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid()) (void)::fchmod(fd, 0700);
    }
    return fd;
  }
  int fd = ::openat(dirfd, name, O_RDWR | O_CREAT | O_EXCL | noFollow, 0600);
  if (fd >= 0) {
    (void)::fchmod(fd, 0600);
    return fd;
  }
  if (errno != EEXIST) return -1;
  return ::openat(dirfd, name, O_RDWR | O_NONBLOCK | noFollow);
}

std::string RefusedOpen(const std::string& path, int error) {
  // O_NOFOLLOW refuses a link with ELOOP (O_DIRECTORY with ENOTDIR).
  if (error == ELOOP || error == ENOTDIR) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return path + " is a symbolic link";
    }
  }
  if (error == EISDIR) return path + " is not a regular file";
  return SystemError(path, error);
}

// The classic write lock on the whole file at fd, or who holds it.
RunLockOutcome Lock(RunLockOutcome outcome) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(outcome.fd, F_SETLK, &lock) == 0) return outcome;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EACCES) {
      return Failed(outcome, errno, SystemError(outcome.place, errno));
    }
    struct flock holder {};
    holder.l_type = F_WRLCK;
    holder.l_whence = SEEK_SET;
    if (::fcntl(outcome.fd, F_GETLK, &holder) != 0) {
      return Failed(outcome, errno, SystemError(outcome.place, errno));
    }
    // Let go between the two calls: the lock is tried again.
    if (holder.l_type == F_UNLCK) continue;
    outcome.holderPid = holder.l_pid > 0 ? holder.l_pid : 0;
    return Failed(outcome, EAGAIN, "");
  }
  return Failed(outcome, EAGAIN, "");
}

}  // namespace

RunLockOutcome TakeRunLock(const std::string& lockDirectory, dev_t device, ino_t inode) {
  RunLockOutcome outcome;
  const std::string userName = "merix-" + std::to_string(::geteuid());
  char fileName[64];
  std::snprintf(fileName, sizeof fileName, "board-%llx-%llu",
                static_cast<unsigned long long>(device), static_cast<unsigned long long>(inode));
  const std::string userPath = lockDirectory + "/" + userName;
  outcome.place = userPath + "/" + fileName;

  const int top = ::open(lockDirectory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return Failed(outcome, errno, SystemError(lockDirectory, errno));
  const int mine = OpenPrivate(top, userName.c_str(), true);
  const int openError = errno;
  ::close(top);
  if (mine < 0) return Failed(outcome, openError, RefusedOpen(userPath, openError));
  struct stat st {};
  std::string fault = ::fstat(mine, &st) == 0 ? NotPrivate(st, userPath, true, 0700)
                                              : SystemError(userPath, errno);
  if (!fault.empty()) {
    ::close(mine);
    return Failed(outcome, EACCES, fault);
  }
  outcome.fd = OpenPrivate(mine, fileName, false);
  const int fileError = errno;
  ::close(mine);
  if (outcome.fd < 0) return Failed(outcome, fileError, RefusedOpen(outcome.place, fileError));
  fault = ::fstat(outcome.fd, &st) == 0 ? NotPrivate(st, outcome.place, false, 0600)
                                        : SystemError(outcome.place, errno);
  if (!fault.empty()) return Failed(outcome, EACCES, fault);
  return Lock(outcome);
}

}  // namespace merix::platform
