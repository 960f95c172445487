/*
 * Gives tests their surroundings: temporary directories, a copy of the sample board, byte-exact
 * file access and runs of the built binary. A static object creates the lock directory during
 * program start and publishes its path in the environment, from which forked runs inherit it.
 * RunMerix forks, feeds the child its input, gathers both outputs as one text and turns the wait
 * status into an exit code. The file helpers throw when a file cannot be opened, so a missing
 * fixture is not mistaken for an empty one.
 */
#include "testkit/fakes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testkit/reap_child.h"

namespace merix::testing {

std::string FakeDisplay::LogText() const {
  std::string all;
  for (const auto& line : log) {
    all += line;
    all += '\n';
  }
  return all;
}

namespace {

// Where every run that this test program starts keeps its run lock
// (MERIX_LOCK_DIR): a directory of the program's own in which any user may
// make a directory, as in /run/lock, so that runs as the test's users can
// take their locks too. Made when the program starts, so that every child
// inherits it, and removed at its end.
class TestLockPlace {
 public:
  TestLockPlace() : owner_(::getpid()) {
    path_ = std::filesystem::temp_directory_path() /
            ("merix-test-locks-" + std::to_string(owner_));
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);  // a stale one of a PID used before
    std::filesystem::create_directory(path_, ec);
    // The mode is set with chmod because the umask would trim the one given at creation. The
    // sticky bit lets every user add entries while keeping ordinary users from removing each
    // other's.
    if (ec || ::chmod(path_.c_str(), 01777) != 0) {
      throw std::runtime_error("cannot make the tests' lock directory " + path_.string());
    }
    ::setenv("MERIX_LOCK_DIR", path_.c_str(), 1);
  }
  ~TestLockPlace() {
    if (::getpid() != owner_) return;  // a forked child that did not exec
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  pid_t owner_;
  std::filesystem::path path_;
};

// The local static is built on the first call, so an earlier static initializer that asks for
// TestLockDirectory still gets a finished directory.
const TestLockPlace& TheLockPlace() {
  static const TestLockPlace place;
  return place;
}

// Binding this reference forces that first call during static initialization; without it
// MERIX_LOCK_DIR would not be set until something asked for the directory.
[[maybe_unused]] const TestLockPlace& g_lockPlaceAtStart = TheLockPlace();

}  // namespace

std::string TestLockDirectory() { return TheLockPlace().path().string(); }

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  auto base = std::filesystem::temp_directory_path();
  for (;;) {
    auto candidate = base / ("merix-test-" + std::to_string(::getpid()) + "-" +
                             std::to_string(counter++));
    std::error_code ec;
    // create_directory returns false when the name is already taken, for example by a directory
    // left from a process with the same PID, and the loop then tries the next number.
    if (std::filesystem::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back write permission so read-only fixtures can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::Write(const std::string& relative, const std::string& bytes) const {
  auto p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  WriteFileBytes(p, bytes);
  return p;
}

void CopySample(const std::filesystem::path& to) {
  std::filesystem::copy(std::filesystem::path(MERIX_SOURCE_DIR) / "sample" / "bbs", to,
                        std::filesystem::copy_options::recursive);
}

std::string CrLf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return out;
}

std::string TempDir::Read(const std::string& relative) const { return ReadFileBytes(path_ / relative); }

bool TempDir::Exists(const std::string& relative) const {
  return std::filesystem::exists(path_ / relative);
}

// The date is local and the month counts from 1: 1993, 5, 17 becomes tm_year 93, tm_mon 4, tm_mday
// 17. Access and modification time both get it.
void SetNoonDate(const std::filesystem::path& path, int year, int month, int day) {
  std::tm noon{};
  noon.tm_year = year - 1900;
  noon.tm_mon = month - 1;
  noon.tm_mday = day;
  noon.tm_hour = 12;
  // A negative value lets mktime work out whether daylight saving applies on that day.
  noon.tm_isdst = -1;
  const timeval times[2] = {{std::mktime(&noon), 0}, {std::mktime(&noon), 0}};
  if (::utimes(path.c_str(), times) != 0) throw std::runtime_error("utimes " + path.string());
}

std::string HostClockText(const char* format) {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char text[64];
  // strftime returns 0 when the text does not fit in the buffer, and the result is then an empty
  // string.
  std::size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

std::string ReadFileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

RunResult RunMerix(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env, const std::string& input,
                   const std::string& workDir) {
  int inPipe[2], outPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(inPipe[0], 0);
    dup2(outPipe[1], 1);
    // Both outputs share one pipe, so error text appears in result.output among the normal text,
    // in the order it was written.
    dup2(outPipe[1], 2);
    close(inPipe[0]);
    close(inPipe[1]);
    close(outPipe[0]);
    close(outPipe[1]);
    // Nothing else of the test process goes with the run (a file it has
    // open would look like a node holding it).
    close_range(3, ~0U, 0);
    // Code 126 tells a working directory that could not be entered from a failed execv, which
    // gives 127.
    if (!workDir.empty() && chdir(workDir.c_str()) != 0) _exit(126);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::vector<char*> argv;
    std::string binary = MERIX_BINARY;
    argv.push_back(binary.data());
    // execv wants writable char pointers, so argv points into these copies; they must not change
    // or go away before the call.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  close(inPipe[0]);
  // If the parent kept this write end open, the read loop below would never see the end of the
  // output.
  close(outPipe[1]);
  if (!input.empty()) {
    ssize_t ignored = write(inPipe[1], input.data(), input.size());
    (void)ignored;
  }
  close(inPipe[1]);
  RunResult result;
  char buf[4096];
  ssize_t n;
  while ((n = read(outPipe[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(outPipe[0]);
  int status = 0;
  status = ReapChild(pid);
  // A run ended by a signal reports 128 plus its number, so SIGKILL, 9, gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

}  // namespace merix::testing
