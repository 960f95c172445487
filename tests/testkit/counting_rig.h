// A run context with a download tree, for the tests of the counting phase:
// names put on disk as the DLFILE scan finds them, and log lines counted
// into the tree one at a time through the log phase's steps.
#pragma once

#include <string>
#include <vector>

#include "counting/download_tree.h"
#include "run/run_context.h"
#include "testkit/log_lines.h"
#include "testkit/run_rig.h"

namespace merix::testing {

struct CountingRig : RunRig {
  counting::DownloadTree tree;
  LineCounter counter{ctx, tree};

  // A file found in a DLFILE directory, its disk date YY/MM/DD.
  void OnDisk(const std::string& name, const char* diskDate = "92/12/01") {
    ctx.diskFiles.Add(run::DiskFileEntry{name, diskDate});
  }
  // One log line naming the file: type "D", a download, counts one; any
  // other ("U", an upload) names the file without counting.
  void Line(const std::string& type, const std::string& name, const char* date = "12-01-1992",
            const char* time = "10:00") {
    LogEntry e;
    e.fileName = name;
    e.dlDate = date;
    e.dlTime = time;
    e.downloadIncrement = type == "D" ? 1 : 0;
    counter.Count(e);
  }
  // A file on disk that the log names first in a line that counts nothing
  // and then in `count` downloads, all on one date and at one time.
  void Downloaded(const std::string& name, int count, const char* date = "12-01-1992",
                  const char* time = "10:00", const char* diskDate = "92/12/01") {
    OnDisk(name, diskDate);
    Line("U", name, date, time);
    for (int i = 0; i < count; ++i) Line("D", name, date, time);
  }
  // The tree's names in name order.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const counting::DownloadNode* n : tree.InOrder()) names.push_back(n->fileName.str());
    return names;
  }
};

}  // namespace merix::testing
