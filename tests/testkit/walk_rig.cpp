/*
 * Runs the built binary on copies of the sample board and judges what each run leaves on disk. The
 * setup helpers copy, configure and grow a board; RunBoardOn then forks, runs the binary under a
 * faked clock and gathers its output, its end and its peak memory. Trees read before a run, after
 * a complete one and after an interrupted one meet in CheckGenerations, which answers with a fault
 * text or "". ForEachInParallel expects that same convention of its jobs, so a whole walk can be
 * spread over threads. A run that cannot be set up throws std::runtime_error instead.
 */
#include "testkit/walk_rig.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <thread>

#include "testkit/fakes.h"
#include "testkit/reap_child.h"

namespace merix::testing {

namespace fs = std::filesystem;

namespace {
// From Debian's faketime package.
constexpr const char* kFakeTime = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";
}  // namespace

Tree ReadTree(const fs::path& root) {
  Tree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) {
      tree[fs::relative(entry.path(), root).string()] = ReadFileBytes(entry.path());
    }
  }
  return tree;
}

namespace {

// Rewrites the configuration file through edit; its date stays.
void EditConfig(const fs::path& board, const std::function<void(std::string&)>& edit) {
  // The date is read before the rewrite and put back last, since writing the file stamps it anew.
  const fs::path cfg = board / "PCB" / "MERIX.CFG";
  const auto stamp = fs::last_write_time(cfg);
  std::string text = ReadFileBytes(cfg);
  edit(text);
  WriteFileBytes(cfg, text);
  fs::last_write_time(cfg, stamp);
}

}  // namespace

void CopySampleBoard(const fs::path& board, const std::string& baks) {
  CopySample(board);
  // The copy is stamped now; the configuration keeps that date.
  SetConfigLine(board, "BAKS", "BAKS " + baks);
}

void SetConfigLine(const fs::path& board, const std::string& key, const std::string& line) {
  EditConfig(board, [&](std::string& text) {
    // The key must follow a line feed and be followed by a blank, so "BAKS" does not match a
    // longer keyword, and the file's very first line is not looked at.
    const std::size_t at = text.find("\n" + key + " ");
    if (at == std::string::npos) {
      text += line + "\r\n";
    } else {
      // The cut runs from the line's start up to its line feed, which stays, so only the carriage
      // return is supplied again. In "A 1\r\nBAKS 2\r\nC" the line feed is at 4 and the next at
      // 12: the 7 characters "BAKS 2\r" go.
      text.replace(at + 1, text.find('\n', at + 1) - at - 1, line + "\r");
    }
  });
}

void AddConfigLines(const fs::path& board, const std::vector<std::string>& lines) {
  EditConfig(board, [&](std::string& text) { text += CrLf(lines); });
}

std::string DownloadLine(int i, const std::string& file) {
  // For i = 57 this gives CALLER 7 (57 % 50) and 12-04-1992 (1 + 57 % 9 = 4). The day stays within
  // 1 to 9, which is why the "0" before it can be fixed.
  return "(D),CALLER " + std::to_string(i % 50) + ",12-0" + std::to_string(1 + i % 9) +
         "-1992,10:00," + file + ",Z,0,2400";
}

void AddMainListings(const fs::path& board, int count, EndMark dir2EndMark,
                     const std::function<std::vector<std::string>(int)>& entries) {
  const fs::path dirs = board / "PCB" / "DIR";
  std::string head = ReadFileBytes(dirs / "DIR2");
  // With kKept a mark at the end of DIR2 stays in front of the added entries, so it then stands in
  // the middle of each new listing.
  if (dir2EndMark == EndMark::kDropped && !head.empty() && head.back() == '\x1A') head.pop_back();
  std::string list = ReadFileBytes(dirs / "DIR.LST");
  // Records are 96 bytes with no separator, so the second one starts at offset 96.
  const std::string record = list.substr(96, 96);  // the record of DIR2
  for (int d = 3; d < 3 + count; ++d) {
    const std::string name = "DIR" + std::to_string(d);
    std::string copy = record;
    // The name field is overwritten with exactly five characters so that the record keeps its
    // length: "DIR3" becomes "DIR3 ", "DIR12" fits as it is. DIR100 would be cut to "DIR10", so
    // count must not go above 97.
    copy.replace(11, 5, (name + "    ").substr(0, 5));
    list += copy;
    WriteFileBytes(dirs / name, head + CrLf(entries(d)));
  }
  WriteFileBytes(dirs / "DIR.LST", list);
}

CompleteRun RunSampleBoardOnce(const std::string& baks, int hangSeconds) {
  TempDir dir;
  const fs::path board = dir.path() / "bbs";
  CopySampleBoard(board, baks);
  CompleteRun complete;
  complete.run = RunBoard(board, {}, {}, {}, hangSeconds);
  // The tree holds the bytes themselves, so the result can be used without the temp directory.
  complete.files = ReadTree(board);
  return complete;
}

