// The sharing services of the DOS file layer on a POSIX host: file
// identity, the rewrite lock, and who else has a file open.
//
// The rewrite locks this process takes are kept in held_ by handle. An
// open of the same file through another handle does not ask the kernel at
// all: no other process's lock can share the exclusive rewrite lock, nor,
// once it has become a read lock at the end of a rewrite, a write lock
// that would keep a reading open out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/dos_files_posix.h"
#include "platform/host_sharing.h"

namespace merix::platform {

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(st.st_dev);
  identity.inode = static_cast<std::uint64_t>(st.st_ino);
  identity.size = st.st_size < 0 ? 0 : static_cast<std::uint64_t>(st.st_size);
  identity.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                        static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  identity.regular = S_ISREG(st.st_mode);
  identity.directory = S_ISDIR(st.st_mode);
  return identity;
}

namespace {

bool HandleOk(Handle handle) { return handle > 2; }

// Puts the open file fd (the same file as the handle's, st) in the
// handle's place, blocking and at the handle's offset, and closes fd.
// False, with both left as they were, when fd is another file or cannot
// take the place.
bool TakeHandlePlace(int fd, Handle handle, const struct stat& st) {
  struct stat again {};
  if (::fstat(fd, &again) != 0 || again.st_dev != st.st_dev || again.st_ino != st.st_ino) {
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  const off_t offset = ::lseek(handle, 0, SEEK_CUR);
  if (flags < 0 || offset < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      ::lseek(fd, offset, SEEK_SET) != offset) {
    return false;
  }
  const int handleFlags = ::fcntl(handle, F_GETFD);
  if (handleFlags < 0 || ::dup3(fd, handle, (handleFlags & FD_CLOEXEC) ? O_CLOEXEC : 0) < 0) {
    return false;
  }
  ::close(fd);
  return true;
}

std::uint16_t StatHandle(Handle handle, struct stat* st) {
  if (!HandleOk(handle)) return dos::kInvalidHandle;
  if (::fstat(handle, st) != 0) return DosCodeFromErrno(errno);
  return dos::kOk;
}

}  // namespace

std::uint16_t PosixDosFiles::SharingConflict(int fd, dev_t device, ino_t inode,
                                             bool writing) const {
  for (const HeldLock& lock : held_) {
    if (lock.device == device && lock.inode == inode) return dos::kOk;
  }
  if (!sharing::LockedElsewhere(fd, writing, true)) return dos::kOk;
  // The locks of processes that may not write the file (another user's
  // readers) do not keep this run out.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && sharing::OnlyReadersLock(sharing::HoldersOf(st), st)) {
    return dos::kOk;
  }
  return dos::kSharingViolation;
}

void PosixDosFiles::ForgetLocks(Handle handle) {
  held_.erase(std::remove_if(held_.begin(), held_.end(),
                             [handle](const HeldLock& lock) { return lock.handle == handle; }),
              held_.end());
}

PosixDosFiles::~PosixDosFiles() {
  if (runLock_ >= 0) ::close(runLock_);
  for (const WalkRoot& root : roots_) {
    if (root.directory >= 0) ::close(root.directory);
  }
}

std::uint16_t PosixDosFiles::Identify(Handle handle, FileIdentity* identity) {
  *identity = FileIdentity{};
  struct stat st {};
  if (!HandleOk(handle)) return dos::kInvalidHandle;
  // The same call as the identity of a name (IdentifyPath), so that the two
  // compare alike also where a library stands in for one of them.
  if (::fstatat(handle, "", &st, AT_EMPTY_PATH) != 0) return DosCodeFromErrno(errno);
  *identity = IdentityOf(st);
  return dos::kOk;
}

