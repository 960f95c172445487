// Who holds the locks on a file, and whether they need be honoured.
//
// /proc/locks lists every lock on the host, one line each:
//   "1: POSIX  ADVISORY  READ 20163 fe:00:10953050 0 EOF"
//   "2: FLOCK  ADVISORY  WRITE 20163 fe:00:10953050 0 EOF"
//   "3: OFDLCK ADVISORY  READ -1 fe:00:10953050 0 EOF"
// (kind, mode, type, PID, device:inode, first and last byte; waiting
// requests carry "->" and hold nothing). A classic record lock and an flock
// name the process that took it, or 0 for one outside this PID namespace;
// an open-file-description lock names none. The /proc/PID/fdinfo/FD entry
// of an open file lists the locks held through it in the same words
// ("lock:\t1: OFDLCK ADVISORY  READ -1 fe:00:10953050 0 EOF"): for an
// open-file-description lock or an flock, in every process that shares
// that open file. That is where the holder of a lock that names no process
// is looked for.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host_sharing.h"
#include "platform/proc_open_files.h"

namespace merix::platform::sharing {

namespace {

// One lock line of /proc/locks or of an fdinfo entry.
struct LockLine {
  std::string text;  // without its number, which a line listed twice does not keep
  pid_t pid = 0;     // -1 for an open-file-description lock, 0 for a process not seen
};

// The lock line after its number ("3: OFDLCK ..."); false when it is no
// line of a lock held on (device, inode).
bool ParseLockLine(const std::string& line, dev_t device, ino_t inode, LockLine* parsed) {
  if (line.find("->") != std::string::npos) return false;
  int pid = 0;
  unsigned major = 0;
  unsigned minor = 0;
  unsigned long long number = 0;
  int start = 0;
  if (std::sscanf(line.c_str(), "%*d: %n%*s %*s %*s %d %x:%x:%llu", &start, &pid, &major, &minor,
                  &number) != 4) {
    return false;
  }
  if (major != ::major(device) || minor != ::minor(device) ||
      number != static_cast<unsigned long long>(inode)) {
    return false;
  }
  *parsed = LockLine{line.substr(static_cast<std::size_t>(start)), pid};
  return true;
}

// One reading of /proc/locks: the lines of locks on (device, inode).
std::vector<LockLine> LocksListed(dev_t device, ino_t inode) {
  std::vector<LockLine> lines;
  std::ifstream in("/proc/locks");
  std::string line;
  LockLine parsed;
  while (std::getline(in, line)) {
    if (ParseLockLine(line, device, inode, &parsed)) lines.push_back(parsed);
  }
  return lines;
}

// What a lock that names no process tells of its holder: a write record
// lock needs an open file open for writing, so its holder may write the
// file; a read record lock or an flock (of either kind, which an open file
// open for reading only can take) may be a reader's; anything else (a
// lease, which only the file's owner or root can take) counts as a
// writer's.
bool MayBeAReadersLock(const std::string& text) {
  char kind[16] = {};
  char type[16] = {};
  if (std::sscanf(text.c_str(), "%15s %*s %15s", kind, type) != 2) return false;
  if (std::strcmp(kind, "FLOCK") == 0) return true;
  const bool record = std::strcmp(kind, "POSIX") == 0 || std::strcmp(kind, "OFDLCK") == 0;
  return record && std::strcmp(type, "READ") == 0;
}

// The IDs after "Name:" in /proc/PID/status ("Uid:\t0\t0\t0\t0"); empty
// when the line is missing.
std::vector<unsigned> StatusIds(const std::string& status, const char* name) {
  std::vector<unsigned> ids;
  const std::size_t at = status.find(std::string("\n") + name);
  if (at == std::string::npos) return ids;
  std::istringstream fields(status.substr(at + std::strlen(name) + 1,
                                          status.find('\n', at + 1) - at - std::strlen(name) - 1));
  unsigned id = 0;
  while (fields >> id) ids.push_back(id);
  return ids;
}

// Whether the process may write the file st names, or is root's or this
// process's user's; true when its status cannot be read.
bool MayWrite(pid_t pid, const struct stat& st) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  if (!in) return true;
  const std::string status = "\n" + std::string(std::istreambuf_iterator<char>(in), {});
  const std::vector<unsigned> uids = StatusIds(status, "Uid:");
  const std::vector<unsigned> gids = StatusIds(status, "Gid:");
  if (uids.size() < 4 || gids.size() < 4) return true;
  const unsigned user = uids[3];  // the file-system IDs
  if (user == 0 || user == ::geteuid() || user == st.st_uid) return true;
  if ((st.st_mode & S_IWOTH) != 0) return true;
  if ((st.st_mode & S_IWGRP) == 0) return false;
  std::vector<unsigned> groups = StatusIds(status, "Groups:");
  groups.push_back(gids[3]);
  for (unsigned group : groups) {
    if (group == st.st_gid) return true;
  }
  return false;
}

// The processes (this one's included) whose open files of the file st
// names hold the lock of each text, as far as their fdinfo can be read.
std::vector<std::vector<pid_t>> HoldersThroughOpenFiles(const struct stat& st,
                                                        const std::vector<std::string>& texts) {
  std::vector<std::vector<pid_t>> holders(texts.size());
  ForEachOpenFileOf(st.st_dev, st.st_ino, true, [&](pid_t pid, const std::string& fdinfo) {
    LockLine parsed;
    for (const std::string& line : FdinfoLines(fdinfo, "lock:")) {
      if (!ParseLockLine(line, st.st_dev, st.st_ino, &parsed)) continue;
      const auto at = std::find(texts.begin(), texts.end(), parsed.text);
      if (at != texts.end()) holders[static_cast<std::size_t>(at - texts.begin())].push_back(pid);
    }
    return true;
  });
  return holders;
}

}  // namespace

