// bench_merix: builds a large BBS tree in a fresh temp directory and times
// merix on it against plain tools that touch the same bytes.
//
//   bench_merix MERIX_BINARY [--lines N] [--files N] [--entries N]
//               [--dirs N] [--reps N] [--keep]
//
// Measured, each a median over the repetitions:
//   download-log phase = (run with /NEW) - (second run of the same day, which
//                        skips the log), against `wc -l` on the log;
//   DIR phase          = the second run, against `cp` of every DIR file into
//                        a scratch directory (and the same less a start-up
//                        run that reads an empty log and stops);
//   peak memory        = max RSS of the run with /NEW on a log of N lines and
//                        on one of 4N lines naming the same files.
// Every merix run has standard input and standard output on /dev/null (the
// plain-log mode). Nothing is asserted: the program reports what it saw.

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kSeed = 0x4D45524958ULL;
constexpr int kDownloadDirs = 10;
constexpr int kDirsPerConference = 100;  // 99 from the DIR list plus the upload listing
constexpr std::string_view kCrLf = "\r\n";
constexpr char kCtrlZ = '\x1a';

struct Options {
  std::string merix;
  long lines = 1'000'000;
  long files = 20'000;
  long entries = 100'000;
  long dirs = 200;
  long reps = 5;
  bool keep = false;
};

[[noreturn]] void Usage(const std::string& problem) {
  std::fprintf(stderr,
               "bench_merix: %s\n"
               "usage: bench_merix MERIX_BINARY [--lines N] [--files N] [--entries N]"
               " [--dirs N] [--reps N] [--keep]\n",
               problem.c_str());
  std::exit(2);
}

Options ParseOptions(int argc, char** argv) {
  Options options;
  auto number = [&](int& i, long minimum) {
    if (i + 1 >= argc) Usage(std::string(argv[i]) + " needs a number");
    const std::string text = argv[++i];
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value < minimum)
      Usage(std::string(argv[i - 1]) + " needs a whole number of at least " + std::to_string(minimum));
    return value;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--lines") options.lines = number(i, 1);
    else if (arg == "--files") options.files = number(i, 1);
    else if (arg == "--entries") options.entries = number(i, 1);
    else if (arg == "--dirs") options.dirs = number(i, 1);
    else if (arg == "--reps") options.reps = number(i, 1);
    else if (arg == "--keep") options.keep = true;
    else if (arg.starts_with("--")) Usage("unknown option " + std::string(arg));
    else if (options.merix.empty()) options.merix = std::string(arg);
    else Usage("one merix binary only");
  }
  if (options.merix.empty()) Usage("the merix binary is missing");
  std::error_code ec;
  const fs::path binary = fs::absolute(options.merix, ec);
  if (ec || ::access(binary.c_str(), X_OK) != 0) Usage(options.merix + " is not an executable file");
  options.merix = binary.string();
  return options;
}

