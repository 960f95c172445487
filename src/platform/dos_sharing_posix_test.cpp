// The DOS file services shared with a live BBS: a node (a process of the
// test's own) locks, holds and appends to files while this process opens,
// locks and replaces them.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/dos_files_posix.h"
#include "platform/host_sharing.h"
#include "testkit/bbs_node.h"
#include "testkit/fakes.h"

namespace merix::platform {
namespace {

namespace fs = std::filesystem;
using merix::testing::BbsNode;
using merix::testing::FakeSystem;
using merix::testing::TempDir;

constexpr const char* kListing = "DIR1";
constexpr const char* kEntry = "PKZ204G.EXE     202574  07-01-93  PKZIP compression utility";

class SharingTest : public ::testing::Test {
 protected:
  SharingTest() {
    system.env["MERIX_DRIVE_C"] = tmp.str();
    tmp.Write(kListing, std::string(kEntry) + "\r\n");
  }

  std::string HostOf(const std::string& name) const { return tmp.str() + "/" + name; }

  std::uint16_t OpenCode(const std::string& dosPath, OpenMode mode) {
    Handle h = kNoHandle;
    std::uint16_t code = files.Open(dosPath, mode, &h);
    if (code == dos::kOk) files.Close(h);
    return code;
  }

  Handle MustOpen(const std::string& dosPath, OpenMode mode) {
    Handle h = kNoHandle;
    EXPECT_EQ(files.Open(dosPath, mode, &h), dos::kOk) << dosPath;
    return h;
  }