namespace {

// The pseudo-terminal of a run on a terminal: 80 x 25, its other side the
// run's standard output and error.
struct RunTerminal {
  int master = -1;
  int slave = -1;
};

RunTerminal OpenRunTerminal() {
  RunTerminal t;
  // O_NOCTTY keeps the terminal from becoming the test process's controlling one, and O_CLOEXEC
  // keeps it out of programs that other threads start. The other side can be opened only after
  // grantpt and unlockpt.
  t.master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.master < 0 || ::grantpt(t.master) != 0 || ::unlockpt(t.master) != 0) {
    throw std::runtime_error("pseudo-terminal");
  }
  t.slave = ::open(::ptsname(t.master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (t.slave < 0) throw std::runtime_error("pseudo-terminal");
  // The size is set before the fork, so the run finds 80 x 25 from its first look.
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  ::ioctl(t.slave, TIOCSWINSZ, &size);
  return t;
}

BoardRun RunBoardOn(const fs::path& board, const OpsSettings& ops,
                    const std::vector<std::string>& extraArgs,
                    const std::map<std::string, std::string>& env, int hangSeconds,
                    bool onATerminal) {
  // Laid out as pipe2 fills it: the parent reads out[0] and the run writes to out[1]. The
  // terminal's two sides take the same places, so the rest of the function serves both cases.
  int out[2];
  if (onATerminal) {
    const RunTerminal t = OpenRunTerminal();
    out[0] = t.master;
    out[1] = t.slave;
  } else if (::pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe");
  }
  std::vector<std::string> args = {MERIX_BINARY, "C:\\PCB\\MERIX.CFG"};
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());
  // The settings below overwrite entries of the same name in env: a caller cannot change the
  // drive, TERM, the preload list or the clock this way.
  std::map<std::string, std::string> vars = env;
  vars["MERIX_DRIVE_C"] = board.string();
  vars["TERM"] = onATerminal ? "xterm" : "dumb";
  // Every run starts at the same moment (the bulletin shows the time), and
  // its clock runs twenty times as fast, so the pause after a reported DOS
  // error costs 150 ms.
  if (!fs::exists(kFakeTime)) throw std::runtime_error(std::string("missing ") + kFakeTime);
  vars["LD_PRELOAD"] = kFakeTime;
  vars["FAKETIME"] = "@1993-05-17 14:30:00 x20";
  {
    // The sanitizer runtime would insist on coming first.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already in the test's environment are kept, and the added one comes after them,
    // separated by a colon.
    vars["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
  }
  if (!ops.empty()) {
    // The file-operation library is named before faketime, so its versions of functions are found
    // first.
    vars["LD_PRELOAD"] = std::string(MERIX_FILE_OPS_PRELOAD) + ":" + kFakeTime;
    vars["MERIX_OPS_ROOT"] = board.string();
    for (const auto& [key, value] : ops) vars["MERIX_OPS_" + key] = value;
  }
  // Everything is prepared before the fork: the child only calls what is
  // safe after a fork in a threaded process.
  std::vector<std::string> envText;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string item = *e;
    std::string name = item.substr(0, item.find('='));
    // Inherited variables that vars also sets are left out, so each of those names reaches the run
    // once, with the value from vars.
    if (vars.count(name) == 0) envText.push_back(item);
  }
  for (const auto& [key, value] : vars) envText.push_back(key + "=" + value);
  // Both arrays point into the strings of args and envText, so neither vector may change from here
  // until the fork.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    // The copies dup2 makes on 0, 1 and 2 lack the close-on-exec flag and so survive the execve.
    // The alarm survives it too and counts real seconds, not faked ones; a hangSeconds of 0 sets
    // no limit. If the execve fails, the run shows exit code 127.
    int in = ::open("/dev/null", O_RDONLY);
    ::dup2(in, 0);
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    // Nothing else of the test process goes with the run: another thread's
    // board file open at the fork would look like a node holding it.
    ::close_range(3, ~0U, 0);
    ::alarm(static_cast<unsigned>(hangSeconds));
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  BoardRun run;
  // The output is read to its end before the child is reaped: a run that fills the pipe would
  // otherwise wait for a reader while the parent waits for it. The parent's copy of out[1] had to
  // be closed first, or the end would not come.
  char buffer[4096];
  ssize_t n;
  // A terminal's reads end in EIO once the run has closed its side.
  while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) run.output.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  status = ReapChild(pid, &usage);
  run.peakKiB = usage.ru_maxrss;
  // Just one of the two applies: a run ended by a signal keeps exitCode -1, one that exited keeps
  // signal 0.
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

}  // namespace

BoardRun RunBoard(const fs::path& board, const OpsSettings& ops,
                  const std::vector<std::string>& extraArgs,
                  const std::map<std::string, std::string>& env, int hangSeconds) {
  return RunBoardOn(board, ops, extraArgs, env, hangSeconds, false);
}

BoardRun RunBoardOnATerminal(const fs::path& board, const std::map<std::string, std::string>& env,
                             int hangSeconds) {
  return RunBoardOn(board, {}, {}, env, hangSeconds, true);
}

