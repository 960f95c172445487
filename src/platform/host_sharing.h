// How this process shares a file with the other processes on the host: the
// locks a BBS node takes (open-file-description and classic record locks,
// the one-byte share lock far past the end of the file, whole-file flock
// locks) and the open files that /proc shows.
//
// Only the DOS file services (dos_files_posix.cpp) use these; they turn the
// answers into DOS codes.
#pragma once

#include <sys/types.h>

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

// The process that holds an exclusive flock on the file (device, inode),
// as /proc/locks tells; 0 when none is seen or /proc cannot be read.
int FlockHolder(dev_t device, ino_t inode);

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

// For tests: without the lease probe, AskLease answers kCannotTell, so
// that the /proc scan answers alone.
void SetLeaseProbe(bool enabled);

}  // namespace merix::platform::sharing
