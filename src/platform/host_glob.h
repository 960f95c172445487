// Names in a host directory that a shell pattern matches: the rotated parts
// of the download log (DLLOG_ARCHIVE C:\PCB\MAIN\DOWNLOAD.TXT.*), whose
// names no DOS directory search reports.
#pragma once

#include <string>
#include <vector>

namespace merix::platform {

// The names of the entries of hostDirectory that match pattern (*, ?, [...]
// as fnmatch(3) takes them, letter case ignored as in DOS names; a leading
// "." only where the pattern has one), in byte order. A directory that
// cannot be read matches nothing.
std::vector<std::string> MatchNamesInDirectory(const std::string& hostDirectory,
                                               const std::string& pattern);

// Whether text holds one of the wildcards above.
bool HasWildcard(const std::string& text);

}  // namespace merix::platform
