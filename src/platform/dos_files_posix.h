// PosixDosFiles: the DOS file services on a POSIX host.
//
// Path mapping: "X:\rest" (any drive letter, either case) is the host
// directory named by MERIX_DRIVE_X (X the capital letter) followed by rest;
// a drive letter without that variable fails with 3. Other paths are host
// paths. A component missing with its exact spelling is looked up
// case-insensitively (the first match in byte order of the host names when
// several match). A created file takes the spelling given; a rewritten file
// keeps its host spelling.
//
// The directory search reports valid 8.3 names in capitals; host names that
// start with "." are hidden; a file without owner write permission is
// read-only; names no DOS directory can hold (longer than 8.3, control
// characters, blanks, several dots) are not reported. A search without
// wildcards looks up that one name as Open would, so any host name can be
// found by its name (a configuration file such as "merix.conf").
//
// Sharing: an open or a create of a regular file asks the kernel whether
// another process holds a lock that conflicts with it (record locks of
// every kind on the bytes a DOS program can reach; for writing, flock
// locks too) and fails
// with 32 when one does; an open that a lease holder must first give way to
// fails with 32 too, at once (the kernel tells the holder). The locks this
// process holds itself are remembered by file, so its own opens never
// conflict with them. The implementation of the sharing services is in
// dos_sharing_posix.cpp.
//
// Every operation on a path works on the entry a walk of its host path
// reached (host_walk.h): its directory held open and its name, so the
// open, create, rename or delete is of that entry whatever happens to the
// path's names meanwhile. KeepToTheBoard(true) (a run started as root)
// keeps the walk of a drive path beneath the mapped drives' directories:
// a symbolic link that leads elsewhere is not followed, and the operation
// fails with 5. Such a walk also looks up the names of the path (another
// letter case, whether a name exists) in the directories it holds, by
// fstatat and a listing of the held descriptor: no name is looked up
// through the kernel's lookup of a path, so nothing behind a link off the
// board is looked at, not even whether it exists. The directories such
// walks go through are held open by their identity for the next walks
// (HeldDirectories in host_walk.h): a name that still shows the directory
// held is not opened again, one swapped since is walked anew. A file open for the
// rewrite (LockForRewrite) keeps the
// place it was opened at: IdentifyPath, Replace and Link on the path it was
// opened by work on that directory and name, not on a new walk, so a name
// on the way swapped for a link after the identity check cannot redirect
// the replace, and the backup is a second name of the file that was read.
//
// A wildcard search of a large directory stats its entries on a few threads
// (kMaxSearchThreads at most, none beyond the host's cores); what it reports
// is the same as with one.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dos_files.h"
#include "platform/host_sharing.h"
#include "platform/host_walk.h"
#include "platform/system.h"
#include "platform/worker_pool.h"

namespace merix::platform {

class PosixDosFiles : public DosFiles {
 public:
  explicit PosixDosFiles(System& system) : system_(system) {}
  // Lets go of the run lock (the end of the process does the same).
  ~PosixDosFiles() override;
  PosixDosFiles(const PosixDosFiles&) = delete;
  PosixDosFiles& operator=(const PosixDosFiles&) = delete;

  std::uint16_t Open(std::string_view path, OpenMode mode, Handle* handle) override;
  std::uint16_t Create(std::string_view path, Handle* handle) override;
  std::uint16_t CreateNew(std::string_view path, Handle* handle) override;
  // Nothing at path (the usual case): one lookup for both; anything else:
  // the two calls.
  std::uint16_t RemoveThenCreateNew(std::string_view path, Handle* handle) override;
  std::uint16_t Read(Handle handle, void* buffer, std::size_t count,
                     std::size_t* bytesRead) override;
  std::uint16_t Write(Handle handle, const void* buffer, std::size_t count,
                      std::size_t* bytesWritten) override;
  std::uint16_t Seek(Handle handle, std::int64_t offset, SeekMethod method,
                     std::uint64_t* position) override;
  std::uint16_t Sync(Handle handle) override;
  std::uint16_t Close(Handle handle) override;
  std::uint16_t GetStamp(Handle handle, DosStamp* stamp) override;
  std::uint16_t SetStamp(Handle handle, DosStamp stamp) override;
  std::uint16_t HoldStampRight(Handle handle) override;
  std::uint16_t Find(std::string_view pattern, std::uint8_t attributeMask,
                     std::vector<FoundFile>* found) override;
  std::uint16_t Rename(std::string_view from, std::string_view to) override;
  std::uint16_t Replace(std::string_view from, std::string_view to) override;
  std::uint16_t Link(std::string_view existing, std::string_view link) override;
  std::uint16_t Remove(std::string_view path) override;
  std::uint16_t Identify(Handle handle, FileIdentity* identity) override;
  std::uint16_t IdentifyPath(std::string_view path, FileIdentity* identity) override;
  std::uint16_t LockForRewrite(Handle handle) override;
  std::uint16_t LockRunMarker(std::string_view path, RunLockReport* report) override;
  std::uint16_t OpenForWritingElsewhere(Handle handle, bool* held) override;
  std::uint16_t HostPath(std::string_view path, std::string* hostPath) override;