// ---------------------------------------------------------------------------
// Deterministic data

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {  // splitmix64
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A whole number from lo to hi, both included.
  long Range(long lo, long hi) {
    return lo + static_cast<long>(Next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
  bool Chance(double p) { return Unit() < p; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[static_cast<std::size_t>(Range(0, static_cast<long>(items.size()) - 1))];
  }
  template <typename T>
  void Shuffle(std::vector<T>& items) {
    for (std::size_t i = items.size(); i > 1; --i)
      std::swap(items[i - 1], items[static_cast<std::size_t>(Next() % i)]);
  }

 private:
  std::uint64_t state_;
};

const std::vector<std::string> kExtensions = {"ZIP", "ZIP", "ZIP", "ZIP", "ZIP", "ZIP", "ARJ", "LZH",
                                              "EXE", "ARC", "TXT", "GIF", "PAK", "ZOO"};
const std::vector<std::string> kWords = {
    "archiver", "utility",  "shareware", "version", "DOS",     "Windows", "3.1",     "game",
    "graphics", "VGA",      "EGA/CGA",   "mouse",   "driver",  "demo",    "update",  "for",
    "with",     "and",      "the",       "of",      "fast",    "new",     "viewer",  "editor",
    "BBS",      "door",     "PCBoard",   "modem",   "terminal","Zmodem",  "protocol","text",
    "file",     "manager",  "menu",      "system",  "disk",    "cache",   "memory",  "EMS",
    "XMS",      "386",      "286",       "requires","hard",    "drive",   "printer", "LaserJet",
    "fonts",    "database", "spreadsheet","calendar","clock",  "music",   "sound",   "Blaster",
    "adventure","arcade",   "chess",     "cards",   "puzzle",  "tutorial","source",  "code",
    "Pascal",   "C",        "assembler", "library", "routines","TSR",     "virus",   "scanner",
    "news",     "issue",    "ASCII",     "list",    "Caf\x82",  "M\x81nchen","Se\xA4or", "r\x82sum\x82"};
const std::vector<std::string> kFirstNames = {"JOHN", "MARY",  "BOB",   "SUE",   "TOM",    "ANN",
                                              "JIM",  "LINDA", "DAVID", "KAREN", "MIKE",   "LISA",
                                              "PAUL", "NANCY", "MARK",  "BETTY", "STEVEN", "SANDRA"};
const std::vector<std::string> kLastNames = {"SMITH",  "JONES",  "BROWN",  "WHITE",   "GREEN",  "TAYLOR",
                                             "MILLER", "DAVIS",  "WILSON", "MOORE",   "CLARK",  "LEWIS",
                                             "WALKER", "HALL",   "ALLEN",  "YOUNG",   "KING",   "WRIGHT",
                                             "SCOTT",  "TORRES", "NGUYEN", "HILL",    "ADAMS",  "BAKER"};

// Unique 8.3 names in capitals, as a DOS directory holds them.
class NameMaker {
 public:
  explicit NameMaker(Rng& rng) : rng_(rng) {}
  std::string Make() {
    static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    static constexpr std::string_view kOthers = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    for (;;) {
      std::string name(1, kLetters[static_cast<std::size_t>(rng_.Range(0, 25))]);
      const long length = rng_.Range(3, 8);
      while (static_cast<long>(name.size()) < length)
        name += kOthers[static_cast<std::size_t>(rng_.Range(0, static_cast<long>(kOthers.size()) - 1))];
      if (!rng_.Chance(0.04)) name += "." + rng_.Pick(kExtensions);
      if (used_.insert(name).second) return name;
    }
  }

 private:
  Rng& rng_;
  std::unordered_set<std::string> used_;
};

std::string Words(Rng& rng, std::size_t minLength, std::size_t maxLength) {
  const auto target = static_cast<std::size_t>(rng.Range(static_cast<long>(minLength), static_cast<long>(maxLength)));
  std::string text;
  while (text.size() < target) {
    const std::string& word = rng.Pick(kWords);
    if (text.size() + word.size() + 1 > maxLength) break;
    if (!text.empty()) text += ' ';
    text += word;
  }
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

std::string Two(long value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02ld", value % 100);
  return buffer;
}

std::string Grouped(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), ",");
  return value < 0 ? "-" + digits : digits;
}

// ---------------------------------------------------------------------------
// Writing the tree

void WriteBytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot create " + path.string());
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !ok) throw std::runtime_error("cannot write " + path.string());
}

void AddLine(std::string& out, std::string_view line) {
  out += line;
  out += kCrLf;
}

std::string Field(std::string_view text, std::size_t width, char pad) {
  std::string field(text.substr(0, std::min(text.size(), width)));
  field.resize(width, pad);
  return field;
}

