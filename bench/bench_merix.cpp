// bench_merix: times merix on generated BBS boards at three scales against
// references measured in the same run on the same files.
//
//   bench_merix MERIX_BINARY [--scales small,medium,large] [--reps N]
//               [--data DIR] [--floor IO_FLOOR_BINARY]
//
// Every scale has one set of download directories and two boards over it
// that differ only in the order in which file names first appear in the
// download log: "random" and "sorted" (ascending name order). Per board and
// repetition it runs, back to back:
//   wc -l on the log, and the awk + sort pipeline counting its downloads;
//   io_floor on the counting run's files (read the log, list and stat the
//   download directories) and on the full run's (also rewrite every DIR
//   file crash-safely);
//   merix /NEW with no conference (the counting run), merix /NEW over every
//   conference (the full run, each DIR file first put back to its generated
//   form, so that every one is rewritten) in line mode and on a
//   pseudo-terminal, and a start-up run (an empty log: configuration and
//   directory scan only); the counting run once more held to 8 CPUs and to 1.
// Each figure is a ratio of two runs of the same repetition; the median of
// those ratios is printed, with the growth from one scale to the next.
// Nothing is asserted: the program reports what it measured.

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

// Spawn reads this to hand each child a copy of the current environment with a few entries
// replaced.
extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSeed = 0x4D45524958ULL;
// Bumped whenever the generator changes, so that a kept board is rebuilt.
constexpr std::string_view kGeneratorVersion = "merix-bench-boards 4";
constexpr std::string_view kCrLf = "\r\n";
// The DOS end-of-file mark, which closes the log, the DIR files and the CALLER file.
constexpr char kCtrlZ = '\x1a';
// The pause the download-log phase takes on a terminal for the summary to
// be read; the terminal run is compared with line mode without it.
constexpr double kSummaryPauseSeconds = 2.0;

// The numbers depend on one another. Generate puts diskFiles less a twentieth of them on disk out
// of the logNames drawn names, so logNames must exceed that figure; the names left over pad the
// DIR listings. For "small" that is 1,400 - 70 = 1,330 of 2,000, leaving 670 off the disk.
struct Scale {
  std::string name;
  long lines;           // download-log lines
  long diskFiles;       // files in the download directories
  long downloadDirs;    // DLFILE directories
  long logNames;        // distinct names the log draws from (some not on disk)
  long conferences;
  long dirsPerConference;  // DIR files of a conference, its upload listing included
  long entries;         // DIR entries over all DIR files
  long reps;            // default repetitions
};

// A change to these sizes needs a new kGeneratorVersion as well, because a kept board is
// recognised by that stamp alone.
const std::vector<Scale> kScales = {
    {"small", 10'000, 1'400, 4, 2'000, 2, 2, 2'000, 9},
    {"medium", 1'000'000, 14'000, 20, 20'000, 2, 20, 20'000, 5},
    {"large", 10'000'000, 200'000, 100, 286'000, 10, 100, 200'000, 3},
};

// The position is used as the board's index: PrintScale takes samples[0] as random and samples[1]
// as sorted, so the two must not be swapped.
const std::array<std::string, 2> kOrders = {"random", "sorted"};

struct Options {
  std::string merix;
  std::string floor;
  std::vector<Scale> scales;
  long reps = 0;  // 0: each scale's own
  std::string data;
};

// Exits with status 2, which tells a bad command line from a benchmark that failed while running
// (status 1, from main). It is called while options are parsed, before any temporary folder exists
// that would need removing.
[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr,
               "bench_merix: %s\n"
               "usage: bench_merix MERIX_BINARY [--scales small,medium,large] [--reps N]"
               " [--data DIR] [--floor IO_FLOOR_BINARY]\n",
               problem.c_str());
  std::exit(2);
}

// The path returned is absolute and so contains a slash, which makes FindProgram use it as it is
// instead of searching PATH.
std::string Executable(const std::string& path, const std::string& what) {
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  if (ec || ::access(absolute.c_str(), X_OK) != 0) Usage(what + " " + path + " is not an executable file");
  return absolute.string();
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  std::string scales = "small,medium,large";
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Moves i on to the value it returns, so the loop's own ++i then steps past it and the value
    // is not read as another argument.
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Usage(std::string(arg) + " needs a value");
      return argv[++i];
    };
    if (arg == "--scales") {
      scales = value();
    } else if (arg == "--reps") {
      const std::string text = value();
      char* end = nullptr;
      options.reps = std::strtol(text.c_str(), &end, 10);
      // strtol stops at the first character that is not part of the number, so "12x" is refused
      // through *end. An empty text gives 0 and is refused by the lower bound.
      if (*end != '\0' || options.reps < 1) Usage("--reps needs a whole number of at least 1");
    } else if (arg == "--data") {
      options.data = value();
    } else if (arg == "--floor") {
      options.floor = value();
    } else if (arg.starts_with("--")) {
      Usage("unknown option " + std::string(arg));
    } else if (options.merix.empty()) {
      options.merix = std::string(arg);
    } else {
      Usage("one merix binary only");
    }
  }
  if (options.merix.empty()) Usage("the merix binary is missing");
  options.merix = Executable(options.merix, "merix");
  // The default io_floor is the one beside this program's own binary, found through /proc so that
  // the current directory does not matter.
  if (options.floor.empty()) {
    options.floor = (fs::read_symlink("/proc/self/exe").parent_path() / "io_floor").string();
  }
  options.floor = Executable(options.floor, "io_floor");
  std::size_t from = 0;
  // The bound is <= so that the piece after the last comma is read as well. With "small,large" the
  // names start at 0 and 6, then from becomes 12, past the size of 11, and the loop ends. A
  // trailing comma yields an empty name, which is refused as unknown. Scales keep the order given,
  // and a name given twice runs twice.
  while (from <= scales.size()) {
    const std::size_t comma = std::min(scales.find(',', from), scales.size());
    const std::string name = scales.substr(from, comma - from);
    auto it = std::find_if(kScales.begin(), kScales.end(), [&](const Scale& s) { return s.name == name; });
    if (it == kScales.end()) Usage("unknown scale " + name + " (small, medium, large)");
    options.scales.push_back(*it);
    from = comma + 1;
  }
  return options;
}

// ---------------------------------------------------------------------------
// Deterministic data

class Rng {
 public:
  // The same seed gives the same sequence of draws. Adding, removing or reordering a draw in the
  // generator therefore changes all that is drawn after it from that object, and calls for a new
  // kGeneratorVersion.
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // hi must not be below lo: with hi = lo - 1 the divisor is zero, which is what Pick would cause
  // on an empty vector. Range(3, 8) takes Next() % 6, that is 0 to 5, and adds 3.
  long Range(long lo, long hi) {  // both included
    return lo + static_cast<long>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  // The top 53 bits, as many as a double holds exactly, scaled by 2 to the power -53. The result
  // is at least 0 and below 1, so Chance(0) never succeeds and Chance(1) always does.
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  bool Chance(double p) { return Unit() < p; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Range(0, static_cast<long>(items.size()) - 1))];
  }
  template <typename T>
  void Shuffle(std::vector<T>& items) {
    // Fisher-Yates from the back: each place from the last down to the second is swapped with a
    // random place at or before it. Vectors of no or one element take no draw.
    for (std::size_t i = items.size(); i > 1; --i) std::swap(items[i - 1], items[static_cast<std::size_t>(Next() % i)]);
  }

 private:
  std::uint64_t state_;
};

