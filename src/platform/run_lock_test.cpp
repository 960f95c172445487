// The run lock's place: the user's own 0700 directory and 0600 file, never
// a symbolic link, or the lock is not taken and nothing is made or changed
// through what is there.
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "testkit/fakes.h"

namespace merix::platform {
namespace {

namespace fs = std::filesystem;
using merix::testing::Contains;
using merix::testing::ReadFileBytes;
using merix::testing::TempDir;
using merix::testing::WriteFileBytes;

// TakeRunLock only puts these numbers in the file name, 0xfe01 in hex and 4242 in decimal, so no
// directory with this identity has to exist.
constexpr dev_t kDevice = 0xfe01;
constexpr ino_t kInode = 4242;
constexpr uid_t kStranger = 54329;  // an ID no account on the host has

// lstat reports on a link itself, not on its target. A missing path gives 0, which matches neither
// 0700 nor 0600.
mode_t ModeOf(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// One way to spoil the place. setUp gets three paths that do not exist yet, though the parent of
// mine does, and builds what the case needs.
struct PlaceCase {
  const char* label;
  bool needsRoot;  // to give a file away
  std::function<void(const fs::path& mine, const fs::path& file, const fs::path& elsewhere)> setUp;
  const char* fault;  // in the refusal
};

TEST(RunLock, APlaceThatIsNotTheUsersOwnIsRefused) {
  const PlaceCase cases[] = {
      {"the user's directory is a symbolic link", false,
       [](const fs::path& mine, const fs::path&, const fs::path& elsewhere) {
         // The target is a directory that would pass the owner and mode checks, so the link alone
         // is the reason for the refusal.
         fs::create_directory(elsewhere);
         ::chmod(elsewhere.c_str(), 0700);
         fs::create_directory_symlink(elsewhere, mine);
       },
       "is a symbolic link"},
      {"the user's directory has mode 0755", false,
       [](const fs::path& mine, const fs::path&, const fs::path&) {
         // The umask may take bits from a new directory, hence the explicit chmod here and in the
         // other cases.
         fs::create_directory(mine);
         ::chmod(mine.c_str(), 0755);
       },
       "has mode 0755, not 0700"},
      {"the user's directory is another user's", true,
       [](const fs::path& mine, const fs::path&, const fs::path&) {
         fs::create_directory(mine);
         ::chmod(mine.c_str(), 0700);
         // A failed ASSERT leaves only this lambda; the loop still calls TakeRunLock, and the
         // expectations there report the case as well.
         ASSERT_EQ(::chown(mine.c_str(), kStranger, kStranger), 0);
       },
       "belongs to user ID 54329"},
      {"the lock file is a symbolic link", false,
       [](const fs::path& mine, const fs::path& file, const fs::path& elsewhere) {
         fs::create_directory(mine);
         ::chmod(mine.c_str(), 0700);
         WriteFileBytes(elsewhere, "someone's file");
         fs::create_symlink(elsewhere, file);
       },
       "is a symbolic link"},
      {"the lock file is a dangling symbolic link", false,
       [](const fs::path& mine, const fs::path& file, const fs::path& elsewhere) {
         fs::create_directory(mine);
         ::chmod(mine.c_str(), 0700);
         // With no target, an open that followed the link and had O_CREAT would make the file
         // elsewhere; the existence check after the call would show it.
         fs::create_symlink(elsewhere, file);
       },
       "is a symbolic link"},
      {"the lock file has mode 0644", false,
       [](const fs::path& mine, const fs::path& file, const fs::path&) {
         fs::create_directory(mine);
         ::chmod(mine.c_str(), 0700);
         WriteFileBytes(file, "");
         ::chmod(file.c_str(), 0644);
       },
       "has mode 0644, not 0600"},
      {"the lock file is another user's", true,
       [](const fs::path& mine, const fs::path& file, const fs::path&) {
         fs::create_directory(mine);
         ::chmod(mine.c_str(), 0700);
         WriteFileBytes(file, "");
         ::chmod(file.c_str(), 0600);
         ASSERT_EQ(::chown(file.c_str(), kStranger, kStranger), 0);
       },
       "belongs to user ID 54329"},
      {"the lock file is a directory", false,
       [](const fs::path& mine, const fs::path& file, const fs::path&) {
         fs::create_directory(mine);
         ::chmod(mine.c_str(), 0700);
         // Mode 0600 is what a lock file should have, so only the kind is wrong. Opening a
         // directory for writing fails with EISDIR, which RefusedOpen words as below.
         fs::create_directory(file);
         ::chmod(file.c_str(), 0600);
       },
       "is not a regular file"},
  };
  for (const PlaceCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Only root can give a file away, so the two ownership cases are passed over for other users.
    if (c.needsRoot && ::geteuid() != 0) continue;
    TempDir dir;
    const fs::path locks = dir.path() / "locks";
    fs::create_directory(locks);
    const fs::path mine = locks / ("merix-" + std::to_string(::geteuid()));
    const fs::path file = mine / "board-fe01-4242";
    const fs::path elsewhere = dir.path() / "elsewhere";
    c.setUp(mine, file, elsewhere);
    // Recorded before the call, as the cases differ: elsewhere may be a directory, a file or
    // absent, and must be the same afterwards.
    const bool elsewhereExisted = fs::exists(fs::symlink_status(elsewhere));
    const std::string before = fs::is_regular_file(elsewhere) ? ReadFileBytes(elsewhere) : "";
    const RunLockOutcome outcome = TakeRunLock(locks.string(), kDevice, kInode);
    // The number depends on where the refusal happens: EACCES from the owner and mode checks, the
    // errno of the open for a link or a directory. The test therefore asks only for a nonzero
    // error and checks the text.
    EXPECT_NE(outcome.error, 0);
    EXPECT_EQ(outcome.fd, -1);
    EXPECT_TRUE(Contains(outcome.fault, c.fault)) << outcome.fault;
    // The place is filled in before the first check, so a refusal carries it too.
    EXPECT_EQ(outcome.place, file.string());
    // Nothing made or changed through the link.
    EXPECT_EQ(fs::exists(fs::symlink_status(elsewhere)), elsewhereExisted);
    if (fs::is_regular_file(elsewhere)) {
      EXPECT_EQ(ReadFileBytes(elsewhere), before);
    }
    if (fs::is_directory(elsewhere)) {
      // Catches a lock file made inside the directory that the link points to.
      EXPECT_TRUE(fs::is_empty(elsewhere)) << "a file was made through the link";
    }
  }
}

TEST(RunLock, AMissingPlaceIsMadePrivateWhateverTheUmask) {
  TempDir dir;
  // This umask would leave the directory at 0500 and the file at 0400, both refused by the mode
  // check, so success proves that the modes are set after creation. It is put back before the
  // first assertion, which could leave the test early.
  const mode_t old = ::umask(0277);
  const RunLockOutcome outcome = TakeRunLock(dir.str(), kDevice, kInode);
  ::umask(old);
  ASSERT_EQ(outcome.error, 0) << outcome.fault;
  EXPECT_GE(outcome.fd, 0);
  const fs::path mine = dir.path() / ("merix-" + std::to_string(::geteuid()));
  EXPECT_EQ(outcome.place, (mine / "board-fe01-4242").string());
  EXPECT_EQ(ModeOf(mine), 0700u);
  EXPECT_EQ(ModeOf(outcome.place), 0600u);
  // Taken again from what is there now.
  ::close(outcome.fd);
  // Now both names exist, so this goes through the EEXIST branches of OpenPrivate. It says nothing
  // about contention: classic record locks do not conflict within one process.
  const RunLockOutcome again = TakeRunLock(dir.str(), kDevice, kInode);
  EXPECT_EQ(again.error, 0) << again.fault;
  ::close(again.fd);
  // A lock directory that is not there: the message names it.
  const RunLockOutcome none = TakeRunLock(dir.str() + "/none", kDevice, kInode);
  // Only the per-user directory is made when missing, never the lock directory above it, so the
  // first open fails.
  EXPECT_EQ(none.error, ENOENT);
  EXPECT_TRUE(Contains(none.fault, dir.str() + "/none")) << none.fault;
}

}  // namespace
}  // namespace merix::platform
