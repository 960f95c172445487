#include "platform/stamp_right.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace merix::platform {

namespace {

constexpr std::uint32_t kFileOwner = 1u << CAP_FOWNER;

std::atomic<bool> g_held{false};
int g_fd = -1;
dev_t g_device = 0;
ino_t g_inode = 0;

// The calling thread's permitted and effective sets (the low 32
// capabilities; every higher one, and the inheritable set, emptied).
bool SetCapabilities(std::uint32_t permitted, std::uint32_t effective) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  data[0].permitted = permitted;
  data[0].effective = effective;
  return ::syscall(SYS_capset, &header, data) == 0;
}

bool IsTheHeldFile(int fd) {
  struct stat st {};
  return fd == g_fd && ::fstat(fd, &st) == 0 && st.st_dev == g_device && st.st_ino == g_inode;
}

void Forget() {
  g_held = false;
  g_fd = -1;
}

}  // namespace

void HoldStampRightFor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  g_fd = fd;
  g_device = st.st_dev;
  g_inode = st.st_ino;
  g_held = true;
}

bool StampRightHeld() { return g_held; }

void KeepStampRightAcrossSwitch() {
  if (g_held && ::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) Forget();
}

std::string SettleStampRightAfterSwitch() {
  if (!g_held) return "";
  ::prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0);
  // Nothing is ever started, but none is to be handed on either.
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  if (SetCapabilities(kFileOwner, 0)) {
    // A process that keeps a capability is nobody's to trace or to dump.
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0) return "";
  }
  Forget();
  if (!SetCapabilities(0, 0)) return std::string("capset: ") + std::strerror(errno);
  return "";
}

int SetTimesOf(int fd, const struct timespec times[2]) {
  const bool privileged = g_held && IsTheHeldFile(fd);
  if (privileged) SetCapabilities(kFileOwner, kFileOwner);
  const int error = ::futimens(fd, times) == 0 ? 0 : errno;
  if (privileged) DropStampRight();
  return error;
}

void DropStampRight() {
  if (!g_held) return;
  SetCapabilities(0, 0);
  Forget();
}

void DropStampRightOfThisThread() {
  // Asked of the thread itself, not of the flag, which the switching
  // thread may clear between this thread's start and this call.
  if (::geteuid() != 0) SetCapabilities(0, 0);
}

}  // namespace merix::platform