// Repetition is the weighting: Pick chooses among 14 entries evenly, so ZIP comes up 6 times in
// 14.
const std::vector<std::string> kExtensions = {"ZIP", "ZIP", "ZIP", "ZIP", "ZIP", "ZIP", "ARJ",
                                              "LZH", "EXE", "ARC", "TXT", "GIF", "PAK", "ZOO"};
// The \x escapes are single bytes of the DOS code page for accented letters, not UTF-8. A hex
// escape runs on through every hex digit after it, so a word whose next letter is a to f would
// need its literal split there.
const std::vector<std::string> kWords = {
    "archiver", "utility",  "shareware",  "version",  "DOS",      "Windows",  "3.1",      "game",
    "graphics", "VGA",      "EGA/CGA",    "mouse",    "driver",   "demo",     "update",   "for",
    "with",     "and",      "the",        "of",       "fast",     "new",      "viewer",   "editor",
    "BBS",      "door",     "modem",      "terminal", "Zmodem",   "protocol", "text",     "file",
    "manager",  "menu",     "system",     "disk",     "cache",    "memory",   "EMS",      "XMS",
    "386",      "286",      "requires",   "hard",     "drive",    "printer",  "fonts",    "database",
    "calendar", "clock",    "music",      "sound",    "adventure","arcade",   "chess",    "cards",
    "puzzle",   "tutorial", "source",     "code",     "Pascal",   "C",        "library",  "TSR",
    "virus",    "scanner",  "news",       "ASCII",    "list",     "Caf\x82",  "M\x81nchen", "Se\xA4or"};
const std::vector<std::string> kFirstNames = {"JOHN", "MARY", "BOB",   "SUE",   "TOM",  "ANN",
                                              "JIM",  "LINDA", "DAVID", "KAREN", "MIKE", "LISA",
                                              "PAUL", "NANCY", "MARK",  "BETTY", "STEVEN", "SANDRA"};
const std::vector<std::string> kLastNames = {"SMITH", "JONES", "BROWN",  "WHITE", "GREEN", "TAYLOR",
                                             "MILLER", "DAVIS", "WILSON", "MOORE", "CLARK", "LEWIS",
                                             "WALKER", "HALL",  "ALLEN",  "YOUNG", "KING",  "WRIGHT"};
// One string supplies three comma-separated fields. They come after the file name, which thus
// stays the fifth field of an ordinary line, where the awk reference looks for it.
const std::vector<std::string> kProtocols = {"Z,0,2400", "Z,0,9600", "Z,0,14400", "X,0,2400",
                                             "Y,0,1200", "G,0,9600", "Z,1,2400"};

// Unique 8.3 names in capitals, as a DOS directory holds them.
std::vector<std::string> MakeNames(Rng& rng, std::size_t count) {
  static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  static constexpr std::string_view kOthers = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  std::unordered_set<std::string> used;
  std::vector<std::string> names;
  names.reserve(count);
  // A name drawn twice fails the insert and is drawn again, so the loop ends with exactly count
  // distinct names. Their positions in the vector then stand for the names throughout Generate.
  while (names.size() < count) {
    std::string name(1, kLetters[static_cast<std::size_t>(rng.Range(0, 25))]);
    const long length = rng.Range(3, 8);
    while (static_cast<long>(name.size()) < length)
      name += kOthers[static_cast<std::size_t>(rng.Range(0, static_cast<long>(kOthers.size()) - 1))];
    // About 4 names in 100 have no extension. The longest form is 8 + 1 + 3 = 12 characters, the
    // width DirLine gives the name column.
    if (!rng.Chance(0.04)) name += "." + rng.Pick(kExtensions);
    if (used.insert(name).second) names.push_back(name);
  }
  return names;
}

std::string Words(Rng& rng, std::size_t minLength, std::size_t maxLength) {
  const auto target = static_cast<std::size_t>(rng.Range(static_cast<long>(minLength), static_cast<long>(maxLength)));
  std::string text;
  while (text.size() < target) {
    const std::string& word = rng.Pick(kWords);
    // Stops before the word that would pass maxLength, so the text never exceeds it but may end
    // short of target. At 40 characters with a limit of 44, "archiver" would make 49 and ends the
    // text there.
    if (text.size() + word.size() + 1 > maxLength) break;
    if (!text.empty()) text += ' ';
    text += word;
  }
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// Keeps the last two digits with a leading zero: 5 gives "05" and 1992 gives "92".
std::string Two(long value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02ld", value % 100);
  return buffer;
}

std::string Grouped(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  // Commas go in from the right, so an insertion does not move the places still to come: 1234567
  // becomes "1234,567" and then "1,234,567".
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return value < 0 ? "-" + digits : digits;
}

// Returns exactly width bytes, cut or padded. The fixed-offset records in WriteListings rely on
// that.
std::string Field(std::string_view text, std::size_t width, char pad) {
  std::string field(text.substr(0, std::min(text.size(), width)));
  field.resize(width, pad);
  return field;
}

void AddLine(std::string& out, std::string_view line) {
  out += line;
  out += kCrLf;
}

void WriteBytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path.string());
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose stands first in the condition so that it runs even after a short write. It also flushes
  // the buffer, so a full disk may show up only here.
  if (std::fclose(file) != 0 || !ok) throw std::runtime_error("cannot write " + path.string());
}

// An empty file dated noon of a day of 1990-1992 (only names and dates of
// the download directories are read).
void MakeDiskFile(const fs::path& path, Rng& rng) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + path.string());
  std::tm when{};
  when.tm_year = static_cast<int>(rng.Range(1990, 1992)) - 1900;
  when.tm_mon = static_cast<int>(rng.Range(0, 11));
  // Days stop at 28 so that any month drawn gives a real date.
  when.tm_mday = static_cast<int>(rng.Range(1, 28));
  when.tm_hour = 12;
  // Lets mktime work out whether daylight saving time applies on that day. The date is in local
  // time.
  when.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&when), 0}, {std::mktime(&when), 0}};
  // Sets access and modification time alike, after the file has been created empty. Closing it
  // writes no data that could change the date again.
  const bool ok = ::futimens(fd, times) == 0;
  if (::close(fd) != 0 || !ok) throw std::runtime_error("cannot date " + path.string());
}

// ---------------------------------------------------------------------------
// The boards

struct Board {
  // One of kOrders. LayOut fills in this and the paths below; the files themselves come from
  // Generate.
  std::string order;
  fs::path pcb;                    // the board's folder (C:\PCB\<R|S>)
  std::string dosPcb;              // the same as merix sees it
  fs::path log;
  std::vector<fs::path> dirFiles;
  fs::path floorCountList;         // io_floor list of the counting run
  fs::path floorFullList;          // and of the full run
};

// Everything known about one scale on disk. LayOut derives the paths from scale and root, Generate
// writes what they name, and Prepare takes the byte counts. Bench holds a reference to it while
// the runs are timed.
struct Site {
  Scale scale;
  fs::path root;
  fs::path drive;
  std::vector<fs::path> downloadDirs;
  std::array<Board, 2> boards;
  // Sizes of the random board's files, taken before any run of this program. The sorted log can
  // differ by some bytes, since names of other lengths fall on the popular ranks.
  std::uintmax_t logBytes = 0;
  std::uintmax_t dirBytes = 0;
};

