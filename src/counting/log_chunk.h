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
// The result holds one use per name on disk that the chunk names, in the
// order of their first lines, with the first line's time, the last line's
// date and the download lines summed; and, at the first line
// after a use (or at the chunk's start) that names no file on disk, one
// use for that line and the like lines that follow it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "counting/download_log.h"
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
  std::uint64_t downloads = 0;      // download lines
  FieldRef name;                    // the first line's
  FieldRef firstTime;
  FieldRef lastDate;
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

// Parses chunks against one tree; one parser per thread (it keeps scratch
// space the size of the tree's table).
class ChunkParser {
 public:
  explicit ChunkParser(const DownloadTree& tree);
  void Parse(std::string_view chunk, ParsedChunk& out);

 private:
  void Count(const LogFields& fields, const char* base, bool spare, ParsedChunk& out);

  const DownloadTree& tree_;
  std::vector<std::uint32_t> useOfSlot_;  // 1 + index into out.uses, 0: none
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
