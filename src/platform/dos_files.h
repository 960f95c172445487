// DosFiles: the DOS file services the program relies on, as one interface.
//
// Paths are DOS paths: "X:\rest" names the host directory in MERIX_DRIVE_X
// followed by rest; other paths are host paths. Backslashes and slashes both
// separate components, and a component missing with its exact spelling is
// looked up case-insensitively. Every operation returns a DOS error code
// (dos::kOk on success); errno becomes a DOS code in the POSIX implementation
// only. Tests use the POSIX implementation on a temp directory, wrapped in
// a fault wrapper to make chosen operations fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_codes.h"
#include "platform/dos_stamp.h"

namespace merix::platform {

// One directory entry as a DOS search reports it.
struct FoundFile {
  std::string name;  // 8.3 name in capitals, e.g. "README.TXT"
  std::uint8_t attributes = 0;
  std::uint32_t size = 0;
  DosStamp stamp;
};

// What the kernel says of one file: which file it is and how far it has
// grown. Two identities are the same file unchanged when all four of
// device, inode, size and modification time agree.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNs = 0;  // nanoseconds since 1970
  bool regular = false;         // a plain file (not a device, pipe or directory)
  bool directory = false;

  bool SameFileUnchanged(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && size == other.size &&
           modifiedNs == other.modifiedNs;
  }
};

// What LockRunMarker tells besides its code.
struct RunLockReport {
  int holderPid = 0;
  std::string place;
  std::string fault;
};

enum class OpenMode { kRead = 0, kWrite = 1, kReadWrite = 2 };
enum class SeekMethod { kFromStart = 0, kFromCurrent = 1, kFromEnd = 2 };

// The operations of DosFiles, one value each (a report names the one that
// failed; a test's fault rule names the one it makes fail).
enum class DosOperation {
  kOpen, kCreate, kCreateNew, kRead, kWrite, kSeek, kSync, kClose, kGetStamp, kSetStamp,
  kFind, kRename, kReplace, kLink, kRemove, kIdentify, kIdentifyPath, kLockForRewrite,
  kLockRunMarker, kOpenElsewhere, kHostPath
};

using Handle = int;
inline constexpr Handle kNoHandle = -1;

class DosFiles {
 public:
  virtual ~DosFiles() = default;

  // Opens an existing file (sharing mode deny-none). A read-only file opened
  // for writing fails with 5; a directory fails with 5. A file that another
  // process holds the way a BBS node does fails with 32 (sharing
  // violation): a lock or a lease that conflicts with this open (for
  // reading: a record lock for writing; for writing: any lock, flock
  // included).
  virtual std::uint16_t Open(std::string_view path, OpenMode mode, Handle* handle) = 0;
  // Creates a file, or truncates an existing one, open for reading and
  // writing. An existing file that another process holds fails with 32.
  virtual std::uint16_t Create(std::string_view path, Handle* handle) = 0;
  // Creates a file that does not exist yet; an existing one, even one that
  // appears at the same moment, fails with 80 and is left as it is.
  virtual std::uint16_t CreateNew(std::string_view path, Handle* handle) = 0;
  // Remove, its outcome ignored, then CreateNew: a file left at path goes
  // and a new one is created. An implementation may take both from one
  // lookup of path where the outcome is the same; this one is the two calls.
  virtual std::uint16_t RemoveThenCreateNew(std::string_view path, Handle* handle) {
    (void)Remove(path);
    return CreateNew(path, handle);
  }
  virtual std::uint16_t Read(Handle handle, void* buffer, std::size_t count,
                             std::size_t* bytesRead) = 0;
  // A short count with kOk means the disk is full.
  virtual std::uint16_t Write(Handle handle, const void* buffer, std::size_t count,
                              std::size_t* bytesWritten) = 0;
  virtual std::uint16_t Seek(Handle handle, std::int64_t offset, SeekMethod method,
                             std::uint64_t* position) = 0;
  // Puts the file's data durably on disk (fsync).
  virtual std::uint16_t Sync(Handle handle) = 0;
  virtual std::uint16_t Close(Handle handle) = 0;
  virtual std::uint16_t GetStamp(Handle handle, DosStamp* stamp) = 0;
  virtual std::uint16_t SetStamp(Handle handle, DosStamp stamp) = 0;
  // Called as root, before the switch to a user that does not own the file
  // open at handle: one SetStamp of that handle after the switch is to
  // succeed as the owner's would (see platform/stamp_right.h). 0 when the
  // right is held; services that cannot hold it say 1.
  virtual std::uint16_t HoldStampRight(Handle) { return dos::kInvalidFunction; }