LockHolders HoldersOf(const struct stat& st) {
  LockHolders holders;
  const pid_t self = ::getpid();
  for (int reading = 0; reading < 3; ++reading) {
    for (const LockLine& line : LocksListed(st.st_dev, st.st_ino)) {
      if (line.pid <= 0) {
        if (std::find(holders.unnamed.begin(), holders.unnamed.end(), line.text) ==
            holders.unnamed.end()) {
          holders.unnamed.push_back(line.text);
        }
      } else if (line.pid != self && std::find(holders.processes.begin(), holders.processes.end(),
                                                line.pid) == holders.processes.end()) {
        holders.processes.push_back(line.pid);
      }
    }
  }
  return holders;
}

bool OnlyReadersLock(const LockHolders& holders, const struct stat& st) {
  for (pid_t pid : holders.processes) {
    if (MayWrite(pid, st)) return false;
  }
  if (holders.unnamed.empty()) return !holders.processes.empty();
  // Only now, with every named lock a reader's, is /proc looked through for
  // the holders of the others.
  const std::vector<std::vector<pid_t>> found = HoldersThroughOpenFiles(st, holders.unnamed);
  const pid_t self = ::getpid();
  bool othersLock = !holders.processes.empty();
  for (std::size_t i = 0; i < found.size(); ++i) {
    const std::vector<pid_t>& pids = found[i];
    if (std::find(pids.begin(), pids.end(), self) != pids.end()) continue;  // this process's own
    othersLock = true;
    if (!MayBeAReadersLock(holders.unnamed[i])) return false;
    if (pids.empty()) {
      // Held through an open file of a process this one may not look
      // into: another user's, root's (for a run that is not root's), one
      // of this user's that changed its user without starting a program
      // since, or one of another PID namespace. Its lock keeps no data of
      // its holder's from being lost when the file is replaced (the holder
      // reads on in the old file, and whether anyone has the file open for
      // writing is asked before the replace), so it is honoured only when
      // a user other than the owner may write the file by its mode.
      if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) return false;
      continue;
    }
    for (pid_t pid : pids) {
      if (MayWrite(pid, st)) return false;
    }
  }
  return othersLock;
}

}  // namespace merix::platform::sharing
