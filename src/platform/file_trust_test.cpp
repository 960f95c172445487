/*
 * Builds small directory trees with chosen modes, owners and links, and checks what OthersCanWrite
 * says about a path in each. A table holds one row per layout: its make function sets the tree up
 * below a base directory and returns the path, and fault holds the text expected in the answer.
 * One loop runs the rows in turn, each in a temporary directory of its own, so nothing a row
 * changes reaches the next.
 */
#include "platform/file_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "testkit/fakes.h"

namespace merix::platform {
namespace {

namespace fs = std::filesystem;
using merix::testing::TempDir;

// A user and a group ID no account on the host has.
constexpr uid_t kStranger = 54321;

struct TrustCase {
  const char* label;
  bool needsRoot;  // gives a file away with chown
  // Prepares below base, returns the path to check.
  std::function<fs::path(const fs::path& base)> make;
  const char* fault;  // a part of the answer; "" for none
};

// The mode is set by chmod after the file is written because the umask cuts the mode at creation:
// under umask 022 a file asked for as 0666 would come out as 0644.
fs::path Config(const fs::path& dir, mode_t mode = 0644) {
  fs::create_directories(dir);
  const fs::path file = dir / "MERIX.CFG";
  merix::testing::WriteFileBytes(file, "PCB C:\\PCB\\PCBOARD.DAT\r\n");
  ::chmod(file.c_str(), mode);
  return file;
}

TEST(OthersCanWrite, FileAndEveryDirectoryOnItsWay) {
  const TrustCase cases[] = {
      {"owner-only file in an owner-only directory", false,
       [](const fs::path& b) { return Config(b / "pcb"); }, ""},
      {"world-writable file", false, [](const fs::path& b) { return Config(b / "pcb", 0666); },
       "MERIX.CFG is writable by every user (mode 0666)"},
      {"file writable by a group that is not the owner's own", true,
       [](const fs::path& b) {
         // An owner of -1 leaves the owner unchanged, so only the group becomes 54321.
         const fs::path file = Config(b / "pcb", 0664);
         (void)::chown(file.c_str(), static_cast<uid_t>(-1), kStranger);
         return file;
       },
       "MERIX.CFG is writable by its group (mode 0664)"},
      {"world-writable directory", false,
       [](const fs::path& b) {
         const fs::path file = Config(b / "pcb");
         ::chmod((b / "pcb").c_str(), 0777);
         return file;
       },
       "its directory"},
      {"sticky world-writable directory", false,
       [](const fs::path& b) {
         // The same tree as the row before plus the sticky bit, which stops other users from
         // renaming or removing the file, so no fault is expected.
         const fs::path file = Config(b / "pcb");
         ::chmod((b / "pcb").c_str(), 01777);
         return file;
       },
       ""},
      {"world-writable directory further up", false,
       [](const fs::path& b) {
         const fs::path file = Config(b / "up" / "pcb");
         ::chmod((b / "up").c_str(), 0777);
         return file;
       },
       "/up is writable by every user"},
      {"directory of another user", true,
       [](const fs::path& b) {
         // Only the directory is given away: its owner is then neither root nor the file's owner.
         const fs::path file = Config(b / "pcb");
         (void)::chown((b / "pcb").c_str(), kStranger, kStranger);
         return file;
       },
       "belongs to user 54321"},
      {"a file of that user in its own directory", true,
       [](const fs::path& b) {
         const fs::path file = Config(b / "pcb");
         (void)::chown((b / "pcb").c_str(), kStranger, kStranger);
         (void)::chown(file.c_str(), kStranger, kStranger);
         return file;
       },
       ""},
      {"a link in a safe directory to a file in an unsafe one", false,
       [](const fs::path& b) {
         // The path as given passes only through "safe"; the fault shows up only once the link is
         // resolved.
         const fs::path file = Config(b / "open");
         ::chmod((b / "open").c_str(), 0777);
         fs::create_directories(b / "safe");
         fs::create_symlink(file, b / "safe" / "MERIX.CFG");
         return b / "safe" / "MERIX.CFG";
       },
       "/open is writable by every user"},
      {"a safe file reached through a link in an unsafe directory", false,
       [](const fs::path& b) {
         // The reverse: the resolved path avoids "open", so only a walk along the path as given
         // finds the fault.
         Config(b / "safe");
         fs::create_directories(b / "open");
         ::chmod((b / "open").c_str(), 0777);
         fs::create_directory_symlink(b / "safe", b / "open" / "pcb");
         return b / "open" / "pcb" / "MERIX.CFG";
       },
       "/open is writable by every user"},
      {"no such file", false, [](const fs::path& b) { return b / "none" / "MERIX.CFG"; }, ""},
  };
  for (const TrustCase& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needsRoot && !RunningAsRoot()) continue;
    // Mode 0755 rules out the base directory itself as the source of a fault.
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const std::string fault = OthersCanWrite(c.make(dir.path()).string());
    // An empty fault needs its own comparison, since find("") succeeds at position 0 of any
    // answer.
    if (*c.fault == '\0') {
      EXPECT_EQ(fault, "");
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
  }
}

}  // namespace
}  // namespace merix::platform
