// The stamp right across a real switch to a user of the test's own: it
// sets the times of the one file it was held for, once, and of no other
// file, also not of another file that got the held descriptor's number.
// Each case runs in a child of its own, since the switch is for good.
#include "platform/stamp_right.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "platform/board_user.h"
#include "testkit/fakes.h"
#include "testkit/child_report.h"
#include "testkit/test_user.h"

namespace merix::platform {
namespace {

namespace fs = std::filesystem;
using merix::testing::TempDir;
using merix::testing::TestUser;

constexpr struct timespec kTimes[2] = {{0, UTIME_OMIT}, {737649000, 0}};

unsigned PermittedOfThisThread() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  return ::syscall(SYS_capget, &header, data) == 0 ? data[0].permitted : ~0u;
}

struct RightCase {
  const char* label;
  // Before the switch, as root, with two root files 0644 of the test's
  // own: holds the right for what it chooses; returns the descriptor to
  // stamp after the switch.
  std::function<int(const fs::path& a, const fs::path& b)> hold;
  int firstStamp;   // errno of the first SetTimesOf after the switch
  int secondStamp;  // and of a second one
};

// "" or what went wrong, from a child that holds, switches and stamps.
std::string InAChild(const RightCase& c, const fs::path& a, const fs::path& b,
                     const BoardUser& user) {
  const std::optional<std::string> fault = merix::testing::ReportFromChild([&] {
    std::string faults;
    const int fd = c.hold(a, b);
    if (const std::string why = BecomeUser(user); !why.empty()) faults += "switch: " + why + "; ";
    const int first = SetTimesOf(fd, kTimes);
    const int second = SetTimesOf(fd, kTimes);
    if (first != c.firstStamp) faults += "first stamp gave " + std::to_string(first) + "; ";
    if (second != c.secondStamp) faults += "second stamp gave " + std::to_string(second) + "; ";
    // A stamp that was not made leaves the right to the run's end.
    DropStampRight();
    if (PermittedOfThisThread() != 0) faults += "a capability is left; ";
    return faults;
  });
  return fault.value_or("the child did not end well");
}

TEST(StampRight, SetsTheTimesOfTheHeldFileOnceAndOfNoOther) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TestUser bbs("r");
  ASSERT_TRUE(bbs.Made()) << "useradd failed";
  const auto open = [](const fs::path& p) { return ::open(p.c_str(), O_RDONLY | O_CLOEXEC); };
  const RightCase cases[] = {
      {"the held file: once", [&](const fs::path& a, const fs::path&) {
         const int fd = open(a);
         HoldStampRightFor(fd);
         return fd;
       },
       0, EPERM},
      {"another file open beside the held one", [&](const fs::path& a, const fs::path& b) {
         HoldStampRightFor(open(a));
         return open(b);
       },
       EPERM, EPERM},
      {"another file that took the held descriptor's number", [&](const fs::path& a,
                                                                  const fs::path& b) {
         const int fd = open(a);
         HoldStampRightFor(fd);
         ::close(fd);
         const int reused = open(b);
         return reused == fd ? reused : -1;
       },
       EPERM, EPERM},
      {"control: nothing held", [&](const fs::path& a, const fs::path&) { return open(a); },
       EPERM, EPERM},
  };
  for (const RightCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const fs::path a = dir.path() / "A.CFG";
    const fs::path b = dir.path() / "B.CFG";
    for (const fs::path& p : {a, b}) {
      merix::testing::WriteFileBytes(p, "PIPE 32\r\n");
      ::chmod(p.c_str(), 0644);
    }
    EXPECT_EQ(InAChild(c, a, b, UserOf(bbs.Uid(), bbs.Gid())), "");
    struct stat st {};
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime == kTimes[1].tv_sec, c.firstStamp == 0) << "the held file's date";
    ASSERT_EQ(::stat(b.c_str(), &st), 0);
    EXPECT_NE(st.st_mtime, kTimes[1].tv_sec) << "the other file was stamped";
  }
}

}  // namespace
}  // namespace merix::platform