std::uint16_t PosixDosFiles::LockForRewrite(Handle handle) {
  struct stat st {};
  if (std::uint16_t code = StatHandle(handle, &st)) return code;
  for (const HeldLock& lock : held_) {
    if (lock.handle == handle) return dos::kOk;
  }
  // A write lock needs a descriptor open for writing: a listing opened for
  // reading is opened again, as the same file, and the new open file takes
  // the handle's place at the same offset, so that this process keeps one
  // open file of the listing (no other process has it open exactly when
  // the kernel would grant a lease on that one). A file that is read-only
  // keeps the read lock, which keeps writers out just the same.
  if ((::fcntl(handle, F_GETFL) & O_ACCMODE) == O_RDONLY && (st.st_mode & S_IWUSR) != 0) {
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    int fd = ::open(self.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    // A lease holder must give the file up before it is written: the
    // kernel has told it, and the lock is tried again later.
    if (fd < 0 && errno == EWOULDBLOCK) return dos::kSharingViolation;
    if (fd >= 0) {
      if (int error = sharing::TakeRewriteLockBesideReaders(fd)) {
        ::close(fd);
        return error == EAGAIN ? dos::kLockViolation : DosCodeFromErrno(error);
      }
      if (TakeHandlePlace(fd, handle, st)) {
        held_.push_back(HeldLock{handle, st.st_dev, st.st_ino, true});
        return dos::kOk;
      }
      ::close(fd);  // its locks go with it; the handle takes them below
    }
  }
  if (int error = sharing::TakeRewriteLockBesideReaders(handle)) {
    return error == EAGAIN ? dos::kLockViolation : DosCodeFromErrno(error);
  }
  held_.push_back(HeldLock{handle, st.st_dev, st.st_ino});
  return dos::kOk;
}

sharing::WritersAnswer PosixDosFiles::WritersThroughReadLease(Handle handle,
                                                              const struct stat& st) {
  const auto lock = std::find_if(held_.begin(), held_.end(),
                                 [handle](const HeldLock& held) { return held.handle == handle; });
  if ((::fcntl(handle, F_GETFL) & O_ACCMODE) != O_RDONLY) {
    if (lock == held_.end() || !lock->openedForReading) return sharing::WritersAnswer::kCannotTell;
    // The caller reads the listing only, and the rest of its rewrite needs
    // no write lock: a read lock keeps every writer out just the same.
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return sharing::WritersAnswer::kCannotTell;
    if (sharing::ReadLockInstead(handle, fd) != 0 || !TakeHandlePlace(fd, handle, st)) {
      ::close(fd);
      return sharing::WritersAnswer::kCannotTell;
    }
  }
  return AskReadLease(handle);
}

std::uint16_t PosixDosFiles::OpenForWritingElsewhere(Handle handle, bool* held) {
  *held = false;
  struct stat st {};
  if (std::uint16_t code = StatHandle(handle, &st)) return code;
  // Most often the handle is the listing's only open file: the lease says
  // so at once; the scan of /proc answers the rest.
  const sharing::LeaseAnswer lease = AskLease(handle);
  if (lease == sharing::LeaseAnswer::kAlone) return dos::kOk;
  const sharing::SeenOpen seen = sharing::OpenElsewhere(st.st_dev, st.st_ino);
  *held = seen == sharing::SeenOpen::kForWriting;
  if (*held || lease == sharing::LeaseAnswer::kCannotTell) return dos::kOk;
  // The lease saw another open file, and /proc shows none open for
  // writing: there may be one that /proc does not show (a process of
  // another user, of root, of another PID namespace) beside those it shows
  // or the one that has just closed. A read lease tells whether any open
  // file of the listing is open for writing, wherever it is.
  if (AskLease(handle) == sharing::LeaseAnswer::kAlone) return dos::kOk;
  switch (WritersThroughReadLease(handle, st)) {
    case sharing::WritersAnswer::kNone:
      return dos::kOk;
    case sharing::WritersAnswer::kSome:
      *held = true;
      return dos::kOk;
    case sharing::WritersAnswer::kCannotTell:
      break;
  }
  // Where no read lease can tell (a handle its caller opened for writing):
  // an open file that /proc shows is taken for what it is, and one it does
  // not show counts as open for writing, unless the only locks on the
  // listing are those of processes that may not write it: it is taken to be
  // such a reader's.
  if (seen == sharing::SeenOpen::kForReadingOnly) return dos::kOk;
  *held = !sharing::OnlyReadersLock(sharing::HoldersOf(st), st);
  return dos::kOk;
}

}  // namespace merix::platform