// Sets a file's last-write time to noon of the given day.
void SetFileDay(const fs::path& path, int year, int month, int day) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = 12;
  when.tm_isdst = -1;
  const std::time_t stamp = std::mktime(&when);
  const struct timeval times[2] = {{stamp, 0}, {stamp, 0}};
  if (::utimes(path.c_str(), times) != 0) throw std::runtime_error("cannot date " + path.string());
}

struct Tree {
  fs::path root;      // the temp directory
  fs::path drive;     // drive C: of the BBS
  fs::path scratch;   // target of the copy reference
  fs::path log;       // download log of N lines
  fs::path bigLog;    // the same log four times over
  std::vector<fs::path> dirFiles;
  std::uintmax_t logBytes = 0;
  std::uintmax_t bigLogBytes = 0;
  std::uintmax_t dirBytes = 0;
  long conferences = 0;
  long expectedAnnotated = 0;  // entries naming a file on disk with at least one download
  long downloadedFiles = 0;    // distinct files on disk with at least one download
};

std::string SystemFile(const std::string& downloadLog) {
  std::string out;
  for (int n = 1; n <= 100; ++n) {
    char setting[16];
    std::snprintf(setting, sizeof setting, "SETTING%03d", n);
    std::string line = setting;
    if (n == 30) line = R"(C:\PCB\MAIN\CALLER)";
    if (n == 31) line = R"(C:\PCB\MAIN\CNAMES)";
    if (n == 46) line = downloadLog;
    if (n == 94) line = "The Benchmark Board";
    AddLine(out, line);
  }
  return out;
}

std::string ConfigFile(const std::string& systemFile, const std::string& workDatabase,
                       const std::string& bulletin, long conferences) {
  std::string out;
  AddLine(out, "; MERIX configuration of the benchmark board");
  AddLine(out, R"(PCB )" + systemFile);
  AddLine(out, "CALLERLOG");
  for (int d = 1; d <= kDownloadDirs; ++d) AddLine(out, R"(DLFILE C:\FILES\D)" + Two(d));
  std::string confs = "CONFS";
  for (long c = 0; c < conferences; ++c) confs += " " + std::to_string(c);
  AddLine(out, confs);
  AddLine(out, "OUTFILE " + workDatabase);
  AddLine(out, "BLT " + bulletin);
  AddLine(out, "MIN_DOWNLOAD 5");
  AddLine(out, "MIN_DLCOUNT 1");
  AddLine(out, "BAKS NO");
  AddLine(out, "PIPE 32");
  return out;
}

std::string DirLine(Rng& rng, const std::string& name) {
  char head[64];
  std::snprintf(head, sizeof head, "%-12s%9ld  %s-%s-%s  ", name.c_str(), rng.Range(900, 2'400'000),
                Two(rng.Range(1, 12)).c_str(), Two(rng.Range(1, 28)).c_str(), Two(rng.Range(88, 92)).c_str());
  return head + Words(rng, 12, 44);
}

