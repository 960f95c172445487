// How this process shares a file with the other processes on the host: the
// locks a BBS node takes (open-file-description and classic record locks,
// the one-byte share lock far past the end of the file, whole-file flock
// locks) and the open files that /proc shows.
//
// Only the DOS file services (dos_files_posix.cpp) use these; they turn the
// answers into DOS codes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace merix::platform::sharing {

// Every byte a DOS program can reach, with room to spare: offsets below 2^62.
// This covers the share lock some emulators place on the byte at 2^32.
inline constexpr off_t kDosReach = off_t{1} << 62;

// Whether another open file (of another process, or another open of this
// one) holds a lock on fd's file that conflicts with reading it (a write
// lock) or, with writing, with writing it (any lock). Record locks of
// either kind are asked of the kernel for the bytes below kDosReach; for
// writing, askFlock also tries an exclusive flock (and gives it back at
// once), so a whole-file flock of any kind keeps writers out too.
bool LockedElsewhere(int fd, bool writing, bool askFlock);

// The write lock of a rewrite on fd's file: a record lock on the bytes
// below kDosReach (a write lock when fd is open for writing, else a read
// lock, which keeps every writer out just the same) and an exclusive flock.
// Returns 0, or the errno of the lock that could not be had (EAGAIN when
// another process holds one); nothing is held then.
int TakeRewriteLock(int fd);

// An exclusive flock on fd's file without waiting: 0, or the errno
// (EWOULDBLOCK when another open file holds one).
int TakeExclusiveFlock(int fd);

// The locks on the file st names, as /proc/locks lists them (waiting
// requests left out): the PIDs of the classic record locks and flocks of
// processes other than this one, and the lines (without their numbers) of
// the locks that name no process: open-file-description locks, and locks
// of processes outside this PID namespace. The list is read a few times and
// the readings joined: the kernel lists it a page at a time, and a lock
// taken or dropped elsewhere meanwhile can move a line out of one reading,
// or into it twice (a line listed twice is counted once; so are two locks
// of one kind on the same bytes that name no process, which nothing tells
// apart).
struct LockHolders {
  std::vector<pid_t> processes;
  std::vector<std::string> unnamed;
};
LockHolders HoldersOf(const struct stat& st);

// Whether the locks of holders need not be honoured on the file st names:
// at least one is another process's, and none is held by a process that is
// root's or this process's user's or may write the file by its owner, group
// and mode (as its file-system user and group IDs and its groups in
// /proc/PID/status tell; a process whose status cannot be read counts as
// one that may write). A lock that names no process is looked for, only
// when every other lock is a reader's, in the fdinfo of the open files of
// the processes this one may look into (host_lock_holders.cpp): one held
// through an open file of this process is its own; a write record lock or a
// lease is always honoured (it needs an open file open for writing, or the
// file's owner); a read lock or an flock whose holder is not found is
// honoured only when a user other than the file's owner may write the file
// by its mode.
bool OnlyReadersLock(const LockHolders& holders, const struct stat& st);

// The rewrite lock of TakeRewriteLock, or, when it is refused only because
// of locks that need not be honoured (OnlyReadersLock), the locks that can
// be had beside them: a write record lock, else a read one (it keeps every
// writer out just the same), and an exclusive flock, else a shared one,
// else none (another process's exclusive flock keeps the others out
// already). 0, or the errno (EAGAIN when a lock that is honoured stands in
// the way, also one taken meanwhile); nothing is held then.
int TakeRewriteLockBesideReaders(int fd);

// Whether another open file of fd's file, in any process on the host (also
// one of another user or PID namespace, which /proc does not show), is open
// for writing, fd being open for reading only: the kernel grants a read
// lease only while none is (taken and given back at once, SIGIO as for
// AskLease). kCannotTell when fd is open for writing, or no lease can be
// had (not the file's owner, a file system without leases).
enum class WritersAnswer { kNone, kSome, kCannotTell };
WritersAnswer AskReadLease(int fd);

// The rewrite lock of heldFd turned into a read record lock and a shared
// flock (the record lock in one step, never let go of), and the same taken
// on readOnlyFd, another open file of the same file, open for reading only:
// once heldFd is closed, readOnlyFd holds the file against every writer
// still. 0, or the errno of the record lock that could not be had.
int ReadLockInstead(int heldFd, int readOnlyFd);

// How the processes other than this one have the file (device, inode)
// open, as far as /proc/PID/fd of the other processes can be read.
enum class SeenOpen { kNowhere, kForReadingOnly, kForWriting };
SeenOpen OpenElsewhere(dev_t device, ino_t inode);

// What a write lease on fd (taken and given back at once) tells. The kernel
// grants one only while fd is the only open file of its file on the host:
// kAlone. Refused because another open file exists, anywhere: kOpenElsewhere.
// kCannotTell when the lease cannot be had at all (not the file's owner, a
// file system without leases): the caller asks /proc then. While the lease
// is held, an open elsewhere waits for it (a non-blocking open fails with
// EWOULDBLOCK), and SIGIO is sent to this process; unless the program
// handles SIGIO itself, a handler that does nothing is put in place of its
// default, which would end the process.
enum class LeaseAnswer { kAlone, kOpenElsewhere, kCannotTell };
LeaseAnswer AskLease(int fd);

}  // namespace merix::platform::sharing