std::string DirLetter(const std::string& order) { return order == "random" ? "R" : "S"; }

// Where the DIR file's generated form is kept (a folder merix never reads).
fs::path PristineOf(const fs::path& dirFile) {
  return dirFile.parent_path().parent_path() / "DIR.NEW" / dirFile.filename();
}

// Puts every DIR file of the board back to its generated form, with no
// count of this log in it, so that a full run rewrites every one of them.
// They are synced, so that no write-back of the copies falls into the run.
void RestoreListings(const Board& board) {
  for (const fs::path& path : board.dirFiles) {
    fs::copy_file(PristineOf(path), path, fs::copy_options::overwrite_existing);
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot sync " + path.string());
    ::close(fd);
  }
}

// Computes paths and touches no file, so a kept board gets the same paths as a freshly generated
// one. The names made here must agree with those written into the configuration by ConfigFile.
void LayOut(Site& site) {
  site.drive = site.root / "C";
  site.downloadDirs.clear();
  for (long d = 0; d < site.scale.downloadDirs; ++d) {
    char name[8];
    std::snprintf(name, sizeof name, "D%03ld", d + 1);
    site.downloadDirs.push_back(site.drive / "FILES" / name);
  }
  for (std::size_t b = 0; b < kOrders.size(); ++b) {
    Board& board = site.boards[b];
    board.order = kOrders[b];
    const std::string letter = DirLetter(board.order);
    board.pcb = site.drive / "PCB" / letter;
    // Ends in a backslash, so callers append a file name directly.
    board.dosPcb = R"(C:\PCB\)" + letter + "\\";
    board.log = board.pcb / "DOWNLOAD.TXT";
    board.dirFiles.clear();
    for (long c = 0; c < site.scale.conferences; ++c) {
      for (long d = 0; d < site.scale.dirsPerConference; ++d) {
        char name[16];
        // Numbers run on across conferences: with 2 DIR files each, the first of conference 1 is
        // D0003. No two conferences share a file.
        std::snprintf(name, sizeof name, "D%04ld", c * site.scale.dirsPerConference + d + 1);
        board.dirFiles.push_back(board.pcb / "DIR" / name);
      }
    }
    board.floorCountList = board.pcb / "FLOOR-COUNT.LST";
    board.floorFullList = board.pcb / "FLOOR-FULL.LST";
  }
}

// A setting is identified by its line number, so the filler lines are there to hold the places:
// adding or dropping one would shift all settings after it. The lines filled in give the caller
// log, the conference data, the download log and the board's name.
std::string SystemFile(const std::string& dosPcb, const std::string& log) {
  std::string out;
  for (int n = 1; n <= 100; ++n) {
    char setting[16];
    std::snprintf(setting, sizeof setting, "SETTING%03d", n);
    std::string line = setting;
    if (n == 30) line = dosPcb + "CALLER";
    // Named without an extension here, while WriteListings writes the data itself as CNAMES.@@@.
    if (n == 31) line = dosPcb + "CNAMES";
    if (n == 46) line = dosPcb + log;
    if (n == 94) line = "The Benchmark Board";
    AddLine(out, line);
  }
  return out;
}

// withConferences false: the counting run (no DIR file is touched).
std::string ConfigFile(const Site& site, const std::string& dosPcb, const std::string& systemFile,
                       const std::string& stem, bool withConferences) {
  // The three configurations of a board differ in the system file, the stem and the conferences.
  // The stem names the output files, so the full, counting and start-up runs do not overwrite one
  // another's results.
  std::string out;
  AddLine(out, "; MERIX configuration of the benchmark board");
  AddLine(out, "PCB " + dosPcb + systemFile);
  AddLine(out, "CALLERLOG");
  for (long d = 0; d < site.scale.downloadDirs; ++d) {
    char line[32];
    std::snprintf(line, sizeof line, R"(DLFILE C:\FILES\D%03ld)", d + 1);
    AddLine(out, line);
  }
  if (withConferences) {
    // The conferences are numbered from 0 on one line, such as "CONFS 0 1" for two of them,
    // matching the order of the records in the conference data.
    std::string confs = "CONFS";
    for (long c = 0; c < site.scale.conferences; ++c) confs += " " + std::to_string(c);
    AddLine(out, confs);
  }
  AddLine(out, "OUTFILE " + dosPcb + stem + ".DAT");
  AddLine(out, "BLT " + dosPcb + stem + ".BLT");
  AddLine(out, "MIN_DOWNLOAD 5");
  AddLine(out, "MIN_DLCOUNT 1");
  AddLine(out, "BAKS NO");
  AddLine(out, "PIPE 32");
  return out;
}

// The log lines' content, the same for both boards; only the names differ.
struct LogPlan {
  // Rank 0 is the most popular name. A rank is not yet a name: each board maps ranks to names in
  // its own way, which gives both logs the same pattern of repeats.
  std::vector<std::uint32_t> rank;  // the name drawn (Zipf rank), per line
  std::vector<std::uint8_t> kind;   // 0 download, 1 upload, 2.. odd lines
};

constexpr std::uint8_t kDownload = 0;
constexpr std::uint8_t kUpload = 1;
constexpr std::uint8_t kOddKinds = 7;  // kinds 2..8

LogPlan PlanLog(const Scale& scale, Rng& rng) {
  // Zipf-like: the k-th most popular name is drawn with weight 1/k.
  std::vector<double> cdf(static_cast<std::size_t>(scale.logNames));
  double sum = 0;
  // Holds running totals, not scaled to 1; the draw is scaled by sum instead. For three names the
  // weights 1, 0.5 and 0.333 give 1, 1.5 and 1.833.
  for (std::size_t k = 0; k < cdf.size(); ++k) cdf[k] = sum += 1.0 / static_cast<double>(k + 1);
  LogPlan plan;
  plan.rank.resize(static_cast<std::size_t>(scale.lines));
  plan.kind.resize(static_cast<std::size_t>(scale.lines));
  for (std::size_t i = 0; i < plan.rank.size(); ++i) {
    const double u = rng.Unit() * sum;
    // Finds the first total above u: with totals 1, 1.5 and 1.833, a u of 1.2 gives rank 1. The
    // cap covers a u that rounds up to sum itself, for which the search would return one past the
    // last rank.
    plan.rank[i] = static_cast<std::uint32_t>(std::min<std::size_t>(
        static_cast<std::size_t>(std::upper_bound(cdf.begin(), cdf.end(), u) - cdf.begin()), cdf.size() - 1));
    const double k = rng.Unit();
    // About 0.2 % of the lines are odd, 3 % are uploads and the remaining 96.8 % downloads. An odd
    // line takes one more draw to choose evenly among kinds 2 to 8.
    plan.kind[i] = k < 0.002 ? static_cast<std::uint8_t>(2 + rng.Range(0, kOddKinds - 1))
                             : k < 0.032 ? kUpload : kDownload;
  }
  return plan;
}