  // Directory search. The last component of pattern may hold the wildcards
  // * and ? ("*.*" matches every name). Reports entries whose attributes fit
  // attributeMask the DOS way: ordinary files always, hidden, system and
  // directory entries only when their bit is in the mask. Host names that no
  // DOS directory can hold are never reported. An empty result gives 18
  // (no more files); a missing directory gives 3.
  virtual std::uint16_t Find(std::string_view pattern, std::uint8_t attributeMask,
                             std::vector<FoundFile>* found) = 0;

  // Renames a file; never replaces an existing target (fails with 5).
  virtual std::uint16_t Rename(std::string_view from, std::string_view to) = 0;
  // Puts `from` in place of `to` in one atomic step, replacing `to` when it
  // exists (keeping the host spelling of `to`). The directory entry is made
  // durable before it returns. When `to` is a symbolic link, the file it
  // points to is replaced and the link stays a link. A `to` that another
  // process holds with a write lock fails with 32 and stays as it is; a read
  // lock or an flock does not stop it (its holder keeps the old file).
  // When `to` is the path a file open for the rewrite (LockForRewrite) was
  // opened by, the new file takes the place that file was read from, the
  // directory and name held since the open: whatever that name holds by
  // then (a link put there) is replaced, never followed. `from` must be a
  // file; one this process created whose name another file took since is
  // refused with 5.
  virtual std::uint16_t Replace(std::string_view from, std::string_view to) = 0;
  // Gives the file `existing` a second name `link` (fails with 5 when `link`
  // exists); used to keep a backup without the listing's name ever missing.
  // A symbolic link is followed: the second name is the file's own. For
  // the path of a file open for the rewrite, the second name is made of
  // the entry it was read from, never through a link put there since (5).
  virtual std::uint16_t Link(std::string_view existing, std::string_view link) = 0;
  // Deletes a file; a read-only file or a directory fails with 5. A
  // symbolic link is deleted as the link it is.
  virtual std::uint16_t Remove(std::string_view path) = 0;

  // ---- Sharing the files with other processes -----------------------------

  // The identity of an open file, and of the file a path names now (a link
  // is followed; for the path of a file open for the rewrite, the entry at
  // the place it was read from, a link not followed). A missing path gives
  // 2 or 3.
  virtual std::uint16_t Identify(Handle handle, FileIdentity* identity) = 0;
  virtual std::uint16_t IdentifyPath(std::string_view path, FileIdentity* identity) = 0;
  // Takes, without waiting, the lock a rewrite holds: a write lock on every
  // byte a DOS program can reach, seen by BBS nodes under an emulator and by
  // Linux programs that lock. 33 (lock violation) when another process holds
  // a lock on the file. Closing the handle releases it.
  virtual std::uint16_t LockForRewrite(Handle handle) = 0;
  // Takes, without waiting, the run lock of the board: one run at a time
  // on a board, whichever configuration file names it. The board is told
  // by the directory that holds the file at path (which need not exist),
  // so two configurations of one board share the lock. It lives where only
  // the run's user can take it (see platform/run_lock.h) and is held until
  // the process ends (the kernel drops it then, whatever ends the process).
  // 33 when another process holds it: report->holderPid is that process,
  // or 0 when it cannot be told. A missing directory gives 3. Any other
  // failure (the lock's place is refused or cannot be made) gives its DOS
  // code with report->fault saying why. report->place is the lock file.
  virtual std::uint16_t LockRunMarker(std::string_view path, RunLockReport* report) = 0;
  // Whether another process has the file open for writing. An open file
  // that the host shows exists but not whose it is (another user's process,
  // another PID namespace) counts as one open for writing.
  virtual std::uint16_t OpenForWritingElsewhere(Handle handle, bool* held) = 0;

  // The host path a DOS path resolves to (for messages and tests).
  virtual std::uint16_t HostPath(std::string_view path, std::string* hostPath) = 0;
};

}  // namespace merix::platform
