// The rig of the end-to-end runs on the sample board and of the crash and
// fault walks: the sample board copied to a temp directory and grown or
// configured, runs of the built binary with the file-operation preload
// library, snapshots of a whole tree, and the check that a tree left by an
// interrupted run holds nothing but complete generations of its files.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace merix::testing {

// Every regular file below a directory (a link to one counts as one):
// relative path -> bytes.
using Tree = std::map<std::string, std::string>;
Tree ReadTree(const std::filesystem::path& root);

// Copies sample/bbs to board and sets its BAKS line.
void CopySampleBoard(const std::filesystem::path& board, const std::string& baks);

// The board's configuration file with the first line of keyword key
// replaced by line (line added at the end when there is none), or with
// lines added at its end; either way its date stays as it was.
void SetConfigLine(const std::filesystem::path& board, const std::string& key,
                   const std::string& line);
void AddConfigLines(const std::filesystem::path& board, const std::vector<std::string>& lines);

// A download-log line of the sample's form: caller i % 50 downloads file
// on day 1 + i % 9 of December 1992.
std::string DownloadLine(int i, const std::string& file);

// Listings DIR3 .. DIR(2 + count) added to the main conference of a sample
// board, each named in its DIR list by a copy of DIR2's record and made of
// DIR2's lines (with or without its end-of-file mark) and then the lines
// entries(d) gives for DIR d.
enum class EndMark { kKept, kDropped };
void AddMainListings(const std::filesystem::path& board, int count, EndMark dir2EndMark,
                     const std::function<std::vector<std::string>(int)>& entries);

// Settings of the preload library (MERIX_OPS_* without the prefix, e.g.
// {"KILL_AT", "12"}); empty runs without the library.
using OpsSettings = std::map<std::string, std::string>;

struct BoardRun {
  int exitCode = -1;  // when it exited
  int signal = 0;     // when a signal ended it
  std::string output;
  long peakKiB = 0;   // its largest resident set (ru_maxrss)
  bool Killed() const { return signal != 0; }
};

// Runs merix C:\PCB\MERIX.CFG (plus extra arguments) with drive C: on
// board, standard input empty, in plain-log mode, under faketime from
// 1993-05-17 14:30:00 with a clock twenty times as fast. With ops settings the
// preload library counts the operations below board. A run that takes
// longer than hangSeconds is ended by SIGALRM (a hang shows as that signal).
BoardRun RunBoard(const std::filesystem::path& board, const OpsSettings& ops = {},
                  const std::vector<std::string>& extraArgs = {},
                  const std::map<std::string, std::string>& env = {}, int hangSeconds = 120);

// The same run with a pseudo-terminal of the run's own (80 x 25, TERM=xterm)
// as its standard output and error, so that it draws its screen: output is
// every byte the terminal got.
BoardRun RunBoardOnATerminal(const std::filesystem::path& board,
                             const std::map<std::string, std::string>& env = {},
                             int hangSeconds = 120);

// A fresh copy of the sample board (BAKS as given) after one run of it, and
// its files then: what a complete run leaves, for a test to compare with.
struct CompleteRun {
  BoardRun run;
  Tree files;
};
CompleteRun RunSampleBoardOnce(const std::string& baks, int hangSeconds = 120);

// The operations of one run as the preload library traced them, one
// "N KIND PATH" line each.
std::vector<std::string> TraceOps(const std::filesystem::path& board, const OpsSettings& ops = {});

// Runs job(0..count-1) on every core; returns the non-empty texts the jobs
// gave back, in job order (a job reports a fault by returning its text).
std::vector<std::string> ForEachInParallel(int count, const std::function<std::string(int)>& job);

// What an interrupted run may leave: every file holds exactly what it held
// before the run or what a complete run leaves (a missing file is a value
// too), a .BAK holds a complete earlier generation of its listing, the caller
// log keeps every byte it had (bar its end-of-file mark) and gains whole
// lines only. Temp files ($$$)
// may be left over unless settled. With settled (after a later run completed
// normally) every file but the .BAK files and the caller log must match the
// complete run. Returns what was wrong, or "".
std::string CheckGenerations(const Tree& before, const Tree& complete, const Tree& now,
                             bool settled);

}  // namespace merix::testing
