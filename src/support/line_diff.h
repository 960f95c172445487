// Line differences: the shortest edit script between two texts taken as
// lines (Myers' O(ND) algorithm in linear space), grouped into the hunks of
// a unified diff.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace merix::support {

// The lines of a text, each with its "\n" (the last one may have none).
std::vector<std::string_view> SplitLines(std::string_view text);

enum class EditKind { kKeep, kDelete, kInsert };

// One step of an edit script: keep line `before` as line `after`, delete
// line `before`, or insert line `after` (0-based indices).
struct Edit {
  EditKind kind;
  std::size_t before;
  std::size_t after;
};

// A shortest edit script turning `before` into `after`, in order.
std::vector<Edit> DiffLines(const std::vector<std::string_view>& before,
                            const std::vector<std::string_view>& after);

// A hunk of a unified diff: the edits from `first` to `last` (exclusive) of
// an edit script, changes with up to `context` kept lines around them. The
// starts are 1-based line numbers as a unified diff's "@@" line shows them
// (for an empty range, the line before it).
struct Hunk {
  std::size_t first;
  std::size_t last;
  std::size_t beforeStart;
  std::size_t beforeCount;
  std::size_t afterStart;
  std::size_t afterCount;
};
std::vector<Hunk> GroupHunks(const std::vector<Edit>& edits, std::size_t context);

// The same script with, in each run of changes between kept lines, the
// deletions before the insertions (as a reader of a diff expects); the
// lines and their counts are the same.
std::vector<Edit> DeletionsFirst(std::vector<Edit> edits);

// Lines inserted and deleted by an edit script.
struct LineCounts {
  std::size_t inserted = 0;
  std::size_t deleted = 0;
};
LineCounts CountChanges(const std::vector<Edit>& edits);

}  // namespace merix::support
