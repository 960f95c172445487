// The writer of the work database (see run/work_database.h for the file and
// its reading).
#pragma once

namespace merix {
struct RunContext;
}

namespace merix::counting {

class DownloadTree;

// Writes the qualifying nodes of the tree, in name order, as the new work
// database: recreate mode takes every node whose count reaches MIN_DLCOUNT,
// update mode only those also downloaded on or after the last-run day. The
// records go to a file beside the old one (path + ".$$$"), which takes the
// old file's place whole once complete, also when it holds no record.
// Counts ctx.counters.filesWritten and lists each record on the screen.
void WriteWorkDatabase(RunContext& ctx, const DownloadTree& tree);

}  // namespace merix::counting