  TempDir tmp;
  FakeSystem system;
  PosixDosFiles files{system};
  BbsNode node;
};

TEST_F(SharingTest, ALockANodeHoldsConflictsWithOpensTheKernelWay) {
  struct Case {
    const char* label;
    const char* nodeOpen;  // how the node has the file open
    const char* lock;      // what it holds ("" nothing)
    std::uint16_t forReading;
    std::uint16_t forWriting;
  };
  const Case cases[] = {
      {"no lock", "rw", "", dos::kOk, dos::kOk},
      {"open-file-description write lock", "rw", "ofd-write", dos::kSharingViolation,
       dos::kSharingViolation},
      {"open-file-description read lock", "r", "ofd-read", dos::kOk, dos::kSharingViolation},
      {"classic write lock", "rw", "classic-write", dos::kSharingViolation, dos::kSharingViolation},
      {"classic read lock", "r", "classic-read", dos::kOk, dos::kSharingViolation},
      {"share lock on the far byte, deny all", "rw", "far", dos::kSharingViolation,
       dos::kSharingViolation},
      {"share lock on the far byte, deny write", "r", "far", dos::kOk, dos::kSharingViolation},
      {"exclusive flock", "r", "flock-ex", dos::kOk, dos::kSharingViolation},
      {"shared flock", "r", "flock-sh", dos::kOk, dos::kSharingViolation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(node.Ask(std::string("open f ") + HostOf(kListing) + " " + c.nodeOpen), "ok");
    if (*c.lock != '\0') {
      ASSERT_EQ(node.Ask(std::string("lock f ") + c.lock), "ok");
    }
    EXPECT_EQ(OpenCode("C:\\DIR1", OpenMode::kRead), c.forReading);
    EXPECT_EQ(OpenCode("C:\\DIR1", OpenMode::kWrite), c.forWriting);
    EXPECT_EQ(OpenCode("C:\\DIR1", OpenMode::kReadWrite), c.forWriting);
    Handle h = kNoHandle;
    EXPECT_EQ(files.Create("C:\\DIR1", &h), c.forWriting);
    if (h != kNoHandle) files.Close(h);
    // A refused create leaves the file as it was.
    if (c.forWriting != dos::kOk) {
      EXPECT_EQ(tmp.Read(kListing), std::string(kEntry) + "\r\n");
    }
    tmp.Write(kListing, std::string(kEntry) + "\r\n");
    // Nor is a file it holds with a write lock replaced under it; with a
    // read lock or an flock, which any reader can take, the node keeps the
    // old file and the new one takes the name.
    tmp.Write("NEW.$$$", "new\r\n");
    EXPECT_EQ(files.Replace("C:\\NEW.$$$", "C:\\DIR1"), c.forReading);
    EXPECT_EQ(tmp.Read(kListing), c.forReading == dos::kOk ? "new\r\n" : std::string(kEntry) + "\r\n");
    tmp.Write(kListing, std::string(kEntry) + "\r\n");
    if (tmp.Exists("NEW.$$$")) fs::remove(tmp.path() / "NEW.$$$");
    ASSERT_EQ(node.Ask("close f"), "ok");
    // Once the node lets go, the file opens again.
    EXPECT_EQ(OpenCode("C:\\DIR1", OpenMode::kReadWrite), dos::kOk);
  }
}

TEST_F(SharingTest, AReadLeaseRefusesAWriteOpenAtOnceAndALaterOneGetsIn) {
  ASSERT_EQ(node.Ask("open f " + HostOf(kListing) + " r"), "ok");
  const std::string lease = node.Ask("lock f lease");
  if (lease != "ok") GTEST_SKIP() << "leases not available here: " << lease;
  EXPECT_EQ(OpenCode("C:\\DIR1", OpenMode::kRead), dos::kOk);
  EXPECT_EQ(OpenCode("C:\\DIR1", OpenMode::kReadWrite), dos::kSharingViolation);
  // The holder gives way, as a file server does when the kernel tells it.
  ASSERT_EQ(node.Ask("unlock f lease"), "ok");
  EXPECT_EQ(OpenCode("C:\\DIR1", OpenMode::kReadWrite), dos::kOk);
}

TEST_F(SharingTest, TheRewriteLockKeepsANodeFromAppendingUntilTheFileIsClosed) {
  Handle h = MustOpen("C:\\DIR1", OpenMode::kReadWrite);
  ASSERT_EQ(files.LockForRewrite(h), dos::kOk);
  EXPECT_EQ(node.Ask("seeslock " + HostOf(kListing)), "write");
  EXPECT_EQ(node.Ask("append " + HostOf(kListing) + " NEWFILE.ZIP"), "locked");
  ASSERT_EQ(node.Ask("open f " + HostOf(kListing) + " rw"), "ok");
  for (const char* kind : {"ofd-read", "classic-read", "far", "flock-sh"}) {
    EXPECT_EQ(node.Ask(std::string("lock f ") + kind), "busy") << kind;
  }
  // This process's own opens of the file are not held up by its lock.
  EXPECT_EQ(OpenCode("C:\\DIR1", OpenMode::kRead), dos::kOk);
  EXPECT_EQ(OpenCode("C:\\DIR1", OpenMode::kWrite), dos::kOk);
  files.Close(h);
  EXPECT_EQ(node.Ask("seeslock " + HostOf(kListing)), "none");
  EXPECT_EQ(node.Ask("append " + HostOf(kListing) + " NEWFILE.ZIP"), "ok");
  EXPECT_EQ(tmp.Read(kListing), std::string(kEntry) + "\r\nNEWFILE.ZIP\r\n");

  // Opened for reading only, the file is still held with a write lock.
  h = MustOpen("C:\\DIR1", OpenMode::kRead);
  ASSERT_EQ(files.LockForRewrite(h), dos::kOk);
  EXPECT_EQ(node.Ask("seeslock " + HostOf(kListing)), "write");
  files.Close(h);
  EXPECT_EQ(node.Ask("seeslock " + HostOf(kListing)), "none");

  // A read-only file is never opened for writing: a read lock keeps
  // writers out just the same.
  fs::permissions(tmp.path() / kListing, fs::perms::owner_read | fs::perms::group_read);
  h = MustOpen("C:\\DIR1", OpenMode::kRead);
  ASSERT_EQ(files.LockForRewrite(h), dos::kOk);
  EXPECT_EQ(node.Ask("seeslock " + HostOf(kListing)), "read");
  EXPECT_EQ(node.Ask("append " + HostOf(kListing) + " LATER.ZIP"), "locked");
  files.Close(h);
}

TEST_F(SharingTest, TheRewriteLockIsRefusedWhileANodeHoldsAnyLock) {
  for (const char* kind : {"ofd-read", "classic-read", "far", "flock-sh"}) {
    SCOPED_TRACE(kind);
    Handle h = MustOpen("C:\\DIR1", OpenMode::kReadWrite);
    // The node takes its lock after this process opened the file.
    ASSERT_EQ(node.Ask("open f " + HostOf(kListing) + " r"), "ok");
    ASSERT_EQ(node.Ask(std::string("lock f ") + kind), "ok");
    EXPECT_EQ(files.LockForRewrite(h), dos::kLockViolation);
    ASSERT_EQ(node.Ask("close f"), "ok");
    EXPECT_EQ(files.LockForRewrite(h), dos::kOk);
    files.Close(h);
  }
}

// A run in a child process holds the lock of the board whose download log
// is C:\PCB\DOWNLOAD.TXT. Every path into that directory, however spelt or
// linked, meets it and names the child; another directory does not; the
// lock goes with the child when it is killed.
TEST_F(SharingTest, TheRunLockIsTheBoardsWhateverPathLeadsToItAndNamesItsHolder) {
  TempDir locks;
  system.env["MERIX_LOCK_DIR"] = locks.str();
  tmp.Write("PCB/DOWNLOAD.TXT", "");
  tmp.Write("ELSE/DOWNLOAD.TXT", "");
  fs::create_directory_symlink(tmp.path() / "PCB", tmp.path() / "LINKED");
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    PosixDosFiles mine(system);
    RunLockReport report;
    char answer = mine.LockRunMarker("C:\\PCB\\DOWNLOAD.TXT", &report) == dos::kOk ? 'y' : 'n';
    if (::write(ready[1], &answer, 1) != 1) ::_exit(1);
    for (;;) ::pause();
  }
  char answer = 0;
  ASSERT_EQ(::read(ready[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  for (const char* path : {"C:\\PCB\\DOWNLOAD.TXT", "c:\\pcb\\download.txt",
                           "C:\\LINKED\\DOWNLOAD.TXT", "C:\\PCB\\MISSING.TXT",
                           "C:\\ELSE\\..\\PCB\\PCBOARD.DAT"}) {
    SCOPED_TRACE(path);
    PosixDosFiles other(system);
    RunLockReport report;
    EXPECT_EQ(other.LockRunMarker(path, &report), dos::kLockViolation);
    EXPECT_EQ(report.holderPid, child);
  }
  {
    PosixDosFiles other(system);
    RunLockReport report;
    EXPECT_EQ(other.LockRunMarker("C:\\NONE\\DOWNLOAD.TXT", &report), dos::kPathNotFound);
    EXPECT_EQ(other.LockRunMarker("C:\\ELSE\\DOWNLOAD.TXT", &report), dos::kOk)
        << "another board's lock";
  }
  ::kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  RunLockReport report;
  EXPECT_EQ(files.LockRunMarker("C:\\PCB\\DOWNLOAD.TXT", &report), dos::kOk);
  // The lock file is the user's own, in the user's own directory.
  struct stat st {};
  ASSERT_EQ(::lstat(report.place.c_str(), &st), 0) << report.place;
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(fs::path(report.place).parent_path(),
            locks.path() / ("merix-" + std::to_string(::geteuid())));
  ::close(ready[0]);
  ::close(ready[1]);
}

// The DOS file services of a host where no lease can be had (not the
// file's owner, a file system without leases): the scan of /proc answers
// alone.
class WithoutLeases : public PosixDosFiles {
 public:
  using PosixDosFiles::PosixDosFiles;

 private:
  sharing::LeaseAnswer AskLease(Handle) override { return sharing::LeaseAnswer::kCannotTell; }
  sharing::WritersAnswer AskReadLease(Handle) override {
    return sharing::WritersAnswer::kCannotTell;
  }
};

// Asked with the lease and with the scan of /proc alone, on a listing
// opened for reading, and on one that holds the rewrite lock as well.
TEST_F(SharingTest, WritersElsewhereAreSeenReadersAreNot) {
  struct Case {
    const char* nodeOpen;
    bool held;
  };
  WithoutLeases scanOnly{system};
  for (bool lease : {true, false}) {
    PosixDosFiles& asked = lease ? files : scanOnly;
    for (bool locked : {false, true}) {
      for (const Case& c : {Case{"", false}, Case{"r", false}, Case{"w", true}, Case{"rw", true}}) {
        SCOPED_TRACE(std::string(c.nodeOpen) + (lease ? " lease" : " scan") +
                     (locked ? " locked" : ""));
        if (*c.nodeOpen != '\0') {
          ASSERT_EQ(node.Ask("open f " + HostOf(kListing) + " " + c.nodeOpen), "ok");
        }
        Handle h = kNoHandle;
        ASSERT_EQ(asked.Open("C:\\DIR1", OpenMode::kRead, &h), dos::kOk);
        if (locked) {
          ASSERT_EQ(asked.LockForRewrite(h), dos::kOk);
        }
        bool held = !c.held;
        EXPECT_EQ(asked.OpenForWritingElsewhere(h, &held), dos::kOk);
        EXPECT_EQ(held, c.held);
        asked.Close(h);
        if (*c.nodeOpen != '\0') {
          ASSERT_EQ(node.Ask("close f"), "ok");
        }
      }
    }
  }
}

// An open file that the lease sees and /proc does not show whose it is
// (this process's own second open stands in for it: the scan of /proc
// leaves this process out, as it cannot look into another user's, root's or
// another PID namespace's processes) is told apart by a read lease: open
// for writing, it holds the listing; for reading only, it does not. A
// listing held for the rewrite keeps every writer out after the question
// all the same. A handle its caller opened for writing cannot take a read
// lease: there such an open counts as a writer, whichever it is.
TEST_F(SharingTest, AnOpenFileNobodyCanBeSeenHoldingIsToldApartByAReadLease) {
  struct Case {
    const char* label;
    OpenMode handleMode;
    bool locked;
    int unseenMode;
    bool held;
  };
  const Case cases[] = {
      {"read-only, beside a handle for reading", OpenMode::kRead, false, O_RDONLY, false},
      {"write-only, beside a handle for reading", OpenMode::kRead, false, O_WRONLY, true},
      {"read-only, beside a held listing", OpenMode::kRead, true, O_RDONLY, false},
      {"read-write, beside a held listing", OpenMode::kRead, true, O_RDWR, true},
      {"read-only, beside a held handle for writing", OpenMode::kReadWrite, true, O_RDONLY, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const int unseen = ::open(HostOf(kListing).c_str(), c.unseenMode);
    ASSERT_GE(unseen, 0);
    Handle h = MustOpen("C:\\DIR1", c.handleMode);
    if (c.locked) {
      ASSERT_EQ(files.LockForRewrite(h), dos::kOk);
    }
    bool held = !c.held;
    EXPECT_EQ(files.OpenForWritingElsewhere(h, &held), dos::kOk);
    EXPECT_EQ(held, c.held);
    if (c.locked) {
      EXPECT_NE(node.Ask("seeslock " + HostOf(kListing)), "none");
      EXPECT_EQ(node.Ask("append " + HostOf(kListing) + " NEWFILE.ZIP"), "locked");
    }
    ::close(unseen);
    EXPECT_EQ(files.OpenForWritingElsewhere(h, &held), dos::kOk);
    EXPECT_FALSE(held) << "alone again";
    files.Close(h);
    EXPECT_EQ(tmp.Read(kListing), std::string(kEntry) + "\r\n");
  }
}

// The rewrite lock leaves one open file of the listing in this process,
// reading on where it was: the only one on the host when no node has it.
TEST_F(SharingTest, TheRewriteLockKeepsOneOpenFileOfTheListing) {
  tmp.Write(kListing, "ABCDEFGH");
  for (const char* nodeOpen : {"", "r"}) {
    SCOPED_TRACE(nodeOpen);
    if (*nodeOpen != '\0') {
      ASSERT_EQ(node.Ask("open f " + HostOf(kListing) + " r"), "ok");
    }
    Handle h = MustOpen("C:\\DIR1", OpenMode::kRead);
    char text[4] = {};
    std::size_t got = 0;
    ASSERT_EQ(files.Read(h, text, 3, &got), dos::kOk);
    ASSERT_EQ(files.LockForRewrite(h), dos::kOk);
    ASSERT_EQ(files.Read(h, text, 3, &got), dos::kOk);
    EXPECT_EQ(std::string(text, got), "DEF");
    EXPECT_EQ(sharing::AskLease(h) == sharing::LeaseAnswer::kAlone, *nodeOpen == '\0');
    EXPECT_EQ(node.Ask("seeslock " + HostOf(kListing)), "write");
    files.Close(h);
    if (*nodeOpen != '\0') {
      ASSERT_EQ(node.Ask("close f"), "ok");
    }
  }
}

TEST_F(SharingTest, IdentityTellsAGrownOrReplacedFileFromTheOneRead) {
  Handle h = MustOpen("C:\\DIR1", OpenMode::kRead);
  FileIdentity read;
  ASSERT_EQ(files.Identify(h, &read), dos::kOk);
  EXPECT_TRUE(read.regular);
  EXPECT_EQ(read.size, std::string(kEntry).size() + 2);
  FileIdentity now;
  ASSERT_EQ(files.IdentifyPath("C:\\dir1", &now), dos::kOk);
  EXPECT_TRUE(now.SameFileUnchanged(read));

  ASSERT_EQ(node.Ask("append-unlocked " + HostOf(kListing) + " NEWFILE.ZIP"), "ok");
  ASSERT_EQ(files.IdentifyPath("C:\\DIR1", &now), dos::kOk);
  EXPECT_FALSE(now.SameFileUnchanged(read));
  EXPECT_EQ(now.inode, read.inode);

  tmp.Write("OTHER", std::string(kEntry) + "\r\n");
  fs::rename(tmp.path() / "OTHER", tmp.path() / kListing);
  FileIdentity replaced;
  ASSERT_EQ(files.IdentifyPath("C:\\DIR1", &replaced), dos::kOk);
  EXPECT_NE(replaced.inode, read.inode);
  files.Close(h);

  ASSERT_EQ(::mkfifo(HostOf("PIPE").c_str(), 0644), 0);
  for (const char* path : {"/dev/null", "C:\\PIPE"}) {
    FileIdentity odd;
    ASSERT_EQ(files.IdentifyPath(path, &odd), dos::kOk) << path;
    EXPECT_FALSE(odd.regular) << path;
  }
  EXPECT_EQ(files.IdentifyPath("C:\\MISSING", &now), dos::kFileNotFound);
}

TEST_F(SharingTest, CreateNewNeverTouchesAFileThatExists) {
  Handle h = kNoHandle;
  EXPECT_EQ(files.CreateNew("C:\\DIR1", &h), dos::kFileExists);
  EXPECT_EQ(h, kNoHandle);
  EXPECT_EQ(tmp.Read(kListing), std::string(kEntry) + "\r\n");
  fs::create_symlink(tmp.path() / "NOWHERE", tmp.path() / "DANGLING");
  EXPECT_EQ(files.CreateNew("C:\\DANGLING", &h), dos::kFileExists);
  EXPECT_FALSE(tmp.Exists("NOWHERE"));

  ASSERT_EQ(files.CreateNew("C:\\DIR1.$$$", &h), dos::kOk);
  std::size_t n = 0;
  EXPECT_EQ(files.Write(h, "new\r\n", 5, &n), dos::kOk);
  files.Close(h);
  EXPECT_EQ(tmp.Read("DIR1.$$$"), "new\r\n");
}

TEST_F(SharingTest, ALinkedListingGetsNewContentsInItsTargetAndStaysALink) {
  fs::create_directories(tmp.path() / "real");
  tmp.Write("real/DIR1.LST", "old\r\n");
  fs::create_symlink("real/DIR1.LST", tmp.path() / "DIR2");
  tmp.Write("DIR2.$$$", "new\r\n");

  // The backup is a second name of the old file itself, not of the link.
  ASSERT_EQ(files.Link("C:\\DIR2", "C:\\DIR2.BAK"), dos::kOk);
  ASSERT_EQ(files.Replace("C:\\DIR2.$$$", "C:\\DIR2"), dos::kOk);
  EXPECT_TRUE(fs::is_symlink(tmp.path() / "DIR2"));
  EXPECT_EQ(fs::read_symlink(tmp.path() / "DIR2"), "real/DIR1.LST");
  EXPECT_EQ(tmp.Read("real/DIR1.LST"), "new\r\n");
  EXPECT_FALSE(fs::is_symlink(tmp.path() / "DIR2.BAK"));
  EXPECT_EQ(tmp.Read("DIR2.BAK"), "old\r\n");
  EXPECT_FALSE(tmp.Exists("DIR2.$$$"));
}

// A rewrite holds the listing: between its last look at the name and the
// replace, the name or its directory is swapped (as the BBS's user could),
// and the replace still goes to the directory and name the listing was
// read from, never through the link, and never to what the link names.
TEST_F(SharingTest, ASwapBetweenTheCheckAndTheReplaceCannotRedirectIt) {
  struct Case {
    const char* label;
    std::function<void(const TempDir&)> swap;  // after the check
    std::uint16_t replaceCode;
    const char* listingAfter;  // what the held place's name holds then ("" none)
  };
  const Case cases[] = {
      {"the listing's name becomes a link to the outside file",
       [](const TempDir& d) {
         fs::rename(d.path() / "b/DIR1", d.path() / "b/DIR1.OLD");
         fs::create_symlink(d.path() / "outside/s", d.path() / "b/DIR1");
       },
       dos::kOk, "new\r\n"},
      {"the listing's directory becomes a link to the outside one",
       [](const TempDir& d) {
         fs::rename(d.path() / "b", d.path() / "b.old");
         fs::create_directory_symlink(d.path() / "outside", d.path() / "b");
       },
       dos::kFileNotFound, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir d;
    FakeSystem sys;
    sys.env["MERIX_DRIVE_C"] = d.str();
    PosixDosFiles own{sys};
    d.Write("b/DIR1", "old\r\n");
    d.Write("outside/s", "outside\r\n");
    Handle h = kNoHandle;
    ASSERT_EQ(own.Open("C:\\b\\DIR1", OpenMode::kRead, &h), dos::kOk);
    ASSERT_EQ(own.LockForRewrite(h), dos::kOk);
    FileIdentity read, now;
    ASSERT_EQ(own.Identify(h, &read), dos::kOk);
    Handle t = kNoHandle;
    ASSERT_EQ(own.CreateNew("C:\\b\\DIR1.$$$", &t), dos::kOk);
    std::size_t n = 0;
    ASSERT_EQ(own.Write(t, "new\r\n", 5, &n), dos::kOk);
    own.Close(t);
    ASSERT_EQ(own.IdentifyPath("C:\\b\\DIR1", &now), dos::kOk);
    ASSERT_TRUE(now.SameFileUnchanged(read));
    c.swap(d);
    EXPECT_EQ(own.Replace("C:\\b\\DIR1.$$$", "C:\\b\\DIR1"), c.replaceCode);
    own.Close(h);
    EXPECT_EQ(d.Read("outside/s"), "outside\r\n");
    EXPECT_FALSE(d.Exists("outside/DIR1.$$$"));
    if (c.listingAfter != nullptr) {
      EXPECT_FALSE(fs::is_symlink(d.path() / "b/DIR1"));
      EXPECT_EQ(d.Read("b/DIR1"), c.listingAfter);
    }
  }
}

// The check itself looks at the held name without following it, and the
// backup is made of the held entry, never through a link put there.
TEST_F(SharingTest, TheHeldNameIsCheckedAndBackedUpWithoutFollowingALink) {
  tmp.Write("outside/s", "outside\r\n");
  Handle h = MustOpen("C:\\DIR1", OpenMode::kRead);
  ASSERT_EQ(files.LockForRewrite(h), dos::kOk);
  FileIdentity read, now;
  ASSERT_EQ(files.Identify(h, &read), dos::kOk);
  fs::rename(tmp.path() / "DIR1", tmp.path() / "DIR1.OLD");
  fs::create_symlink(tmp.path() / "outside/s", tmp.path() / "DIR1");
  ASSERT_EQ(files.IdentifyPath("C:\\DIR1", &now), dos::kOk);
  EXPECT_FALSE(now.regular) << "the check followed the link";
  EXPECT_FALSE(now.SameFileUnchanged(read));
  EXPECT_EQ(files.Link("C:\\DIR1", "C:\\DIR1.BAK"), dos::kAccessDenied);
  EXPECT_FALSE(fs::exists(fs::symlink_status(tmp.path() / "DIR1.BAK")));
  files.Close(h);
  struct stat st {};
  ASSERT_EQ(::stat((tmp.path() / "outside/s").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u) << "the outside file got a second name";
}

// A temp file that another file took the name of since it was created is
// not put in place (nor given the old file's owner and mode).
TEST_F(SharingTest, OnlyTheTempFileThisProcessCreatedIsPutInPlace) {
  Handle t = kNoHandle;
  ASSERT_EQ(files.CreateNew("C:\\DIR1.$$$", &t), dos::kOk);
  files.Close(t);
  // Moved aside, not deleted: its inode cannot be the planted file's.
  fs::rename(tmp.path() / "DIR1.$$$", tmp.path() / "KEPT");
  tmp.Write("DIR1.$$$", "planted\r\n");
  EXPECT_EQ(files.Replace("C:\\DIR1.$$$", "C:\\DIR1"), dos::kAccessDenied);
  EXPECT_EQ(tmp.Read(kListing), std::string(kEntry) + "\r\n");
}

}  // namespace
}  // namespace merix::platform