  // Threads a search may use, the caller's included; each takes at least
  // kEntriesPerThread entries, so a small directory is stat'ed by the caller
  // alone. 1 keeps every search on the calling thread.
  static constexpr int kMaxSearchThreads = 8;
  static constexpr std::size_t kEntriesPerThread = 128;
  void SetSearchThreads(int threads);

  // Keeps every walk of a drive path beneath the directories that
  // MERIX_DRIVE_A to MERIX_DRIVE_Z map (off by default).
  void KeepToTheBoard(bool keep) { keepToTheBoard_ = keep; }

 private:
  // The two leases the sharing services ask the kernel for (host_sharing.h),
  // taken and given back at once. A class derived from this one may answer
  // in the kernel's place: kCannotTell leaves the scan of /proc to answer.
  virtual sharing::LeaseAnswer AskLease(Handle handle) { return sharing::AskLease(handle); }
  virtual sharing::WritersAnswer AskReadLease(Handle handle) {
    return sharing::AskReadLease(handle);
  }

  // An open regular file: the path it was opened by and where the walk
  // found it.
  struct Opened {
    std::string dosPath;
    HostPlace place;
    std::optional<std::string> directory;  // host text of the place's directory (none after a link)
  };
  // A file CreateNew made: which file it is, so that a replace puts that
  // one in place and no other that took its name since.
  struct Created {
    std::string dosPath;
    dev_t device;
    ino_t inode;
  };
  // A rewrite lock this process holds, by the handle that holds it.
  struct HeldLock {
    Handle handle;
    dev_t device;
    ino_t inode;
    bool openedForReading = false;  // by its caller: this layer opened it again for writing
  };

  // 32 when another process holds the freshly opened regular file fd in a
  // way that conflicts with the access asked for, else 0.
  std::uint16_t SharingConflict(int fd, dev_t device, ino_t inode, bool writing) const;
  // Whether another open file of the handle's file is open for writing, as
  // a read lease tells; a handle held for the rewrite that its caller opened
  // for reading is first made an open file for reading only again, with a
  // read lock in place of its write lock.
  sharing::WritersAnswer WritersThroughReadLease(Handle handle, const struct stat& st);
  void ForgetLocks(Handle handle);
  // The drive roots walks are kept beneath, or null when they are not kept.
  const std::vector<WalkRoot>* KeptRoots();
  // The open file of a rewrite that path names exactly, or null.
  const Opened* HeldFor(std::string_view path, Handle* handle) const;
  void RememberCreated(std::string_view path, int fd);
  std::uint16_t CreateNewAt(std::string_view path, const std::string& directory,
                            const HostPlace& place, Handle* handle);
  // False when path is a file this process created and its name now holds
  // another file.
  bool StillCreated(std::string_view path, const struct stat& st) const;
  void ForgetCreated(std::string_view path);

  System& system_;
  std::vector<HeldLock> held_;
  int runLock_ = -1;  // the run lock's descriptor, once held
  // The directories kept walks went through, held for the next walks.
  HeldDirectories walkedDirectories_;
  int searchThreads_ = DefaultSearchThreads();
  std::unique_ptr<WorkerPool> pool_;  // started by the first search that needs it
  bool keepToTheBoard_ = false;
  std::vector<WalkRoot> roots_;
  std::string rootsKey_;  // the variables' values roots_ was opened from
  std::unordered_map<Handle, Opened> opened_;
  std::vector<Created> created_;

  static int DefaultSearchThreads();
};

// errno to DOS error code: the one place where this happens. `writing`
// tells a failed write (EIO gives 29) from a failed read (EIO gives 30).
std::uint16_t DosCodeFromErrno(int error, bool writing = false);

// The identity of a file from its stat record.
FileIdentity IdentityOf(const struct stat& st);

// True when name is a valid DOS 8.3 name (either case).
bool IsDosName(std::string_view name);

// True when the DOS name matches the last component of a search pattern
// (wildcards * and ?, letters in either case) as the directory search
// matches it.
bool DosNameMatches(std::string_view pattern, std::string_view name);

}  // namespace merix::platform