Tree BuildTree(const Options& options, const fs::path& root) {
  Tree tree;
  tree.root = root;
  tree.drive = tree.root / "C";
  tree.scratch = tree.root / "scratch";
  fs::create_directories(tree.scratch);
  const fs::path pcb = tree.drive / "PCB";

  Rng rng(kSeed);
  NameMaker names(rng);

  // Files on disk, spread over the download directories.
  std::vector<std::string> disk;
  disk.reserve(static_cast<std::size_t>(options.files));
  for (long i = 0; i < options.files; ++i) {
    disk.push_back(names.Make());
    const fs::path path = tree.drive / "FILES" / ("D" + Two(i % kDownloadDirs + 1)) / disk.back();
    WriteBytes(path, "MERIX benchmark file " + disk.back() + "\r\n");
    SetFileDay(path, static_cast<int>(rng.Range(1990, 1992)), static_cast<int>(rng.Range(1, 12)),
               static_cast<int>(rng.Range(1, 28)));
  }
  // Popularity order: downloads fall off from the first of these to the last;
  // one file in twenty is never downloaded.
  std::vector<std::string> popular = disk;
  rng.Shuffle(popular);
  const std::size_t neverDownloaded = popular.size() / 20;
  const std::vector<std::string> notDownloaded(popular.end() - static_cast<long>(neverDownloaded), popular.end());
  popular.resize(popular.size() - neverDownloaded);
  if (popular.empty()) popular.push_back(disk.front());

  // Files listed but no longer on disk; the log names some of them too.
  std::vector<std::string> offline;
  const long offlineCount = std::max(options.entries - options.files, options.entries / 10 + 1);
  offline.reserve(static_cast<std::size_t>(offlineCount));
  for (long i = 0; i < offlineCount; ++i) offline.push_back(names.Make());

  // The download log: chronological over 1992, mostly downloads of files on
  // disk (a few very popular), some of files gone, uploads mixed in.
  std::unordered_set<std::string> downloaded;
  std::vector<std::string> users;
  for (int i = 0; i < 300; ++i) users.push_back(rng.Pick(kFirstNames) + " " + rng.Pick(kLastNames));
  const std::vector<std::string> protocols = {"Z,0,2400", "Z,0,9600", "Z,0,14400", "X,0,2400",
                                              "Y,0,1200", "G,0,9600", "Z,1,2400"};
  std::string log;
  log.reserve(static_cast<std::size_t>(options.lines) * 64);
  for (long i = 0; i < options.lines; ++i) {
    const long dayOfYear = i * 365 / options.lines;  // 0..364
    static constexpr std::array<int, 12> kMonthDays = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    long month = 0;
    long day = dayOfYear;
    while (day >= kMonthDays[static_cast<std::size_t>(month)]) day -= kMonthDays[static_cast<std::size_t>(month++)];
    const bool upload = rng.Chance(0.03);
    std::string file;
    if (upload) {
      const std::vector<std::string>& pool = notDownloaded.empty() || rng.Chance(0.5) ? popular : notDownloaded;
      file = rng.Pick(pool);
    } else if (rng.Chance(0.08)) {
      file = rng.Pick(offline);
    } else {
      const double u = rng.Unit();
      file = popular[static_cast<std::size_t>(u * u * static_cast<double>(popular.size()))];
      downloaded.insert(file);
    }
    log += upload ? "(U)," : "(D),";
    log += rng.Pick(users);
    log += "," + Two(month + 1) + "-" + Two(day + 1) + "-1992," + Two(rng.Range(0, 23)) + ":" +
           Two(rng.Range(0, 59)) + "," + file + "," + rng.Pick(protocols);
    log += kCrLf;
  }
  tree.downloadedFiles = static_cast<long>(downloaded.size());
  tree.log = pcb / "MAIN" / "DOWNLOAD.TXT";
  WriteBytes(tree.log, log + kCtrlZ);
  tree.bigLog = pcb / "MAIN" / "DOWNLD4.TXT";
  {
    std::string big;
    big.reserve(log.size() * 4 + 1);
    for (int copy = 0; copy < 4; ++copy) big += log;
    big += kCtrlZ;
    WriteBytes(tree.bigLog, big);
  }
  log.clear();
  log.shrink_to_fit();
  WriteBytes(pcb / "MAIN" / "EMPTY.TXT", "");
  tree.logBytes = fs::file_size(tree.log);
  tree.bigLogBytes = fs::file_size(tree.bigLog);

  // What the DIR files list: nearly every file on disk once, some twice, a
  // few not at all (so the run never stops early), and the files gone.
  std::vector<std::string> listed;
  for (const std::string& name : disk) {
    if (rng.Chance(0.02)) continue;
    listed.push_back(name);
    if (rng.Chance(0.03)) listed.push_back(name);
  }
  listed.insert(listed.end(), offline.begin(), offline.end());
  rng.Shuffle(listed);
  listed.resize(static_cast<std::size_t>(std::min<long>(options.entries, static_cast<long>(listed.size()))));
  while (static_cast<long>(listed.size()) < options.entries) listed.push_back(names.Make());

  // DIR files, conferences of at most 100 listings each (the last of each is
  // its upload listing), the listed names spread evenly over them.
  tree.conferences = std::min(options.dirs, std::max<long>(2, (options.dirs + kDirsPerConference - 1) / kDirsPerConference));
  std::string conferenceData;
  conferenceData += static_cast<char>(548 & 0xFF);
  conferenceData += static_cast<char>(548 >> 8);
  std::size_t next = 0;
  for (long c = 0; c < tree.conferences; ++c) {
    const long first = c * options.dirs / tree.conferences;
    const long last = (c + 1) * options.dirs / tree.conferences;  // one past
    std::string dirList;
    std::string uploadPath;
    for (long d = first; d < last; ++d) {
      char base[16];
      std::snprintf(base, sizeof base, "DIR%03ld", d + 1);
      const std::string dosPath = std::string(R"(C:\PCB\DIR\)") + base;
      const fs::path path = pcb / "DIR" / base;
      const std::string title = "Conference " + std::to_string(c) + " area " + std::to_string(d - first + 1);
      if (d + 1 < last) dirList += Field(dosPath, 30, ' ') + std::string(30, '\0') + Field(title, 35, ' ') + '\0';
      else uploadPath = dosPath;

      std::string text;
      const bool boxRule = rng.Chance(0.5);
      AddLine(text, Field("=====[ Dir " + std::to_string(d + 1) + " " + title + " ]", 78, boxRule ? '\xC4' : '='));
      AddLine(text, "NAME             SIZE    DATE    DESCRIPTION");
      AddLine(text, "");
      const std::size_t count = static_cast<std::size_t>((d + 1) * options.entries / options.dirs -
                                                         d * options.entries / options.dirs);
      for (std::size_t e = 0; e < count && next < listed.size(); ++e, ++next) {
        const std::string& name = listed[next];
        AddLine(text, DirLine(rng, name));
        const double shape = rng.Unit();
        const int continuation = shape < 0.70 ? 0 : shape < 0.88 ? 1 : shape < 0.96 ? 2 : 3;
        for (int k = 0; k < continuation; ++k) AddLine(text, std::string(31, ' ') + "| " + Words(rng, 10, 44));
        const bool counted = downloaded.count(name) != 0;
        if (counted) ++tree.expectedAnnotated;
        // A listing annotated by an earlier run carries old count lines.
        if (counted && rng.Chance(0.25))
          AddLine(text, std::string(31, ' ') + "| Downloaded -> " + std::to_string(rng.Range(1, 400)) + " Time(s)");
        if (rng.Chance(0.01)) AddLine(text, "");
      }
      text += kCtrlZ;
      WriteBytes(path, text);
      tree.dirFiles.push_back(path);
      tree.dirBytes += text.size();
    }
    std::string record(548, '\0');
    record.replace(0, 14, Field("Conference " + std::to_string(c), 14, ' '));
    record.replace(156, 29, Field(uploadPath, 29, ' '));
    char listName[40];
    std::snprintf(listName, sizeof listName, R"(C:\PCB\DIR\CONF%ld.LST)", c);
    record.replace(482, 33, Field(listName, 33, ' '));
    conferenceData += record;
    char listFile[16];
    std::snprintf(listFile, sizeof listFile, "CONF%ld.LST", c);
    WriteBytes(pcb / "DIR" / listFile, dirList);
  }
  WriteBytes(pcb / "MAIN" / "CNAMES.@@@", conferenceData);

  WriteBytes(pcb / "PCBOARD.DAT", SystemFile(R"(C:\PCB\MAIN\DOWNLOAD.TXT)"));
  WriteBytes(pcb / "PCBOARD4.DAT", SystemFile(R"(C:\PCB\MAIN\DOWNLD4.TXT)"));
  WriteBytes(pcb / "PCBOARD0.DAT", SystemFile(R"(C:\PCB\MAIN\EMPTY.TXT)"));
  std::string caller = Field("12-21-92 (22:10) MARY JONES (Birmingham, AL) logged off", 62, ' ');
  WriteBytes(pcb / "MAIN" / "CALLER", caller + std::string(kCrLf) + kCtrlZ);
  fs::create_directories(pcb / "GEN");
  WriteBytes(pcb / "MERIX.CFG", ConfigFile(R"(C:\PCB\PCBOARD.DAT)", R"(C:\PCB\MERIX.DAT)",
                                           R"(C:\PCB\GEN\HOTFILES)", tree.conferences));
  WriteBytes(pcb / "MERIX4.CFG", ConfigFile(R"(C:\PCB\PCBOARD4.DAT)", R"(C:\PCB\MERIX4.DAT)",
                                            R"(C:\PCB\GEN\HOTFILE4)", tree.conferences));
  WriteBytes(pcb / "MERIX0.CFG", ConfigFile(R"(C:\PCB\PCBOARD0.DAT)", R"(C:\PCB\MERIX0.DAT)",
                                            R"(C:\PCB\GEN\HOTFILE0)", tree.conferences));
  return tree;
}