// Writes the log of one board: line i names names[nameOf[rank[i]]].
void WriteLog(const fs::path& path, const LogPlan& plan, const std::vector<std::string>& names,
              const std::vector<std::uint32_t>& nameOf, const Scale& scale) {
  // No draw below may depend on the name or its length, or the two logs would drift apart in
  // users, times and protocols and no longer differ in names alone.
  Rng rng(kSeed ^ 0x10);  // the same other fields for both boards
  std::vector<std::string> users;
  for (int i = 0; i < 300; ++i) users.push_back(rng.Pick(kFirstNames) + " " + rng.Pick(kLastNames));
  fs::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path.string());
  std::string out;
  out.reserve(1 << 20);
  // February has 29 days because the dates written are of 1992, a leap year.
  static constexpr std::array<int, 12> kMonthDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  for (std::size_t i = 0; i < plan.rank.size(); ++i) {
    const long dayOfYear = static_cast<long>(i) * 365 / scale.lines;
    long month = 0;
    long day = dayOfYear;
    while (day >= kMonthDays[static_cast<std::size_t>(month)]) day -= kMonthDays[static_cast<std::size_t>(month++)];
    const std::string date = Two(month + 1) + "-" + Two(day + 1) + "-1992";
    const std::string time = Two(rng.Range(0, 23)) + ":" + Two(rng.Range(0, 59));
    const std::string& user = rng.Pick(users);
    const std::string& protocol = rng.Pick(kProtocols);
    // Two steps lead to the name: the line's rank, then this board's name for that rank.
    const std::string& name = names[nameOf[plan.rank[i]]];
    std::string line;
    switch (plan.kind[i]) {
      case kDownload: line = "(D)," + user + "," + date + "," + time + "," + name + "," + protocol; break;
      case kUpload: line = "(U)," + user + "," + date + "," + time + "," + name + "," + protocol; break;
      case 2: line = ""; break;  // an empty line
      case 3:  // longer than a line holds: the rest reads as a line of its own
        line = "(D)," + user + " OF THE VERY LONG NAME AND THE EVEN LONGER CITY OF ORIGIN," + date + "," +
               time + "," + name + "," + protocol;
        break;
      case 4: {  // a name in lower case never matches the disk
        std::string lower = name;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        line = "(D)," + user + "," + date + "," + time + "," + lower + "," + protocol;
        break;
      }
      case 5: line = "(D)," + user + "," + date; break;  // cut short
      case 6:  // empty fields between doubled commas do not count
        line = ",(D),," + user + ",," + date + ",," + time + ",," + name + ",," + protocol;
        break;
      // The marker is in lower case here. The awk reference compares with a capital D and does not
      // count such a line.
      case 7: line = "(d)," + user + "," + date + "," + time + "," + name + "," + protocol; break;
      // Kind 8 has a space between name and comma. To awk, which splits at commas, that is a
      // different name from the one without the space.
      default: line = "(D)," + user + "," + date + "," + time + "," + name + " ," + protocol; break;
    }
    out += line;
    out += kCrLf;
    // Writes the buffer out 256 bytes before the reserved 1 MiB is full. A log line is shorter
    // than that, so the string does not have to grow and large logs are never held in memory
    // whole.
    if (out.size() >= (1 << 20) - 256) {
      if (std::fwrite(out.data(), 1, out.size(), file) != out.size()) throw std::runtime_error("cannot write log");
      out.clear();
    }
  }
  // Added after the loop so that the mark is the very last byte, and the final write has at least
  // this byte to put out.
  out += kCtrlZ;
  const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  if (std::fclose(file) != 0 || !ok) throw std::runtime_error("cannot write " + path.string());
}

std::string DirLine(Rng& rng, const std::string& name) {
  char head[64];
  // The columns take 12 + 9 + 2 + 8 + 2 = 33 characters before the description starts. The
  // continuation lines in WriteListings use 31 spaces and "| ", also 33, so that their text stands
  // below it.
  std::snprintf(head, sizeof head, "%-12s%9ld  %s-%s-%s  ", name.c_str(), rng.Range(900, 2'400'000),
                Two(rng.Range(1, 12)).c_str(), Two(rng.Range(1, 28)).c_str(), Two(rng.Range(88, 92)).c_str());
  return head + Words(rng, 12, 44);
}

// The DIR files, DIR lists and conference data of one board.
void WriteListings(const Site& site, const Board& board, const std::vector<std::string>& listed) {
  Rng rng(kSeed ^ 0x20);  // the same listings on both boards
  const Scale& scale = site.scale;
  std::string conferenceData;
  conferenceData += static_cast<char>(548 & 0xFF);
  conferenceData += static_cast<char>(548 >> 8);
  const long dirCount = static_cast<long>(board.dirFiles.size());
  std::size_t next = 0;
  for (long c = 0; c < scale.conferences; ++c) {
    std::string dirList;
    std::string uploadPath;
    for (long d = 0; d < scale.dirsPerConference; ++d) {
      const long index = c * scale.dirsPerConference + d;
      const fs::path& path = board.dirFiles[static_cast<std::size_t>(index)];
      const std::string dosPath = board.dosPcb + "DIR\\" + path.filename().string();
      const std::string title = "Conference " + std::to_string(c) + " area " + std::to_string(d + 1);
      if (d + 1 < scale.dirsPerConference) {
        dirList += Field(dosPath, 30, ' ') + std::string(30, '\0') + Field(title, 35, ' ') + '\0';
      } else {
        uploadPath = dosPath;
      }
      std::string text;
      AddLine(text, Field("=====[ Dir " + std::to_string(index + 1) + " " + title + " ]", 78,
                          rng.Chance(0.5) ? '\xC4' : '='));
      AddLine(text, "NAME             SIZE    DATE    DESCRIPTION");
      AddLine(text, "");
      const long count = (index + 1) * scale.entries / dirCount - index * scale.entries / dirCount;
      for (long e = 0; e < count && next < listed.size(); ++e, ++next) {
        AddLine(text, DirLine(rng, listed[next]));
        const double shape = rng.Unit();
        const int continuation = shape < 0.70 ? 0 : shape < 0.88 ? 1 : shape < 0.96 ? 2 : 3;
        for (int k = 0; k < continuation; ++k) AddLine(text, std::string(31, ' ') + "| " + Words(rng, 10, 44));
        // An earlier run's count, stale or for a file no longer counted.
        if (rng.Chance(0.3))
          AddLine(text, std::string(31, ' ') + "| Downloaded -> " + std::to_string(rng.Range(1, 400)) + " Time(s)");
        if (rng.Chance(0.01)) AddLine(text, "");
      }
      text += kCtrlZ;
      WriteBytes(path, text);
      WriteBytes(PristineOf(path), text);
    }
    std::string record(548, '\0');
    record.replace(0, 14, Field("Conference " + std::to_string(c), 14, ' '));
    record.replace(156, 29, Field(uploadPath, 29, ' '));
    const std::string listName = "CONF" + std::to_string(c) + ".LST";
    record.replace(482, 33, Field(board.dosPcb + "DIR\\" + listName, 33, ' '));
    conferenceData += record;
    WriteBytes(board.pcb / "DIR" / listName, dirList);
  }
  WriteBytes(board.pcb / "CNAMES.@@@", conferenceData);
}