std::vector<std::string> TraceOps(const fs::path& board, const OpsSettings& ops) {
  // The trace lies beside the board, not in it, so it is no part of the board's tree. This needs a
  // board path without a slash at its end.
  const fs::path trace = board.string() + ".trace";
  OpsSettings settings = ops;
  settings["TRACE"] = trace.string();
  BoardRun run = RunBoard(board, settings);
  if (run.Killed() || run.exitCode != 0) {
    throw std::runtime_error("the traced run failed: " + run.output);
  }
  std::vector<std::string> lines;
  std::string text = ReadFileBytes(trace);
  fs::remove(trace);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> ForEachInParallel(int count, const std::function<std::string(int)>& job) {
  std::vector<std::string> results(static_cast<std::size_t>(count));
  std::atomic<int> next{0};
  // hardware_concurrency may return 0 when the number is unknown; at least four threads start in
  // any case.
  unsigned workers = std::max(4u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (unsigned w = 0; w < workers; ++w) {
    threads.emplace_back([&] {
      // The atomic counter hands each index to one thread only, and each job writes its own
      // element, so results needs no lock.
      for (int i = next++; i < count; i = next++) {
        try {
          results[static_cast<std::size_t>(i)] = job(i);
        } catch (const std::exception& e) {
          // An exception that left the thread function would end the whole test process, so it
          // becomes the fault text of its job.
          results[static_cast<std::size_t>(i)] = std::string("exception: ") + e.what();
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<std::string> faults;
  for (auto& r : results) {
    // Dropping the empty texts loses the job numbers, so a job should name itself in its text.
    if (!r.empty()) faults.push_back(std::move(r));
  }
  return faults;
}

namespace {

using Maybe = std::optional<std::string>;

// A missing file gives nullopt and an empty file gives "", and the two compare as different.
// CheckGenerations relies on this to treat absence as a state of its own.
Maybe Find(const Tree& tree, const std::string& path) {
  auto it = tree.find(path);
  if (it == tree.end()) return std::nullopt;
  return it->second;
}

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

std::string Describe(const Maybe& value) {
  return value ? std::to_string(value->size()) + " bytes" : std::string("missing");
}

// Growth of the caller log that is not a multiple of this many bytes counts as a partial line.
constexpr std::size_t kCallerLogLine = 64;

}  // namespace

std::string CheckGenerations(const Tree& before, const Tree& complete, const Tree& now,
                             bool settled) {
  // The union of all three trees, so that a file that vanished or one that should not be there is
  // checked as well.
  std::vector<std::string> paths;
  for (const Tree* tree : {&before, &complete, &now}) {
    for (const auto& [path, bytes] : *tree) paths.push_back(path);
  }
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());

  std::string faults;
  for (const std::string& path : paths) {
    Maybe was = Find(before, path);
    Maybe done = Find(complete, path);
    Maybe is = Find(now, path);
    if (EndsWith(path, "MAIN/CALLER")) {
      // Lines are appended in place of the end-of-file mark (after it when
      // the mark could not be read).
      const std::string whole = was.value_or("");
      std::string kept = whole;
      if (!kept.empty() && kept.back() == '\x1A') kept.pop_back();
      // Take a log of 129 bytes, 128 and the mark. Sizes of 128 or 192 fit growth from kept, 193
      // fits growth from whole, and 160 is a partial line. The subtraction cannot wrap, as the
      // compare before it fails when the log is shorter than start.
      auto grewByLines = [&](const std::string& start) {
        return is && is->compare(0, start.size(), start) == 0 &&
               (is->size() - start.size()) % kCallerLogLine == 0;
      };
      if (!is || is->compare(0, kept.size(), kept) != 0) {
        faults += path + ": the caller log lost bytes; ";
      } else if (*is != whole && !grewByLines(kept) && !grewByLines(whole)) {
        faults += path + ": the caller log gained a partial line; ";
      }
      continue;
    }
    // Once settled, a temp file goes on to the last check and is a fault unless the complete run
    // has the same one.
    if (EndsWith(path, ".$$$") && !settled) continue;
    // A backup that is missing is not handled here; it goes to the last check, where absence must
    // match like any other state.
    if (EndsWith(path, ".BAK") && is) {
      // A complete earlier generation of its listing.
      const std::string listing = path.substr(0, path.size() - 4);
      Maybe listingWas = Find(before, listing);
      Maybe listingDone = Find(complete, listing);
      // The finished listing counts only when settled, as a later run may then have backed up a
      // listing that was already complete.
      bool earlier = *is == was || *is == listingWas || (settled && *is == listingDone);
      if (!earlier) faults += path + ": a backup that is no earlier generation (" + Describe(is) + "); ";
      continue;
    }
    // For a file the run creates, was is nullopt: before settling it may be missing or whole, but
    // half of it is a fault. Once settled, only the complete run's state passes.
    if (settled ? is != done : (is != was && is != done)) {
      faults += path + ": " + Describe(is) + ", before " + Describe(was) + ", complete run " +
                Describe(done) + "; ";
    }
  }
  return faults;
}

}  // namespace merix::testing
