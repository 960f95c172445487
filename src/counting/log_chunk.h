// A chunk of the download log parsed on its own, so that chunks can be
// parsed on several threads and their results counted in log order
// (ProcessDownloadLog).
//
// A chunk starts where a line starts and ends where one ends (after its
// LF), except the log's last, whose last line may have no end. Its lines
// follow the reader's rules (support/line_reader.h): CR is dropped; LF ends
// a line, and so does a Ctrl-Z, which at the start of a line ends the log;
// at most 80 characters are kept, the one after them is lost and the line
// ends there; a line that reaches the end of the log with no character
// kept is a single Ctrl-Z. Each line is split into its fields
// (SplitLogLine) and its name looked up in the download tree.
//
// A name's downloads and the date of its last line are summed for the
// whole log as the chunks are parsed (ChunkTotals). The result of a chunk
// keeps, in line order, only what must be done in log order: each name on
// disk that was not counted before the chunk, at its first line, and at the
// first line after such a use (or at the chunk's start) that names no file
// on disk, one use for that line and the like lines that follow it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "counting/download_log.h"
#include "counting/log_line.h"
#include "counting/download_tree.h"

namespace merix::counting {

// A field's bytes: in the chunk, or (spare) in the result's spare bytes,
// for a line that was put together apart from the chunk.
struct FieldRef {
  std::uint32_t at = 0;
  std::uint8_t size = 0;
  bool spare = false;
};

struct ChunkUse {
  static constexpr std::uint32_t kNotOnDisk = DownloadTree::kNoSlot;
  std::uint32_t slot = kNotOnDisk;  // the tree's slot of the name
  std::uint32_t line = 0;           // of the chunk, from 0: the first line
  FieldRef name;                    // the first line's
  FieldRef firstTime;
};

struct ParsedChunk {
  std::vector<ChunkUse> uses;
  std::string spare;
  std::uint32_t lines = 0;
  bool endsLog = false;  // a Ctrl-Z at the start of a line: the log ends there

  std::string_view Text(std::string_view chunk, const FieldRef& field) const {
    return field.spare ? std::string_view(spare).substr(field.at, field.size)
                       : chunk.substr(field.at, field.size);
  }
};

// For every slot of the tree: the download lines of all chunks parsed, the
// date of the last line naming it (the latest chunk's), and whether it was
// counted before (set when its node is made; a parser that sees it set
// knows an earlier chunk made it). Safe to add to from several threads.
class ChunkTotals {
 public:
  explicit ChunkTotals(std::size_t slots);

  // A chunk's lines of one name: chunk is the chunk's number in the log.
  void Add(std::uint32_t slot, std::uint64_t chunk, std::uint64_t downloads,
           std::string_view lastDate);
  void MarkCounted(std::uint32_t slot);
  bool Counted(std::uint32_t slot) const;
  // Puts the totals into the nodes the tree has made.
  void ApplyTo(DownloadTree& tree) const;

 private:
  // A slot's totals, in one place: one cache line for a chunk's Add.
  struct alignas(32) Total {
    std::atomic<std::uint64_t> downloads{0};
    std::atomic<std::uint32_t> chunk{0};  // 1 + the chunk the date is of; kBusy bit
    std::uint8_t size = 0;
    char date[16];
  };
  static_assert(sizeof(Total) == 32, "two totals to a cache line");
  static constexpr std::uint32_t kBusy = std::uint32_t{1} << 31;

  std::unique_ptr<Total[]> totals_;
  std::unique_ptr<std::atomic<std::uint64_t>[]> counted_;  // a bit per slot
  std::size_t slots_;
};

// Parses chunks against one tree; one parser per thread (it keeps scratch
// space the size of the tree's table).
class ChunkParser {
 public:
  ChunkParser(const DownloadTree& tree, ChunkTotals& totals);
  // Parses chunk number `index` of the log and adds its lines to the totals.
  void Parse(std::string_view chunk, std::uint64_t index, ParsedChunk& out);

 private:
  // A name's lines in the chunk being parsed, in the table of the slots the
  // chunk names (open addressing on the slot; room for twice the names at
  // least): slot + 1 (0: a free entry), the download lines and the last
  // line's date. (A chunk's lines, and so its downloads, are counted in 32
  // bits.)
  struct Seen {
    std::uint32_t slotPlus1 = 0;
    std::uint32_t downloads = 0;
    FieldRef lastDate;
  };
  // One line's fields, its name's slot (kNoSlot: not on disk) and its line.
  void Count(const LogFields& fields, std::uint32_t slot, const char* base, bool spare,
             std::uint32_t line, ParsedChunk& out);
  // The first line of a name in the chunk.
  void CountFirst(const LogFields& fields, std::uint32_t slot, const char* base, bool spare,
                  std::uint32_t line, ParsedChunk& out);
  // The slot's entry in the table, or the free one that is to take it.
  Seen& EntryOf(std::uint32_t slot);
  // Room in the table for `more` names besides those in it.
  void MakeRoom(std::size_t more);

  const DownloadTree& tree_;
  ChunkTotals& totals_;
  std::vector<Seen> table_;
  std::size_t entries_ = 0;
};

// Takes the line that starts at p (p < end, *p not a Ctrl-Z) by the rules
// above: stores at most 80 characters in line and returns how many; p is
// then past the line. For lines the fast way does not take.
std::size_t TakeLogLine(const char*& p, const char* end, char (&line)[80]);

// Where the lines that end inside [begin, end) stop, for a stretch of the
// log with no LF: the stretch up to there can be parsed as a chunk. What
// follows is the start of a line not yet ended; tail gets bytes that read
// as the same start (its characters kept so far, or a CR for none).
std::size_t CompleteLinesIn(std::string_view text, std::string& tail);

}  // namespace merix::counting