void WriteBoardFiles(const Site& site, const Board& board) {
  WriteBytes(board.pcb / "PCBOARD.DAT", SystemFile(board.dosPcb, "DOWNLOAD.TXT"));
  // Differs from PCBOARD.DAT only in naming the empty log. The start-up run thus goes through the
  // same configuration and directories as the counting run, and subtracting it leaves the time of
  // the download-log phase.
  WriteBytes(board.pcb / "PCBEMPTY.DAT", SystemFile(board.dosPcb, "EMPTY.TXT"));
  WriteBytes(board.pcb / "EMPTY.TXT", "");
  const std::string caller = Field("12-21-92 (22:10) MARY JONES (Birmingham, AL) logged off", 62, ' ');
  WriteBytes(board.pcb / "CALLER", caller + std::string(kCrLf) + kCtrlZ);
  WriteBytes(board.pcb / "FULL.CFG", ConfigFile(site, board.dosPcb, "PCBOARD.DAT", "FULL", true));
  WriteBytes(board.pcb / "COUNT.CFG", ConfigFile(site, board.dosPcb, "PCBOARD.DAT", "COUNT", false));
  WriteBytes(board.pcb / "START.CFG", ConfigFile(site, board.dosPcb, "PCBEMPTY.DAT", "START", false));

  // The lists for io_floor have one path per line after a letter: L for the log, D for a download
  // directory, F for a DIR file. They hold host paths, not the DOS paths merix is given. The full
  // list is the counting list plus the DIR files.
  std::string counting = "L " + board.log.string() + "\n";
  for (const fs::path& dir : site.downloadDirs) counting += "D " + dir.string() + "\n";
  std::string full = counting;
  for (const fs::path& dir : board.dirFiles) full += "F " + dir.string() + "\n";
  WriteBytes(board.floorCountList, counting);
  WriteBytes(board.floorFullList, full);
}

void Generate(Site& site) {
  const Scale& scale = site.scale;
  // Gives every scale its own data. The value of std::hash is up to the standard library, so
  // boards made with different libraries need not be identical; within one run all programs read
  // the same files.
  Rng rng(kSeed ^ std::hash<std::string>{}(scale.name));
  const long neverLogged = scale.diskFiles / 20;
  // Names 0..logNames-1 are drawn by the log; the rest never appear in it.
  const std::vector<std::string> names =
      MakeNames(rng, static_cast<std::size_t>(scale.logNames + neverLogged));

  // Which names are on disk: most of the drawn ones, and the never drawn.
  std::vector<std::uint32_t> drawn(static_cast<std::size_t>(scale.logNames));
  std::iota(drawn.begin(), drawn.end(), 0u);
  rng.Shuffle(drawn);
  // The order is shuffled first, so popularity has no bearing on whether a name is on disk. For
  // "large", 190,000 of 286,000 drawn names go on disk and 96,000 stay offline.
  std::vector<std::uint32_t> onDisk(drawn.begin(), drawn.begin() + (scale.diskFiles - neverLogged));
  std::vector<std::uint32_t> offline(drawn.begin() + (scale.diskFiles - neverLogged), drawn.end());
  for (long i = scale.logNames; i < scale.logNames + neverLogged; ++i) onDisk.push_back(static_cast<std::uint32_t>(i));
  for (const fs::path& dir : site.downloadDirs) fs::create_directories(dir);
  // Deals the files out over the directories in turn, so their sizes differ by one at most. A name
  // is used for one file only.
  for (std::size_t i = 0; i < onDisk.size(); ++i)
    MakeDiskFile(site.downloadDirs[i % site.downloadDirs.size()] / names[onDisk[i]], rng);

  // The order of first appearance of the ranks; board "random" gives the
  // p-th rank to appear a name at random, board "sorted" the p-th name in
  // ascending order, so its names first appear sorted.
  const LogPlan plan = PlanLog(scale, rng);
  std::vector<std::uint32_t> firstOrder;
  {
    std::vector<bool> seen(static_cast<std::size_t>(scale.logNames), false);
    for (std::uint32_t r : plan.rank) {
      if (!seen[r]) firstOrder.push_back(r);
      seen[r] = true;
    }
    // Ranks the log never drew go at the end. This makes firstOrder hold every rank once;
    // otherwise their places in nameOf would keep the value 0.
    for (std::uint32_t r = 0; r < static_cast<std::uint32_t>(scale.logNames); ++r)
      if (!seen[r]) firstOrder.push_back(r);
  }
  std::vector<std::uint32_t> byName(static_cast<std::size_t>(scale.logNames));
  std::iota(byName.begin(), byName.end(), 0u);
  std::vector<std::uint32_t> shuffled = byName;
  rng.Shuffle(shuffled);
  // Sorts positions, not the names themselves, because positions identify names elsewhere. The
  // comparison is by byte value.
  std::sort(byName.begin(), byName.end(), [&](std::uint32_t a, std::uint32_t b) { return names[a] < names[b]; });

  // The listed names: nearly every file on disk (a few twice), files gone
  // from the disk, and a few files on disk listed nowhere, so the DIR phase
  // walks every DIR file.
  std::vector<std::string> listed;
  for (std::uint32_t n : onDisk) {
    if (rng.Chance(0.02)) continue;
    listed.push_back(names[n]);
    if (rng.Chance(0.03)) listed.push_back(names[n]);
  }
  // Shuffled before the cut so that what is dropped is random, and again after the padding so that
  // gone files are spread among the DIR files.
  rng.Shuffle(listed);
  // Keeps at least 15 % of the entries for files gone from the disk. This bites at "large", where
  // roughly 201,900 names are cut to 170,000; "small" has about 1,400 against a limit of 1,700 and
  // is padded further.
  listed.resize(std::min(listed.size(), static_cast<std::size_t>(scale.entries * 85 / 100)));
  // Starts over from the first offline name if more entries are wanted than there are such names.
  // The list must not be empty, since its size is the divisor.
  for (std::size_t i = 0; static_cast<long>(listed.size()) < scale.entries; ++i)
    listed.push_back(names[offline[i % offline.size()]]);
  rng.Shuffle(listed);

  for (std::size_t b = 0; b < kOrders.size(); ++b) {
    const Board& board = site.boards[b];
    std::vector<std::uint32_t> nameOf(static_cast<std::size_t>(scale.logNames));
    const std::vector<std::uint32_t>& target = board.order == "sorted" ? byName : shuffled;
    // The p-th rank to appear gets the p-th name of the target order. If rank 4 appears first and
    // rank 0 second, the sorted board calls them by its first and second names in ascending order.
    // Both targets hold the same names, so the boards share one set of download directories.
    for (std::size_t p = 0; p < firstOrder.size(); ++p) nameOf[firstOrder[p]] = target[p];
    WriteLog(board.log, plan, names, nameOf, scale);
    WriteListings(site, board, listed);
    WriteBoardFiles(site, board);
  }
}

void Prepare(Site& site, const fs::path& root) {
  site.root = root;
  LayOut(site);
  // Written last, after Generate has returned. A generation that was interrupted leaves no stamp,
  // and the next run starts again.
  const fs::path ready = root / "READY";
  std::string stamp;
  {
    std::ifstream in(ready);
    std::getline(in, stamp);
  }
  // A missing file leaves stamp empty and so counts as a mismatch too.
  if (stamp != kGeneratorVersion) {
    std::printf("Generating the %s board...\n", site.scale.name.c_str());
    std::fflush(stdout);
    std::error_code ec;
    // Removes the scale's whole folder, under --data as well, so nothing else should be kept
    // there.
    fs::remove_all(root, ec);
    fs::create_directories(root);
    Generate(site);
    WriteBytes(ready, std::string(kGeneratorVersion) + "\n");
    ::malloc_trim(0);  // hand the generator's memory back before the first fork
  }
  site.logBytes = fs::file_size(site.boards[0].log);
  site.dirBytes = 0;
  for (const fs::path& path : site.boards[0].dirFiles) site.dirBytes += fs::file_size(path);
}

