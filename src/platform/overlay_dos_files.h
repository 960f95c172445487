// OverlayDosFiles: the DOS file services of a dry run. Reads go to the
// wrapped services; every change a run makes (a file created, written,
// renamed, linked, replaced, deleted or given a new date) goes to files in a
// private overlay directory instead, and later calls see those changes as
// if they had been made: the run reads its own writes, finds its new files
// and no longer finds the ones it deleted. The real files are only read.
//
// A file is copied into the overlay the first time it is opened for writing
// or its date is set; a created file lives only there. Names are compared
// with letters a-z taken as A-Z, as on the DOS side. A second name made by
// Link is a copy, not a shared file (the run only ever keeps a backup that
// way and writes through neither name afterwards).
//
// Changes() tells, at the end, what a real run would have changed. The
// overlay directory is removed when the object goes, and also when the
// process ends on a signal (see platform/signals.h); a SIGKILL leaves it in
// the temp directory, named merix-dry-run.*.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "platform/forwarding_dos_files.h"

namespace merix::platform {

// One file that a real run would have changed, or (kUnchanged) one that it
// would write again with the bytes it holds and so leave as it is.
struct FileChange {
  enum class Kind { kCreated, kRewritten, kRenamed, kDeleted, kRestamped, kUnchanged };
  Kind kind = Kind::kRewritten;
  std::string path;       // host path of the real file
  std::string renamedTo;  // kRenamed: the host path its contents move to
  std::string copyOf;     // kCreated: a copy of this file as it is now ("" when new)
  std::string before;     // contents now ("" when created)
  std::string after;      // contents after a real run ("" when deleted)
  DosStamp stampBefore;
  DosStamp stampAfter;
  // The same names as the run first gave them (DOS paths), or "" when the
  // run never named the file itself.
  std::string dosPath;
  std::string renamedToDos;
  std::string copyOfDos;
};

class OverlayDosFiles : public ForwardingDosFiles {
 public:
  // Makes the overlay directory below `parent` (e.g. "/tmp"); nullptr and a
  // DOS code when it cannot be made.
  static std::unique_ptr<OverlayDosFiles> Make(DosFiles& inner, const std::string& parent,
                                               std::uint16_t* code);
  ~OverlayDosFiles() override;
  OverlayDosFiles(const OverlayDosFiles&) = delete;
  OverlayDosFiles& operator=(const OverlayDosFiles&) = delete;

  // Every file whose contents, existence or date differ from the real one,
  // in the order the run first named them (opened, looked for, created or
  // renamed them). A file created and deleted again
  // by the run (a temp file) is not among them. keptAsTheyAre: the paths
  // of files the run wrote anew and found to hold the same bytes (a listing
  // annotated again to what it is), each among them as kUnchanged unless
  // the run changed it in another way.
  std::vector<FileChange> Changes(const std::vector<std::string>& keptAsTheyAre = {});

  std::uint16_t Open(std::string_view path, OpenMode mode, Handle* handle) override;
  std::uint16_t Create(std::string_view path, Handle* handle) override;
  std::uint16_t CreateNew(std::string_view path, Handle* handle) override;
  std::uint16_t Close(Handle handle) override;
  std::uint16_t SetStamp(Handle handle, DosStamp stamp) override;
  std::uint16_t Find(std::string_view pattern, std::uint8_t attributeMask,
                     std::vector<FoundFile>* found) override;
  std::uint16_t Rename(std::string_view from, std::string_view to) override;
  std::uint16_t Replace(std::string_view from, std::string_view to) override;
  std::uint16_t Link(std::string_view existing, std::string_view link) override;
  std::uint16_t Remove(std::string_view path) override;
  // Identities are those of the overlay's copy once the run changed a
  // file. Locks are taken on the real files while the run has not changed
  // them (a lock changes nothing on disk, and a BBS node's lock refuses a
  // dry run as it would a real one). The other calls on a handle reach the
  // file it stands for now (InnerHandle); a real file is only ever open for
  // reading here, so a write to one fails as it would on such a handle.
  std::uint16_t IdentifyPath(std::string_view path, FileIdentity* identity) override;
  std::uint16_t LockRunMarker(std::string_view path, RunLockReport* report) override;

 protected:
  // A handle moved to the overlay's copy of its file stands for that copy.
  Handle InnerHandle(Handle handle) const override;

 private:
  // A name whose contents the run changed. Files without an entry are as
  // they are on disk.
  struct Entry {
    std::string host;        // host path of the real name
    bool present = false;    // false: deleted in the run's view
    int file = -1;           // overlay file number holding the contents
    bool readOnly = false;   // carried over from the real file
    std::string originKey;   // the real file these unchanged contents came from
    std::string originHost;  // (its key and host path), or none
    FileIdentity copied;     // the overlay file as copied from the real one
  };
  // Where a DOS path leads in the run's view.
  struct View;

  OverlayDosFiles(DosFiles& inner, std::string directory);

  // follow: a symbolic link stands for the file it points to (as for
  // opening it); without, for its own name (as for renaming it).
  std::uint16_t Look(std::string_view path, View* view, bool follow = true);
  std::uint16_t MissingCode(std::string_view path);
  std::uint16_t CreateIn(const View& view, Handle* handle);
  std::string FilePath(int file) const;
  std::string DosName(const std::string& key) const;
  std::uint16_t NewFile(int* file);
  std::uint16_t CopyIn(const std::string& source, int* file);
  std::uint16_t TakeContents(const View& from, Entry* to);
  void Forget(const View& view);
  bool StampOf(const std::string& path, DosStamp* stamp);
  std::string ContentsOf(const std::string& path);
  // Unlinks every overlay file and the directory; safe in a signal handler.
  void RemoveAll() noexcept;
  static void RemoveAllFor(void* overlay) noexcept;

  std::string directory_;
  std::map<std::string, Entry> entries_;  // key: host directory + "/" + upper-cased name
  // Every name the run used, by key: when it was first used and how.
  struct Touch {
    std::size_t order = 0;
    std::string dosPath;
  };
  std::map<std::string, Touch> touched_;
  std::map<Handle, std::string> realHandles_;  // read handles on real files: their paths
  std::map<Handle, Handle> redirected_;        // such a handle moved to its overlay copy
  std::atomic<int> files_{0};                  // overlay files 0 .. files_-1 may exist
  int cleanupSlot_ = -1;
};

}  // namespace merix::platform