// ---------------------------------------------------------------------------
// Running and timing

struct Run {
  double seconds = 0;
  long maxRssKb = 0;
};

// The path of a program: as given when it holds a slash, else found on PATH.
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

// Runs argv with standard input from /dev/null and standard output into
// outPath; stops the benchmark when it does not exit with code 0.
Run Spawn(const std::vector<std::string>& argv, const std::string& outPath, const std::vector<std::string>& extraEnv,
          const std::string& label) {
  std::vector<std::string> envStore;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry = *e;
    bool replaced = false;
    for (const std::string& extra : extraEnv)
      if (entry.substr(0, entry.find('=') + 1) == extra.substr(0, extra.find('=') + 1)) replaced = true;
    if (!replaced) envStore.emplace_back(entry);
  }
  envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
  std::vector<char*> envp;
  for (std::string& entry : envStore) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  const std::string program = FindProgram(argv[0]);

  // fork, not posix_spawn: a child that shares this process's memory until
  // exec would report this process's peak as its own max RSS. After fork the
  // floor is this process's resident size at that moment, which stays small
  // (see the start-up floor printed with the memory table).
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(label + ": cannot fork: " + std::strerror(errno));
  if (pid == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0) ::_exit(126);
    ::close(in);
    ::close(out);
    ::execve(program.c_str(), argp.data(), envp.data());
    ::_exit(127);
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