// ---------------------------------------------------------------------------
// Running and timing

struct Run {
  // Wall time from just before the fork until the child has been waited for.
  double seconds = 0;
  long maxRssKb = 0;
};

// Searches PATH in this process because execve does not. An empty entry in PATH stands for the
// current directory, as in a shell.
std::string FindProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = dirs.find(':');
    const std::string dir(dirs.substr(0, colon));
    const std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    dirs.remove_prefix(colon + 1);
  }
  throw std::runtime_error("cannot find " + name + " on PATH");
}

struct Command {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // NAME=value, added to or replacing this process's
  std::string out = "/dev/null";
  bool terminal = false;  // on a pseudo-terminal of 80 x 25 instead
  int cpus = 0;           // > 0: held to the first that many of this process's CPUs
};

// The CPUs this process may run on.
int OwnCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

// In the child: holds it to the first `count` of the CPUs it may run on.
bool HoldToCpus(int count) {
  cpu_set_t own, held;
  CPU_ZERO(&own);
  CPU_ZERO(&held);
  if (::sched_getaffinity(0, sizeof own, &own) != 0) return false;
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (!CPU_ISSET(cpu, &own)) continue;
    CPU_SET(cpu, &held);
    ++taken;
  }
  return ::sched_setaffinity(0, sizeof held, &held) == 0;
}

// The machine's load average over the last minute.
double LoadNow() {
  std::ifstream in("/proc/loadavg");
  double load = std::nan("");
  in >> load;
  return load;
}

// Runs the command and returns its wall time and max RSS; stops the
// benchmark when it does not exit with code 0. fork, not posix_spawn: the
// child's max RSS must not include this process's peak.
Run Spawn(const Command& command, const std::string& label) {
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    bool replaced = false;
    for (const std::string& extra : command.env)
      if (entry.substr(0, entry.find('=') + 1) == extra.substr(0, extra.find('=') + 1)) replaced = true;
    if (!replaced) envStore.emplace_back(entry);
  }
  envStore.insert(envStore.end(), command.env.begin(), command.env.end());
  std::vector<char*> envp;
  for (std::string& entry : envStore) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = command.argv;
  std::vector<char*> argp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);
  const std::string program = FindProgram(command.argv[0]);

  int master = -1;
  std::string slaveName;
  if (command.terminal) {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
      throw std::runtime_error(label + ": no pseudo-terminal");
    slaveName = ::ptsname(master);
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    ::ioctl(master, TIOCSWINSZ, &size);
  }

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(label + ": cannot fork: " + std::strerror(errno));
  if (pid == 0) {
    if (command.cpus > 0 && !HoldToCpus(command.cpus)) ::_exit(126);
    if (command.terminal) {
      ::setsid();
      const int slave = ::open(slaveName.c_str(), O_RDWR);
      if (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0) ::_exit(126);
      ::dup2(slave, 0);
      ::dup2(slave, 1);
      ::close(slave);
      ::close(master);
    } else {
      const int in = ::open("/dev/null", O_RDONLY);
      const int out = ::open(command.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(126);
      ::close(in);
      ::close(out);
    }
    ::execve(program.c_str(), argp.data(), envp.data());
    ::_exit(127);
  }
  if (command.terminal) {
    // The terminal side reads everything the run draws, as a terminal would,
    // until the run's side is closed.
    char buffer[1 << 16];
    for (;;) {
      const ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      break;  // EIO: the run has closed the terminal
    }
    ::close(master);
  }
  int status = 0;
  struct rusage usage {};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error(label + ": wait failed");
  }
  const auto stop = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    const std::string how = WIFEXITED(status) ? "exit code " + std::to_string(WEXITSTATUS(status))
                                              : "signal " + std::to_string(WTERMSIG(status));
    throw std::runtime_error(label + " ended with " + how);
  }
  return {std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss};
}

// The CPUs of the counting run held to several (against it on one).
constexpr int kManyCpus = 8;

// The figure of a run not made on a board.
const double kNotRun = std::nan("");

// Takes a copy because it sorts. An even number of values gives the mean of the middle two: 1, 2,
// 3 and 10 give 2.5. No values give 0.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// What one board's repetitions measured: times and RSS by run name.
struct Samples {
  std::map<std::string, std::vector<double>> seconds;
  std::map<std::string, std::vector<double>> rssKb;
  void Add(const std::string& name, const Run& run) {
    seconds[name].push_back(run.seconds);
    rssKb[name].push_back(static_cast<double>(run.maxRssKb));
  }
  bool Has(const std::string& name) const { return seconds.count(name) != 0; }
  double Time(const std::string& name) const { return Has(name) ? Median(seconds.at(name)) : kNotRun; }
  double Rss(const std::string& name) const { return Has(name) ? Median(rssKb.at(name)) : kNotRun; }
  // The median over the repetitions of f(repetition).
  template <typename F>
  double PerRep(F f) const {
    std::vector<double> values;
    for (std::size_t i = 0; i < seconds.at("merix count").size(); ++i) values.push_back(f(i));
    return Median(values);
  }
  double At(const std::string& name, std::size_t i) const { return seconds.at(name)[i]; }
  std::vector<double> load;  // the load average after each repetition
};

class Bench {
 public:
  // Keeps references, so the options and the site must outlive the Bench.
  Bench(const Options& options, const Site& site) : options_(options), site_(site) {}

  Run Merix(const Board& board, const std::string& config, bool terminal, const std::string& out = "/dev/null",
            int cpus = 0) {
    Command c;
    c.argv = {options_.merix, board.dosPcb + config, "/NEW"};
    // The run lock goes beside the boards, not into the machine's /run/lock.
    const fs::path lockDir = site_.root / "lock";
    fs::create_directories(lockDir);
    c.env = {"MERIX_DRIVE_C=" + site_.drive.string(), "MERIX_LOCK_DIR=" + lockDir.string(),
             "TERM=xterm-256color"};
    c.out = out;
    c.terminal = terminal;
    c.cpus = cpus;
    return Spawn(c, "merix " + config + (terminal ? " on a terminal" : "") +
                        (cpus > 0 ? " on " + std::to_string(cpus) + " CPUs" : ""));
  }
  Run Floor(const fs::path& list) { return Spawn({{options_.floor, list.string()}}, "io_floor"); }
  Run Wc(const Board& board) { return Spawn({{"wc", "-l", board.log.string()}}, "wc -l"); }
  Run Awk(const Board& board) {
    const std::string script =
        "awk -F, 'substr($1,2,1)==\"D\" {c[$5]++} END {for (n in c) print n \",\" c[n]}' '" +
        board.log.string() + "' | sort";
    return Spawn({{"sh", "-c", script}}, "awk + sort");
  }

