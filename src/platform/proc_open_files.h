// The open files of the processes on the host, as /proc shows them to this
// process: /proc/PID/fd and /proc/PID/fdinfo of a process can be read by
// root, and by a process of the same user and group (its real, effective
// and saved IDs all alike) while that process is dumpable (not one that
// changed its user without starting a program since); this process's own
// always.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace merix::platform::sharing {

// Calls visit(pid, fdinfo) for each open file of the file (device, inode)
// in the processes whose open files can be read, this one's too when
// withSelf; fdinfo is the path of that open file's /proc/PID/fdinfo entry.
// Stops when visit returns false.
void ForEachOpenFileOf(dev_t device, ino_t inode, bool withSelf,
                       const std::function<bool(pid_t pid, const std::string& fdinfo)>& visit);

// The lines of an fdinfo entry that start with key (e.g. "flags:", "lock:"),
// each without the key and the blanks after it; none when it cannot be read.
std::vector<std::string> FdinfoLines(const std::string& fdinfo, const char* key);

}  // namespace merix::platform::sharing