class Bench {
 public:
  Bench(const Options& options, const Tree& tree) : options_(options), tree_(tree) {}

  Run Merix(const std::string& config, bool recreate, const std::string& label,
            const std::string& out = "/dev/null") {
    std::vector<std::string> argv = {options_.merix, R"(C:\PCB\)" + config};
    if (recreate) argv.emplace_back("/NEW");
    return Spawn(argv, out, {"MERIX_DRIVE_C=" + tree_.drive.string()}, label);
  }
  Run CountLines(const fs::path& log) { return Spawn({"wc", "-l", log.string()}, "/dev/null", {}, "wc -l"); }
  Run CopyDirFiles() {
    for (const fs::path& copy : fs::directory_iterator(tree_.scratch)) fs::remove(copy);
    std::vector<std::string> argv = {"cp"};
    for (const fs::path& path : tree_.dirFiles) argv.push_back(path.string());
    argv.push_back(tree_.scratch.string() + "/");
    return Spawn(argv, "/dev/null", {}, "cp");
  }

 private:
  const Options& options_;
  const Tree& tree_;
};

bool HasLineStarting(const fs::path& path, std::string_view prefix) {
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(prefix)) return true;
  return false;
}

long CountAnnotations(const Tree& tree) {
  long count = 0;
  for (const fs::path& path : tree.dirFiles) {
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line))
      if (line.find("| Downloaded -> ") != std::string::npos) ++count;
  }
  return count;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Seconds(double s) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.3f s", s);
  return buffer;
}