  // One repetition on one board.
  void Repeat(const Board& board, Samples& s) {
    s.Add("wc -l", Wc(board));
    s.Add("awk + sort", Awk(board));
    s.Add("floor count", Floor(board.floorCountList));
    s.Add("merix count", Merix(board, "COUNT.CFG", false));
    s.Add("merix start", Merix(board, "START.CFG", false));
    s.Add("floor full", Floor(board.floorFullList));
    RestoreListings(board);
    s.Add("merix full", Merix(board, "FULL.CFG", false));
    // The counting run held to 1 CPU and to 8 (when the machine gives 8).
    if (OwnCpus() >= kManyCpus) {
      s.Add("merix count 1 cpu", Merix(board, "COUNT.CFG", false, "/dev/null", 1));
      s.Add("merix count many cpus", Merix(board, "COUNT.CFG", false, "/dev/null", kManyCpus));
    }
    s.load.push_back(LoadNow());
    // The terminal run carries a 2-second pause: once per repetition, on
    // the random board.
    if (board.order == "random") {
      RestoreListings(board);
      s.Add("merix full pty", Merix(board, "FULL.CFG", true));
    }
  }

  // Brings the files into the page cache and the DIR files to their
  // annotated state; checks that the runs do what the timing assumes.
  void WarmUp(const Board& board) {
    const fs::path out = site_.root / "warm-up.txt";
    // Must come before the timed runs: it is the run that first rewrites freshly generated DIR
    // files, and later ones find them already annotated. Its output goes to a file for the checks
    // below, and its time is dropped.
    Merix(board, "FULL.CFG", false, out.string());
    Merix(board, "COUNT.CFG", false);
    Merix(board, "START.CFG", false);
    if (board.order == "random") Merix(board, "FULL.CFG", true);
    Floor(board.floorFullList);
    Wc(board);
    std::ifstream in(out, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A missing text gives a warning and the benchmark goes on, so the figures that follow have to
    // be read with it in mind.
    if (text.find("Processing ") == std::string::npos)
      std::printf("WARNING: the %s full run showed no \"Processing \" line: did it read the log?\n",
                  board.order.c_str());
    if (text.find("Dir File Processing") == std::string::npos)
      std::printf("WARNING: the %s full run showed no DIR phase\n", board.order.c_str());
  }

 private:
  const Options& options_;
  const Site& site_;
};

// ---------------------------------------------------------------------------
// Report

std::string Fixed(double value, int decimals) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  return buffer;
}

// "-" for a run not made on that board. A difference of two runs can come
// out below zero when both are tiny and the machine is busy: shown as such.
std::string Seconds(double s) {
  // Three decimals below 10 seconds and two from there on: 1.5 is shown as "1.500 s" and 12.5 as
  // "12.50 s".
  return std::isnan(s) ? "-" : std::fabs(s) < 10 ? Fixed(s, 3) + " s" : Fixed(s, 2) + " s";
}
std::string MiB(double kb) { return std::isnan(kb) ? "-" : Fixed(kb / 1024, 1) + " MiB"; }
std::string Ratio(double r) { return std::isnan(r) ? "-" : Fixed(r, 2); }

struct Figures {  // one board's medians
  double count, start, full, pty, floorCount, floorFull, wc, awk;
  double countOverFloor, fullOverFloor, awkOverCount, logPhaseOverWc, ptyOverLine, manyOverOneCpu;
  double loadLow, loadHigh;
  double rssCount, rssFull, rssPty;
};

Figures Summarise(const Samples& s) {
  Figures f{};
  f.count = s.Time("merix count");
  f.start = s.Time("merix start");
  f.full = s.Time("merix full");
  f.pty = s.Time("merix full pty");
  f.floorCount = s.Time("floor count");
  f.floorFull = s.Time("floor full");
  f.wc = s.Time("wc -l");
  f.awk = s.Time("awk + sort");
  f.countOverFloor = s.PerRep([&](std::size_t i) { return s.At("merix count", i) / s.At("floor count", i); });
  f.fullOverFloor = s.PerRep([&](std::size_t i) { return s.At("merix full", i) / s.At("floor full", i); });
  f.awkOverCount = s.PerRep([&](std::size_t i) { return s.At("awk + sort", i) / s.At("merix count", i); });
  f.logPhaseOverWc = s.PerRep(
      [&](std::size_t i) { return (s.At("merix count", i) - s.At("merix start", i)) / s.At("wc -l", i); });
  f.ptyOverLine = !s.Has("merix full pty") ? kNotRun : s.PerRep([&](std::size_t i) {
    return (s.At("merix full pty", i) - kSummaryPauseSeconds) / s.At("merix full", i);
  });
  f.manyOverOneCpu = !s.Has("merix count 1 cpu") ? kNotRun : s.PerRep([&](std::size_t i) {
    return s.At("merix count many cpus", i) / s.At("merix count 1 cpu", i);
  });
  f.loadLow = s.load.empty() ? kNotRun : *std::min_element(s.load.begin(), s.load.end());
  f.loadHigh = s.load.empty() ? kNotRun : *std::max_element(s.load.begin(), s.load.end());
  f.rssCount = s.Rss("merix count");
  f.rssFull = s.Rss("merix full");
  f.rssPty = s.Rss("merix full pty");
  return f;
}

void Line(const std::string& what, const std::string& random, const std::string& sorted) {
  std::printf("  %-44s %14s %14s\n", what.c_str(), random.c_str(), sorted.c_str());
}

struct ScaleResult {
  Scale scale;
  std::array<Figures, 2> f;
  double sortedOverRandomCount;
  double sortedOverRandomFull;
};

