/*
 * Lists a host directory and returns the entry names that match a shell pattern, sorted because
 * readdir gives them in no fixed order.
 */
#include "platform/host_glob.h"

#include <dirent.h>
#include <fnmatch.h>

#include <algorithm>
#include <memory>

namespace merix::platform {

std::vector<std::string> MatchNamesInDirectory(const std::string& hostDirectory,
                                               const std::string& pattern) {
  std::vector<std::string> names;
  // The deleter closes the directory on every return and is not called for a null pointer.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(hostDirectory.c_str()), ::closedir);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    // A pattern such as ".*" would otherwise match both.
    if (name == "." || name == "..") continue;
    if (::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_PERIOD) == 0) {
      names.push_back(name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool HasWildcard(const std::string& text) { return text.find_first_of("*?[") != std::string::npos; }

}  // namespace merix::platform