std::string Megabytes(double kb) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f MiB", kb / 1024);
  return buffer;
}

std::string Ratio(double a, double b) {
  if (b <= 0) return "-";
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.1f", a / b);
  return buffer;
}

void Row(const std::string& what, const std::string& merix, const std::string& reference,
         const std::string& referenceTime, const std::string& ratio) {
  std::printf("%-42s %11s   %-6s %11s   %7s\n", what.c_str(), merix.c_str(), reference.c_str(),
              referenceTime.c_str(), ratio.c_str());
}

int Main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  std::printf("Generating the BBS tree (%s files, %s log lines, %s entries in %s DIR files)...\n",
              Grouped(options.files).c_str(), Grouped(options.lines).c_str(), Grouped(options.entries).c_str(),
              Grouped(options.dirs).c_str());
  std::fflush(stdout);
  std::string pattern = (fs::temp_directory_path() / "merix-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temp directory");
  struct Cleanup {
    fs::path root;
    bool keep;
    ~Cleanup() {
      if (keep) {
        std::printf("Tree kept in %s (drive C: is %s/C)\n", root.c_str(), root.c_str());
      } else {
        std::error_code ec;
        fs::remove_all(root, ec);
      }
    }
  } cleanup{pattern, options.keep};
  const Tree tree = BuildTree(options, cleanup.root);
  ::malloc_trim(0);  // hand the generator's memory back before the first fork

  Bench bench(options, tree);
  const std::string bigLines = Grouped(options.lines * 4);
  const std::string lines = Grouped(options.lines);

  // Warm-up: brings the listings to their annotated state and the files into
  // the page cache, and checks that the runs do what the timing assumes.
  const fs::path newOut = tree.root / "run-new.txt";
  const fs::path dirOut = tree.root / "run-dir.txt";
  bench.Merix("MERIX.CFG", true, "merix /NEW (warm-up)", newOut.string());
  bench.Merix("MERIX.CFG", false, "merix second run (warm-up)", dirOut.string());
  const bool newReadLog = HasLineStarting(newOut, "Processing ");
  const bool secondReadLog = HasLineStarting(dirOut, "Processing ");
  const long records = static_cast<long>(fs::file_size(tree.drive / "PCB" / "MERIX.DAT") / 43);
  const long annotated = CountAnnotations(tree);
  bench.Merix("MERIX0.CFG", true, "merix start-up run (warm-up)");
  bench.Merix("MERIX4.CFG", true, "merix /NEW on the long log (warm-up)");

  std::printf("\nTree: %s files on disk in %d download directories; download log %s lines (%s bytes),\n"
              "      long log %s lines (%s bytes); %zu DIR files with %s entries (%s bytes) in %ld conferences\n",
              Grouped(options.files).c_str(), kDownloadDirs, lines.c_str(),
              Grouped(static_cast<long long>(tree.logBytes)).c_str(), bigLines.c_str(),
              Grouped(static_cast<long long>(tree.bigLogBytes)).c_str(), tree.dirFiles.size(),
              Grouped(options.entries).c_str(), Grouped(static_cast<long long>(tree.dirBytes)).c_str(),
              tree.conferences);
  std::printf("Work database: %s records (%s files on disk were downloaded); "
              "annotation lines in the DIR files: %s (expected %s)\n",
              Grouped(records).c_str(), Grouped(tree.downloadedFiles).c_str(), Grouped(annotated).c_str(),
              Grouped(tree.expectedAnnotated).c_str());
  if (!newReadLog) std::printf("WARNING: the run with /NEW showed no \"Processing \" line: did it read the log?\n");
  if (secondReadLog)
    std::printf("WARNING: the second run of the day read the download log: the phase split below is void\n");
  std::fflush(stdout);

  std::vector<double> wc1, wc4, copy, whole1, whole4, second, startup, log1, log4, dirNet;
  std::vector<double> rss1, rss4, rssSecond, rssStartup, rssFloor;
  for (long rep = 1; rep <= options.reps; ++rep) {
    std::printf("repetition %ld of %ld...\r", rep, options.reps);
    std::fflush(stdout);
    wc1.push_back(bench.CountLines(tree.log).seconds);
    const Run n1 = bench.Merix("MERIX.CFG", true, "merix /NEW");
    const Run d = bench.Merix("MERIX.CFG", false, "merix second run");
    copy.push_back(bench.CopyDirFiles().seconds);
    const Run s = bench.Merix("MERIX0.CFG", true, "merix start-up run");
    wc4.push_back(bench.CountLines(tree.bigLog).seconds);
    const Run n4 = bench.Merix("MERIX4.CFG", true, "merix /NEW on the long log");
    whole1.push_back(n1.seconds);
    whole4.push_back(n4.seconds);
    second.push_back(d.seconds);
    startup.push_back(s.seconds);
    log1.push_back(n1.seconds - d.seconds);
    log4.push_back(n4.seconds - d.seconds);
    dirNet.push_back(d.seconds - s.seconds);
    rss1.push_back(static_cast<double>(n1.maxRssKb));
    rss4.push_back(static_cast<double>(n4.maxRssKb));
    rssSecond.push_back(static_cast<double>(d.maxRssKb));
    rssStartup.push_back(static_cast<double>(s.maxRssKb));
    rssFloor.push_back(static_cast<double>(Spawn({"true"}, "/dev/null", {}, "true").maxRssKb));
  }

  std::printf("\nWall-clock medians of %ld repetitions (page cache warm; merix output to /dev/null)\n\n",
              options.reps);
  Row("measurement", "merix", "ref.", "ref. time", "ratio");
  Row("download-log phase, " + lines + " lines", Seconds(Median(log1)), "wc -l", Seconds(Median(wc1)),
      Ratio(Median(log1), Median(wc1)));
  Row("download-log phase, " + bigLines + " lines", Seconds(Median(log4)), "wc -l", Seconds(Median(wc4)),
      Ratio(Median(log4), Median(wc4)));
  Row("DIR phase: second run of the day", Seconds(Median(second)), "cp", Seconds(Median(copy)),
      Ratio(Median(second), Median(copy)));
  Row("DIR phase: second run less start-up", Seconds(Median(dirNet)), "cp", Seconds(Median(copy)),
      Ratio(Median(dirNet), Median(copy)));
  Row("start-up run (config, scan, empty log)", Seconds(Median(startup)), "", "", "");
  Row("whole run with /NEW, " + lines + " lines", Seconds(Median(whole1)), "", "", "");
  Row("whole run with /NEW, " + bigLines + " lines", Seconds(Median(whole4)), "", "", "");

  std::printf("\nPeak memory of the merix process (max RSS, median)\n\n");
  std::printf("%-42s %11s\n", ("run with /NEW, " + lines + " lines").c_str(), Megabytes(Median(rss1)).c_str());
  std::printf("%-42s %11s   ratio %.2f\n", ("run with /NEW, " + bigLines + " lines").c_str(),
              Megabytes(Median(rss4)).c_str(), Median(rss1) > 0 ? Median(rss4) / Median(rss1) : 0.0);
  std::printf("%-42s %11s\n", "second run of the day (DIR phase only)", Megabytes(Median(rssSecond)).c_str());
  std::printf("%-42s %11s\n", "start-up run", Megabytes(Median(rssStartup)).c_str());
  std::printf("%-42s %11s\n", "floor: `true` started the same way", Megabytes(Median(rssFloor)).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "\nbench_merix: %s\n", error.what());
    return 1;
  }
}
