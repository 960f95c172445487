// Hostile input files, end to end: the sample board with one input file
// spoiled in a way a real board can produce (NUL bytes, 0xFF, lone CRs,
// endless lines, a work database of odd size or order, a short conference
// file, a DIR list naming a directory, a FIFO or /dev/zero in place of a
// file). The run must neither crash nor hang (the sanitizer build turns any
// memory fault into a failed run), must end normally or with an error code
// and its message, and must leave every listing with every byte it had
// (only count lines may change).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "testkit/fakes.h"
#include "testkit/walk_rig.h"

namespace merix::testing {
namespace {

namespace fs = std::filesystem;

// A run of the sample board takes well under a second; one that takes this
// long hangs.
constexpr int kHangSeconds = 30;

// Paths relative to the board's root, spelt as the keys of the tree that Judge compares with; a
// name missing from that tree is skipped there.
const char* const kListings[] = {"PCB/DIR/DIR1", "PCB/DIR/DIR2", "PCB/DIR/GAMES1",
                                 "PCB/DIR/UPLOAD", "PCB/DIR/GUPLOAD"};

// Every byte of before is still there in the same order, bar its count lines
// and what the listing's line rule takes out: a CR (lines are written with
// CR LF), the end-of-file marks, and the line ends behind the last mark
// when nothing else follows it.
bool KeepsEveryByte(std::string before, const std::string& after) {
  // The search for the mark starts at the last byte that is no CR, LF or Ctrl-Z, so an end-of-file
  // mark with text behind it cuts nothing off here. "A\r\n\x1A\r\n" is cut to "A\r\n", while in
  // "A\x1AB" just the mark itself goes, through the erase below. With no text at all the search
  // starts at 0.
  const std::size_t tail = before.find_last_not_of("\r\n\x1A");
  const std::size_t mark = before.find('\x1A', tail == std::string::npos ? 0 : tail);
  if (mark != std::string::npos) before.resize(mark);
  std::erase(before, '\x1A');
  std::string kept;
  for (std::size_t start = 0; start < before.size();) {
    // A last line without LF ends at the last byte: in "ab\ncd" the first pass takes 0 to 3, the
    // second finds no LF and takes 3 to 5. The loop condition keeps an empty text away from size()
    // - 1.
    std::size_t end = std::min(before.find('\n', start), before.size() - 1) + 1;
    std::string line;
    for (std::size_t i = start; i < end; ++i) {
      if (before[i] != '\r') line += before[i];
    }
    start = end;
    // The count mark is looked for once the CRs are out, so a lone CR planted inside it does not
    // hide a count line. A NUL planted there does, and that line must then survive whole.
    if (line.find("| Downloaded -> ") == std::string::npos) kept += line;
  }
  // Tests that kept is a subsequence of after. Taking the earliest match for each byte is enough,
  // because a later one could never leave more room for the rest. New count lines in between do no
  // harm: "abc" is found in "aXbYc", but not in "acb".
  std::size_t at = 0;
  for (char c : kept) {
    at = after.find(c, at);
    if (at == std::string::npos) return false;
    ++at;
  }
  return true;
}

// What went wrong with a run, or "".
std::string Judge(const BoardRun& run, const Tree& before, const fs::path& board) {
  if (run.Killed()) return "ended by signal " + std::to_string(run.signal);
  // Looked for whatever the exit code is, since a sanitizer can report undefined behaviour and let
  // the program run on to a normal end. The small r in "runtime error" keeps the program's own
  // "Runtime error" message from matching.
  for (const char* sanitizer : {"AddressSanitizer", "LeakSanitizer", ": runtime error: "}) {
    if (run.output.find(sanitizer) != std::string::npos) return "sanitizer report";
  }
  if (run.exitCode != 0) {
    // Either message will do, but the code it names must be the one the process ended with. An
    // exit status keeps just eight bits, hence the remainder: a message naming 300 goes with an
    // exit code of 44.
    static const std::regex closing("Error code ([0-9]+) returned\\.");
    static const std::regex report("Runtime error +([0-9]+) at location ");
    std::smatch m;
    bool ended = std::regex_search(run.output, m, closing) && std::stoi(m[1]) % 256 == run.exitCode;
    bool reported = std::regex_search(run.output, m, report) && std::stoi(m[1]) % 256 == run.exitCode;
    if (!ended && !reported) return "exit " + std::to_string(run.exitCode) + " without its message";
  }
  for (const char* listing : kListings) {
    if (before.count(listing) == 0) continue;  // no file to begin with
    std::error_code ec;
    // This follows symbolic links, so a listing that links to a regular file passes here; whether
    // the link itself survived is left to the case's own check.
    if (!fs::is_regular_file(board / listing, ec)) return std::string(listing) + " is gone";
    if (!KeepsEveryByte(before.at(listing), ReadFileBytes(board / listing))) {
      return std::string(listing) + " lost bytes";
    }
  }
  return "";
}

// Inserts bytes after every 7th byte of a file (its start is kept so that a
// binary file's header survives).
void Sprinkle(const fs::path& file, const std::string& bytes) {
  std::string text = ReadFileBytes(file);
  std::string out;
  // Positions count from 0, so the first insertion comes after position 7 and the first eight
  // bytes keep their offsets. A 20-byte file gets the bytes after positions 7 and 14.
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (i > 2 && i % 7 == 0) out += bytes;
  }
  WriteFileBytes(file, out);
}

// Puts the long line between two copies of the file's text, so that a reader has to get past it
// and then cope with ordinary lines again. The text is cut at its first Ctrl-Z, because a mark
// left in the first copy could end the reading before the long line.
void AppendLongLine(const fs::path& file) {
  std::string text = ReadFileBytes(file);
  std::size_t cut = text.find('\x1A');
  if (cut != std::string::npos) text.resize(cut);
  std::string line(100000, ' ');
  // Capital letters alone, so the line holds no separator to split at. It starts A, H, O, V, C,
  // and each block of 26 is shifted one letter from the block before.
  for (std::size_t i = 0; i < line.size(); ++i) line[i] = static_cast<char>('A' + (i * 7 + i / 26) % 26);
  WriteFileBytes(file, text + line + "\r\n" + text);
}

// Cases fills this by position, so the order of the members matters: a case with a check has to
// write out false for secondRun first. Both functions are given the board's root.
struct HostileCase {
  std::string label;
  std::function<void(const fs::path&)> spoil;
  bool secondRun = false;  // spoil the work database a first run left
  // What else must hold after the run ("" or what was wrong).
  std::function<std::string(const fs::path&)> check = nullptr;
};

std::vector<HostileCase> Cases() {
  std::vector<HostileCase> cases;
  // The NUL is built with a length because a std::string made from the literal "\0" would be empty
  // and spoil nothing.
  const std::pair<const char*, std::string> garbage[] = {
      {"NUL", std::string(1, '\0')}, {"0xFF", "\xFF"}, {"lone CR", "\r"}};
  const char* inputs[] = {"PCB/MERIX.CFG",      "PCB/PCBOARD.DAT",   "PCB/MAIN/CNAMES.@@@",
                          "PCB/DIR/DIR.LST",    "PCB/MAIN/DOWNLOAD.TXT", "PCB/DIR/DIR1",
                          "PCB/DIR/GAMES1"};
  for (const char* input : inputs) {
    for (const auto& [name, bytes] : garbage) {
      // The lambda keeps its own copy of the bytes, as it is called after this function and its
      // garbage table are gone.
      std::string b = bytes;
      cases.push_back({std::string(name) + " in " + input,
                       [input, b](const fs::path& board) { Sprinkle(board / input, b); }});
    }
  }
  for (const char* input : {"PCB/MERIX.CFG", "PCB/PCBOARD.DAT", "PCB/MAIN/DOWNLOAD.TXT",
                            "PCB/DIR/DIR1", "PCB/DIR/DIR.LST", "PCB/MAIN/CNAMES.@@@"}) {
    cases.push_back({std::string("100,000-character line in ") + input,
                     [input](const fs::path& board) { AppendLongLine(board / input); }});
  }
  cases.push_back({"work database of 43n+17 bytes",
                   [](const fs::path& board) {
                     // Records are 43 bytes long, so the 17 added bytes form an incomplete record
                     // behind the whole ones.
                     const fs::path db = board / "PCB" / "MERIX.DAT";
                     WriteFileBytes(db, ReadFileBytes(db) + std::string(17, 'Z'));
                   },
                   true});
  cases.push_back({"work database shorter than one record",
                   [](const fs::path& board) {
                     const fs::path db = board / "PCB" / "MERIX.DAT";
                     WriteFileBytes(db, ReadFileBytes(db).substr(0, 20));
                   },
                   true});
  cases.push_back({"work database records out of order",
                   [](const fs::path& board) {
                     const fs::path db = board / "PCB" / "MERIX.DAT";
                     std::string bytes = ReadFileBytes(db);
                     std::string reversed;
                     // Copies whole records from the end to the start, so each stays intact and
                     // just their order is wrong. Stopping below 43 keeps at - 43 from wrapping
                     // around.
                     for (std::size_t at = bytes.size(); at >= 43; at -= 43) reversed += bytes.substr(at - 43, 43);
                     WriteFileBytes(db, reversed);
                   },
                   true});
  cases.push_back({"work database of NUL bytes",
                   [](const fs::path& board) {
                     // Five records of the right length, so the size gives no hint that the
                     // contents are useless.
                     WriteFileBytes(board / "PCB" / "MERIX.DAT", std::string(43 * 5, '\0'));
                   },
                   true});
  cases.push_back({"conference file shorter than one record", [](const fs::path& board) {
                     const fs::path cn = board / "PCB" / "MAIN" / "CNAMES.@@@";
                     WriteFileBytes(cn, ReadFileBytes(cn).substr(0, 100));
                   }});
  cases.push_back({"conference file of one byte", [](const fs::path& board) {
                     // One byte is half of the two-byte record size that the next case overwrites.
                     WriteFileBytes(board / "PCB" / "MAIN" / "CNAMES.@@@", "\x24");
                   }});
  cases.push_back({"conference record size 0xFFFF", [](const fs::path& board) {
                     const fs::path cn = board / "PCB" / "MAIN" / "CNAMES.@@@";
                     std::string bytes = ReadFileBytes(cn);
                     bytes[0] = '\xFF';
                     bytes[1] = '\xFF';
                     WriteFileBytes(cn, bytes);
                   }});
  cases.push_back({"DIR list naming a directory", [](const fs::path& board) {
                     const fs::path list = board / "PCB" / "DIR" / "DIR.LST";
                     std::string bytes = ReadFileBytes(list);
                     // The new path is padded to the 15 bytes it replaces, so everything behind it
                     // keeps its offset.
                     bytes.replace(0, 15, "C:\\PCB\\DIR     ");
                     WriteFileBytes(list, bytes);
                   }});
  cases.push_back({"DIR list of 95 bytes", [](const fs::path& board) {
                     const fs::path list = board / "PCB" / "DIR" / "DIR.LST";
                     WriteFileBytes(list, ReadFileBytes(list).substr(0, 95));
                   }});
  cases.push_back({"DIR file that is a directory", [](const fs::path& board) {
                     // The directory takes the name under which the rewrite of DIR2 builds its new
                     // copy. DIR2 itself stays a regular file, and Judge still asks for all its
                     // bytes.
                     fs::create_directory(board / "PCB" / "DIR" / "DIR2.$$$");
                   }});
  cases.push_back({"download log that is a directory", [](const fs::path& board) {
                     fs::remove(board / "PCB" / "MAIN" / "DOWNLOAD.TXT");
                     fs::create_directory(board / "PCB" / "MAIN" / "DOWNLOAD.TXT");
                   }});
  cases.push_back({"empty download log", [](const fs::path& board) {
                     WriteFileBytes(board / "PCB" / "MAIN" / "DOWNLOAD.TXT", "");
                   }});
  cases.push_back({"download log of Ctrl-Z only", [](const fs::path& board) {
                     WriteFileBytes(board / "PCB" / "MAIN" / "DOWNLOAD.TXT", "\x1A\x1A\x1A");
                   }});
  cases.push_back({"download lines with empty fields", [](const fs::path& board) {
                     // In order: nothing but commas, the download mark alone, the mark with empty
                     // fields, an impossible date and time with fields missing, and a complete
                     // line whose file name is 300 characters long.
                     WriteFileBytes(board / "PCB" / "MAIN" / "DOWNLOAD.TXT",
                                    ",,,,,,,\r\n(D)\r\n(D),,,,\r\n(D),A,99-99-9999,99:99,,Z\r\n"
                                    "(D),A,12-01-1992,10:00," + std::string(300, 'X') + ",Z,0,2400\r\n");
                   }});
  cases.push_back({"download log that is a FIFO", [](const fs::path& board) {
                     const fs::path log = board / "PCB" / "MAIN" / "DOWNLOAD.TXT";
                     // The file has to go first, as mkfifo fails on a name that exists. Opening a
                     // FIFO for reading normally blocks until a writer comes, and none does here,
                     // so a plain open would hang the run.
                     fs::remove(log);
                     ::mkfifo(log.c_str(), 0644);
                   }});
  cases.push_back({"DIR file that is a FIFO", [](const fs::path& board) {
                     const fs::path dir2 = board / "PCB" / "DIR" / "DIR2";
                     fs::remove(dir2);
                     ::mkfifo(dir2.c_str(), 0644);
                   },
                   false,
                   [](const fs::path& board) -> std::string {
                     return fs::is_fifo(board / "PCB" / "DIR" / "DIR2") ? "" : "the FIFO was replaced";
                   }});
  cases.push_back({"download log that is /dev/zero", [](const fs::path& board) {
                     const fs::path log = board / "PCB" / "MAIN" / "DOWNLOAD.TXT";
                     fs::remove(log);
                     // Reading /dev/zero never reaches an end of file or a line end, so a reader
                     // without a limit would go on for good.
                     fs::create_symlink("/dev/zero", log);
                   }});
  cases.push_back({"DIR file that is /dev/zero", [](const fs::path& board) {
                     const fs::path dir2 = board / "PCB" / "DIR" / "DIR2";
                     fs::remove(dir2);
                     fs::create_symlink("/dev/zero", dir2);
                   },
                   false,
                   [](const fs::path& board) -> std::string {
                     const fs::path dir2 = board / "PCB" / "DIR" / "DIR2";
                     // The order matters: read_symlink throws when the path is no link, which is
                     // the very failure to be reported.
                     return fs::is_symlink(dir2) && fs::read_symlink(dir2) == "/dev/zero"
                                ? ""
                                : "the device link was replaced";
                   }});
  cases.push_back({"DIR file that is a symbolic link", [](const fs::path& board) {
                     const fs::path dir1 = board / "PCB" / "DIR" / "DIR1";
                     // The link's target is resolved from the directory that holds the link,
                     // PCB/DIR, so "../DIR1.REAL" leads to this new place in PCB.
                     fs::rename(dir1, board / "PCB" / "DIR1.REAL");
                     fs::create_symlink("../DIR1.REAL", dir1);
                   },
                   false,
                   [](const fs::path& board) -> std::string {
                     if (!fs::is_symlink(board / "PCB" / "DIR" / "DIR1")) return "the link was replaced";
                     return "";
                   }});
  return cases;
}

TEST(HostileFiles, NoneCrashesHangsOrLosesAListingByte) {
  const std::vector<HostileCase> cases = Cases();
  // Sized beforehand so that each parallel case writes its own element without a lock, and the
  // figures print in case order whichever finishes first.
  std::vector<std::string> results(cases.size());
  std::vector<std::string> faults = ForEachInParallel(static_cast<int>(cases.size()), [&](int i) {
    const HostileCase& c = cases[static_cast<std::size_t>(i)];
    TempDir dir;
    const fs::path board = dir.path() / "bbs";
    CopySampleBoard(board, "YES");
    // These cases alter the work database that a run leaves behind, so an unspoiled run has to
    // succeed first.
    if (c.secondRun) {
      BoardRun first = RunBoard(board);
      if (first.exitCode != 0) return c.label + ": the first run failed";
    }
    c.spoil(board);
    // Taken after the spoiling, so that garbage planted in a listing counts among the bytes the
    // run must keep.
    const Tree before = ReadTree(board);
    BoardRun run = RunBoard(board, {}, {}, {}, kHangSeconds);
    results[static_cast<std::size_t>(i)] = c.label + ": exit " + std::to_string(run.exitCode);
    // The case's own check speaks first because its message is the more exact one; Judge is asked
    // when it finds nothing wrong.
    std::string fault = c.check ? c.check(board) : "";
    if (fault.empty()) fault = Judge(run, before, board);
    return fault.empty() ? fault : c.label + ": " + fault + "\n" + run.output;
  });
  std::string all;
  // A case that held returns an empty string and must not appear in faults, as both the verdict
  // and the count of held cases rest on its size.
  for (const auto& f : faults) all += f + "\n";
  EXPECT_TRUE(faults.empty()) << all;
  std::cout << "[ figures ] hostile files: " << cases.size() << " tried, "
            << cases.size() - faults.size() << " held\n";
  for (const auto& r : results) std::cout << "  " << r << "\n";
}

}  // namespace
}  // namespace merix::testing
