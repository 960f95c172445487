// The host system: environment variables and the free-memory measure.
//
// FreeMemoryBytes is the smallest of the headrooms that can make an
// allocation fail or the process be killed for memory:
//   - MemAvailable of /proc/meminfo (the system's memory that can be had
//     without swapping);
//   - the memory limit of the process's control group and of each group
//     above it (memory.max less memory.current, cgroup v2);
//   - RLIMIT_AS less the process's address space, and RLIMIT_DATA less its
//     data size, when those limits are set;
// less a reserve of 8 MiB kept for the allocator's next block and the end
// of the run, so that the measure reaches zero before an allocation fails.
// Reading these costs a few file reads, and the download tree asks for
// every new name; a measure above 64 MiB is therefore reused for 20 ms,
// while a smaller one is taken afresh on every call.
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include "platform/system.h"

namespace merix::platform {
namespace {

constexpr std::uint64_t kReserve = 8ull << 20;
constexpr std::uint64_t kCacheAbove = 64ull << 20;
constexpr std::int64_t kCacheNs = 20'000'000;
constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();

std::uint64_t PageSize() {
  long size = ::sysconf(_SC_PAGESIZE);
  return size > 0 ? static_cast<std::uint64_t>(size) : 4096;
}

std::uint64_t MemAvailable() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t value = 0;
  std::string unit;
  while (in >> key >> value) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return value * 1024;
  }
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  return pages > 0 ? static_cast<std::uint64_t>(pages) * PageSize() : kUnlimited;
}

// A number file of the cgroup tree; kUnlimited for "max" or when unreadable.
std::uint64_t CgroupValue(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text == "max") return kUnlimited;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  return (end != nullptr && *end == '\0') ? value : kUnlimited;
}

std::uint64_t CgroupHeadroom() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  std::string group;
  while (std::getline(in, line)) {
    if (line.rfind("0::", 0) == 0) group = line.substr(3);
  }
  if (group.empty()) return kUnlimited;
  std::uint64_t headroom = kUnlimited;
  for (;;) {
    std::string dir = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
    std::uint64_t limit = CgroupValue(dir + "/memory.max");
    if (limit != kUnlimited) {
      std::uint64_t used = CgroupValue(dir + "/memory.current");
      if (used != kUnlimited) headroom = std::min(headroom, limit > used ? limit - used : 0);
    }
    if (group == "/" || group.empty()) break;
    std::size_t slash = group.rfind('/');
    group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
  }
  return headroom;
}

std::uint64_t RlimitHeadroom() {
  std::uint64_t sizePages = 0;
  std::uint64_t dataPages = 0;
  {
    std::ifstream in("/proc/self/statm");
    std::uint64_t resident = 0, shared = 0, text = 0, library = 0;
    if (!(in >> sizePages >> resident >> shared >> text >> library >> dataPages)) return kUnlimited;
  }
  std::uint64_t headroom = kUnlimited;
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    std::uint64_t used = sizePages * PageSize();
    headroom = std::min<std::uint64_t>(headroom, limit.rlim_cur > used ? limit.rlim_cur - used : 0);
  }
  if (::getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    std::uint64_t used = dataPages * PageSize();
    headroom = std::min<std::uint64_t>(headroom, limit.rlim_cur > used ? limit.rlim_cur - used : 0);
  }
  return headroom;
}

std::int64_t MonotonicNs() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

class HostSystemImpl : public System {
 public:
  std::optional<std::string> GetEnv(std::string_view name) override {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  }

  unsigned ProcessorCount() override {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
      int n = CPU_COUNT(&set);
      if (n > 0) return static_cast<unsigned>(n);
    }
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
  }

  std::uint64_t FreeMemoryBytes() override {
    std::int64_t now = MonotonicNs();
    if (measuredAt_ != 0 && last_ > kCacheAbove && now - measuredAt_ < kCacheNs) return last_;
    std::uint64_t headroom = std::min({MemAvailable(), CgroupHeadroom(), RlimitHeadroom()});
    last_ = headroom > kReserve ? headroom - kReserve : 0;
    measuredAt_ = now;
    return last_;
  }

 private:
  std::uint64_t last_ = 0;
  std::int64_t measuredAt_ = 0;
};

}  // namespace

System& HostSystem() {
  static HostSystemImpl system;
  return system;
}

}  // namespace merix::platform
