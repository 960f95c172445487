/*
 * Finds who has a file open by walking /proc: ForEachOpenFileOf goes through the numeric process
 * directories, VisitProcess compares their descriptors with the wanted device and inode, and the
 * visitor gets the fdinfo path of a match, which FdinfoLines can read. A false from the visitor
 * passes back through both loops and ends the walk. Processes and descriptors may vanish
 * meanwhile, so a failed lookup inside one process skips it and the walk goes on.
 */
#include "platform/proc_open_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace merix::platform::sharing {

namespace {

bool AllDigits(const char* text) {
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
  }
  return true;
}

// The open files of (device, inode) in the process whose /proc directory is
// base; false when visit asked to stop.
bool VisitProcess(pid_t pid, const std::string& base, dev_t device, ino_t inode,
                  const std::function<bool(pid_t, const std::string&)>& visit) {
  DIR* fds = ::opendir((base + "/fd").c_str());
  if (fds == nullptr) return true;  // another user's process, or gone
  bool goOn = true;
  while (goOn) {
    struct dirent* entry = ::readdir(fds);
    if (entry == nullptr) break;
    if (!AllDigits(entry->d_name)) continue;
    struct stat st {};
    // Flags of 0 follow the link under fd, so st describes the open file and not the link; a
    // descriptor closed since readdir fails here and is skipped.
    if (::fstatat(::dirfd(fds), entry->d_name, &st, 0) != 0) continue;
    if (st.st_dev != device || st.st_ino != inode) continue;
    goOn = visit(pid, base + "/fdinfo/" + entry->d_name);
  }
  ::closedir(fds);
  return goOn;
}

}  // namespace

void ForEachOpenFileOf(dev_t device, ino_t inode, bool withSelf,
                       const std::function<bool(pid_t pid, const std::string& fdinfo)>& visit) {
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return;
  const pid_t selfPid = ::getpid();
  const std::string self = std::to_string(selfPid);
  if (withSelf && !VisitProcess(selfPid, "/proc/" + self, device, inode, visit)) {
    ::closedir(processes);
    return;
  }
  while (struct dirent* process = ::readdir(processes)) {
    // This process was either visited before the loop or is unwanted, so its entry is passed over
    // in both cases.
    if (!AllDigits(process->d_name) || self == process->d_name) continue;
    const pid_t pid = static_cast<pid_t>(std::stol(process->d_name));
    if (!VisitProcess(pid, std::string("/proc/") + process->d_name, device, inode, visit)) break;
  }
  ::closedir(processes);
}

std::vector<std::string> FdinfoLines(const std::string& fdinfo, const char* key) {
  std::vector<std::string> lines;
  std::ifstream in(fdinfo);
  std::string line;
  const std::size_t keyLength = std::strlen(key);
  while (std::getline(in, line)) {
    if (line.compare(0, keyLength, key) != 0) continue;
    const std::size_t text = line.find_first_not_of(" \t", keyLength);
    // With key "flags:" the line "flags: 02" has its text at index 7 and gives "02"; a line with
    // only blanks after the key still counts, as an empty string.
    lines.push_back(text == std::string::npos ? std::string() : line.substr(text));
  }
  return lines;
}

}  // namespace merix::platform::sharing