void PrintScale(const Site& site, const std::array<Samples, 2>& samples, ScaleResult& result, long reps) {
  const Scale& sc = site.scale;
  for (int b = 0; b < 2; ++b) result.f[b] = Summarise(samples[b]);
  const Samples& r = samples[0];
  const Samples& s = samples[1];
  result.sortedOverRandomCount = r.PerRep([&](std::size_t i) { return s.At("merix count", i) / r.At("merix count", i); });
  result.sortedOverRandomFull = r.PerRep([&](std::size_t i) { return s.At("merix full", i) / r.At("merix full", i); });
  const Figures& a = result.f[0];
  const Figures& z = result.f[1];

  std::printf("\nScale %s: %s log lines (%s bytes) drawn from %s names; %s files on disk in %ld directories;\n"
              "  %zu DIR files with %s entries (%s bytes) in %ld conferences; %ld repetitions\n",
              sc.name.c_str(), Grouped(sc.lines).c_str(), Grouped(static_cast<long long>(site.logBytes)).c_str(),
              Grouped(sc.logNames).c_str(), Grouped(sc.diskFiles).c_str(), sc.downloadDirs,
              site.boards[0].dirFiles.size(), Grouped(sc.entries).c_str(),
              Grouped(static_cast<long long>(site.dirBytes)).c_str(), sc.conferences, reps);
  Line("first appearance of names:", "random", "sorted");
  Line("counting run (merix /NEW, no conference)", Seconds(a.count), Seconds(z.count));
  Line("  its floor (read log, list + stat dirs)", Seconds(a.floorCount), Seconds(z.floorCount));
  Line("  ratio to floor", Fixed(a.countOverFloor, 2), Fixed(z.countOverFloor, 2));
  Line("full run (merix /NEW, every conference)", Seconds(a.full), Seconds(z.full));
  Line("  its floor (+ rewrite every DIR file)", Seconds(a.floorFull), Seconds(z.floorFull));
  Line("  ratio to floor", Fixed(a.fullOverFloor, 2), Fixed(z.fullOverFloor, 2));
  auto lessPause = [](double t) { return t - kSummaryPauseSeconds; };
  Line("full run on a terminal, less the 2 s pause", Seconds(lessPause(a.pty)), Seconds(lessPause(z.pty)));
  Line("  ratio to line mode", Ratio(a.ptyOverLine), Ratio(z.ptyOverLine));
  Line("awk + sort on the log", Seconds(a.awk), Seconds(z.awk));
  Line("  ratio to the counting run", Fixed(a.awkOverCount, 2), Fixed(z.awkOverCount, 2));
  Line("download-log phase (counting less start-up)", Seconds(a.count - a.start), Seconds(z.count - z.start));
  Line("  wc -l on the log", Seconds(a.wc), Seconds(z.wc));
  Line("  ratio to wc -l", Fixed(a.logPhaseOverWc, 2), Fixed(z.logPhaseOverWc, 2));
  Line("counting run on " + std::to_string(kManyCpus) + " CPUs / on 1 CPU", Ratio(a.manyOverOneCpu),
       Ratio(z.manyOverOneCpu));
  Line("start-up run (empty log)", Seconds(a.start), Seconds(z.start));
  Line("peak RSS: counting run", MiB(a.rssCount), MiB(z.rssCount));
  Line("peak RSS: full run", MiB(a.rssFull), MiB(z.rssFull));
  Line("peak RSS: full run on a terminal", MiB(a.rssPty), MiB(z.rssPty));
  Line("sorted over random: counting run", "", Fixed(result.sortedOverRandomCount, 2));
  Line("sorted over random: full run", "", Fixed(result.sortedOverRandomFull, 2));
  Line("load average (1 min) over the repetitions", Ratio(a.loadLow) + " - " + Ratio(a.loadHigh),
       Ratio(z.loadLow) + " - " + Ratio(z.loadHigh));
  std::fflush(stdout);
}

void PrintGrowth(const ScaleResult& from, const ScaleResult& to) {
  std::printf("\nGrowth from %s to %s (times: %s over %s, median figures; log lines x%s)\n", from.scale.name.c_str(),
              to.scale.name.c_str(), to.scale.name.c_str(), from.scale.name.c_str(),
              Fixed(static_cast<double>(to.scale.lines) / static_cast<double>(from.scale.lines), 0).c_str());
  Line("", "random", "sorted");
  auto row = [&](const std::string& what, auto get, int decimals) {
    // Divides the larger scale's figure by the smaller's, per board. For a ratio to the floor,
    // going from 2.0 to 3.0 gives 1.5: merix grew half as much again as the plain reading and
    // writing did.
    Line(what, Fixed(get(to.f[0]) / get(from.f[0]), decimals), Fixed(get(to.f[1]) / get(from.f[1]), decimals));
  };
  row("counting run time", [](const Figures& f) { return f.count; }, 1);
  row("  its floor's time", [](const Figures& f) { return f.floorCount; }, 1);
  row("  ratio to floor (1.0: grows as the floor)", [](const Figures& f) { return f.countOverFloor; }, 2);
  row("full run time", [](const Figures& f) { return f.full; }, 1);
  row("  its floor's time", [](const Figures& f) { return f.floorFull; }, 1);
  row("  ratio to floor (1.0: grows as the floor)", [](const Figures& f) { return f.fullOverFloor; }, 2);
  row("peak RSS of the full run", [](const Figures& f) { return f.rssFull; }, 2);
}

std::string MachineText() {
  utsname u{};
  ::uname(&u);
  std::string cpu = "unknown CPU";
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line)) {
    if (line.starts_with("model name")) {
      // The line reads "model name", a tab, a colon, a space and the name, so the name starts two
      // characters after the colon. Where /proc/cpuinfo has no such line, the default text stays.
      cpu = line.substr(line.find(':') + 2);
      break;
    }
  }
  return std::string(u.sysname) + " " + u.release + ", " + cpu + ", " +
         std::to_string(::sysconf(_SC_NPROCESSORS_ONLN)) + " cores";
}

int Main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  const std::time_t now = std::time(nullptr);
  char when[32];
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  std::printf("MERIX benchmark, %s; %s\n", when, MachineText().c_str());
  std::printf("Warm page cache; merix in line mode has standard input and output on /dev/null;\n"
              "a ratio is the median over the repetitions of the ratio of two runs of the same repetition.\n");
  std::fflush(stdout);

  fs::path base;
  bool removeBase = false;
  if (options.data.empty()) {
    // mkdtemp replaces the six X in place, so the string itself is the folder's name afterwards.
    std::string pattern = (fs::temp_directory_path() / "merix-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temp directory");
    base = pattern;
    removeBase = true;
  } else {
    // Made absolute because the paths below it go into list files and to other programs.
    base = fs::absolute(options.data);
    fs::create_directories(base);
  }
  // The destructor also runs when an exception leaves Main, so a failed run does not leave its
  // temporary boards behind. The error_code form of remove_all reports failure without throwing,
  // which a destructor must not do. A folder given with --data is kept.
  struct Cleanup {
    fs::path root;
    bool remove;
    ~Cleanup() {
      std::error_code ec;
      if (remove) fs::remove_all(root, ec);
    }
  } cleanup{base, removeBase};

  std::vector<ScaleResult> results;
  for (const Scale& scale : options.scales) {
    Site site;
    site.scale = scale;
    Prepare(site, base / scale.name);
    Bench bench(options, site);
    for (const Board& board : site.boards) bench.WarmUp(board);
    const long reps = options.reps > 0 ? options.reps : scale.reps;
    std::array<Samples, 2> samples;
    for (long rep = 1; rep <= reps; ++rep) {
      // Progress goes to standard error and ends in a carriage return, so it overwrites itself and
      // stays out of a redirected report. The blanks printed after the loop wipe it.
      std::fprintf(stderr, "%s: repetition %ld of %ld...\r", scale.name.c_str(), rep, reps);
      // The boards take turns going first.
      for (int k = 0; k < 2; ++k) {
        // Repetition 1 starts with board 1 (sorted) and repetition 2 with board 0 (random), so
        // neither gains from its place in the order. The samples are filed by board, not by turn.
        const int b = static_cast<int>((rep + k) % 2);
        bench.Repeat(site.boards[static_cast<std::size_t>(b)], samples[static_cast<std::size_t>(b)]);
      }
    }
    std::fprintf(stderr, "%40s\r", "");
    ScaleResult result;
    result.scale = scale;
    PrintScale(site, samples, result, reps);
    results.push_back(result);
    if (options.data.empty()) {
      std::error_code ec;
      fs::remove_all(site.root, ec);  // room on the disk for the next scale
    }
  }
  // Compares neighbours in the order the scales were asked for; a single scale prints no growth.
  for (std::size_t i = 1; i < results.size(); ++i) PrintGrowth(results[i - 1], results[i]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& error) {
    // The leading line break moves the message off the progress line, which has none of its own.
    std::fprintf(stderr, "\nbench_merix: %s\n", error.what());
    return 1;
  }
}
