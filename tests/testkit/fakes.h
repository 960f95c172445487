// Test fakes: a display that records what it was shown and feeds keys, a
// clock that is set by hand and never sleeps, a settable system, and temp
// directories that clean up after themselves.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/system.h"

namespace merix::testing {

class FakeDisplay : public platform::Display {
 public:
  bool interactive = false;
  std::deque<int> keys;             // what ReadKey gives, in order
  std::vector<std::string> log;     // LogLine text
  int presents = 0;
  int bells = 0;
  bool returnedToShell = false;

  bool frameDue = true;             // what FrameDue answers
  bool cursorShown = true;          // the cursor's visibility in the last frame

  bool Interactive() const override { return interactive; }
  bool FrameDue() override { return frameDue; }
  void Present(const std::uint8_t*, int, int, bool cursorVisible, bool) override {
    ++presents;
    cursorShown = cursorVisible;
  }
  void LogLine(std::string_view cp437) override { log.emplace_back(cp437); }
  void ReturnToShell() override { returnedToShell = true; }
  bool KeyWaiting() override { return !keys.empty(); }
  int ReadKey() override {
    if (keys.empty()) return 'Q';
    int k = keys.front();
    keys.pop_front();
    return k;
  }
  void Bell() override { ++bells; }
  // The whole log as one text, lines ended by "\n".
  std::string LogText() const;
  // The log lines that begin with prefix (e.g. the DOS error reports).
  std::vector<std::string> LinesStartingWith(std::string_view prefix) const {
    std::vector<std::string> lines;
    for (const auto& line : log) {
      if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
  }
};

class FakeClock : public platform::Clock {
 public:
  platform::DosDate date{1993, 5, 17};
  platform::DosTime time{14, 30, 0, 0};
  std::int64_t steadyMs = 0;
  std::int64_t sleptMs = 0;

  platform::DosDate Today() override { return date; }
  platform::DosTime TimeOfDay() override { return time; }
  std::int64_t SteadyMs() override { return steadyMs; }
  void SleepMs(int ms) override {
    sleptMs += ms;
    steadyMs += ms;
  }
};

// The directory of the run locks of every run a test starts, in this
// process or as a child (MERIX_LOCK_DIR is set to it in the test program's
// environment when it starts): the test program's own, never /run/lock.
std::string TestLockDirectory();

class FakeSystem : public platform::System {
 public:
  std::map<std::string, std::string> env;
  std::uint64_t freeMemory = 400000;
  unsigned processors = 1;
  // MERIX_LOCK_DIR, unless env sets it, is the test program's lock directory.
  std::optional<std::string> GetEnv(std::string_view name) override {
    auto it = env.find(std::string(name));
    if (it != env.end()) return it->second;
    if (name == "MERIX_LOCK_DIR") return TestLockDirectory();
    return std::nullopt;
  }
  std::uint64_t FreeMemoryBytes() override { return freeMemory; }
  unsigned ProcessorCount() override { return processors; }
};

// A fresh directory under the system temp directory, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Writes bytes to a file below the directory (parents created).
  std::filesystem::path Write(const std::string& relative, const std::string& bytes) const;
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// Whether text holds part.
inline bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The lines, each ended by CR LF.
std::string CrLf(const std::vector<std::string>& lines);

// The built-in annotation line of a count, its bar at the default column 32.
inline std::string CountNote(int n) {
  return std::string(31, ' ') + "| Downloaded -> " + std::to_string(n) + " Time(s)";
}
// A listing's continuation line: the text after a bar at column 32.
inline std::string MoreLine(const std::string& text) { return std::string(31, ' ') + "| " + text; }

// The sample board as it is shipped (sample/bbs) copied into the directory
// `to` (made when missing).
void CopySample(const std::filesystem::path& to);

std::string ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes);

// Dates a file at local noon of the day (its modification and access time).
void SetNoonDate(const std::filesystem::path& path, int year, int month, int day);

// The host's local time now, through strftime's format: what a run of the
// binary started now takes as today (tests never assume the day they run on).
std::string HostClockText(const char* format);

// Runs the built merix binary with arguments, the environment additions
// and standard input, in the working directory; captures stdout (not a
// terminal, so the plain log) and the exit status.
struct RunResult {
  int exitCode = -1;
  std::string output;
};
RunResult RunMerix(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {},
                   const std::string& input = "", const std::string& workDir = "");

}  // namespace merix::testing
