/*
 * Checks the host system and clock against the real operating system. The memory case runs in a
 * forked child that caps its own address space, allocates until the measure says stop and reports
 * through its exit code, so neither the cap nor the unfreed blocks reach the test runner. The
 * other cases run in the test process itself.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/system.h"

namespace merix::platform {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kUnderAddressSanitizer = true;
#else
constexpr bool kUnderAddressSanitizer = false;
#endif
#else
constexpr bool kUnderAddressSanitizer = false;
#endif

// Child exit codes of the memory test.
enum : int { kChildOk = 0, kChildAllocationFailed = 1, kChildImplausible = 2, kChildSetup = 3 };

int MeasureUnderAddressSpaceLimit() {
  std::uint64_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  if (pages == 0) return kChildSetup;
  // The cap is what the process maps now plus 48 MiB, so the first measure comes to at most about
  // 48 - 8 = 40 MiB. That is below the 64 MiB above which a measure is reused, so each call in the
  // loop sees the blocks allocated before it.
  const std::uint64_t limit = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) +
                              (48ull << 20);
  struct rlimit rl {limit, limit};
  if (::setrlimit(RLIMIT_AS, &rl) != 0) return kChildSetup;

  System& system = HostSystem();
  std::uint64_t first = system.FreeMemoryBytes();
  // 48 MiB of headroom less the reserve, less what the measuring used.
  if (first > (40ull << 20) || first < (24ull << 20)) return kChildImplausible;
  std::vector<char*> blocks;
  try {
    // Allocate as the download tree does: while the measure allows.
    while (system.FreeMemoryBytes() >= 500) {
      char* block = new char[1 << 20];
      for (int i = 0; i < (1 << 20); i += 4096) block[i] = 1;
      blocks.push_back(block);
    }
    // What the run needs to end cleanly is still there.
    char* last = new char[1 << 20];
    delete[] last;
  } catch (const std::bad_alloc&) {
    return kChildAllocationFailed;
  }
  // A first measure of at least 24 MiB should admit 16 blocks of 1 MiB; fewer means the measure
  // falls much faster than memory is used.
  if (blocks.size() < 16) return kChildImplausible;
  return kChildOk;
}

TEST(HostSystemTest, FreeMemoryReachesZeroBeforeAllocationFails) {
  if (kUnderAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory fills the address space";
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit keeps the child from running exit handlers and flushing buffers it copied from the
  // parent.
  if (child == 0) ::_exit(MeasureUnderAddressSpaceLimit());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), kChildOk)
      << "1: an allocation failed first; 2: the measure was off; 3: no limit could be set";
}

TEST(HostSystemTest, ReadsTheEnvironment) {
  ::setenv("MERIX_TEST_VARIABLE", "C:\\BBS", 1);
  EXPECT_EQ(HostSystem().GetEnv("MERIX_TEST_VARIABLE"), std::optional<std::string>("C:\\BBS"));
  ::unsetenv("MERIX_TEST_VARIABLE");
  EXPECT_EQ(HostSystem().GetEnv("MERIX_TEST_VARIABLE"), std::nullopt);
}

TEST(HostClockTest, SleepsOnTheSteadyClock) {
  Clock& clock = SystemClock();
  std::int64_t start = clock.SteadyMs();
  clock.SleepMs(1200);
  std::int64_t slept = clock.SteadyMs() - start;
  EXPECT_GE(slept, 1200);
  EXPECT_LT(slept, 3000);
  DosTime now = clock.TimeOfDay();
  EXPECT_TRUE(now.hundredths >= 0 && now.hundredths <= 99 && now.second <= 59) << now.hundredths;
}

}  // namespace
}  // namespace merix::platform
