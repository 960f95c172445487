// The host display in child processes: the plain display on pipes, the
// terminal display on a pseudo-terminal the test reads like a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/host_display.h"
#include "testkit/fakes.h"

namespace merix::platform {
namespace {

using merix::testing::FakeClock;
using merix::testing::FakeSystem;

// Runs the host display in forked children and checks, from the parent, the exact bytes it sends
// and how the child ends. Each child gets pipes or a pseudo-terminal as its standard streams,
// builds the display through MakeHostDisplay and reports the first check that fails as its own
// exit code. The parent gathers output until the child is gone, and a test may pass a callback
// that watches this output and answers with keys or a resize. So the steps of both processes are
// ordered by what has been seen, not by sleeps.
struct ChildResult {
  int status = -1;  // exit code, or 128 + signal
  std::string output;
};

// Expects a status from waitpid of a child that has ended; a death by SIGINT (2) gives 130, out of
// reach of the small codes the tests return.
int StatusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

// Reads `fd` until the child ends (20 s at most); `drive` sees the output so far after
// every read and may write input to `inputFd`.
ChildResult Collect(pid_t pid, int fd, int inputFd,
                    const std::function<void(const std::string&, int)>& drive) {
  ChildResult result;
  bool ended = false;  // end of output: only the exit is left
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // The short timeout lets `drive` and the exit check run while the child is silent. After the
    // end of output the descriptor would be ready at once every time, so it is no longer polled.
    if (!ended && poll(&p, 1, 10) > 0) {
      char buffer[4096];
      ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) {
        result.output.append(buffer, static_cast<std::size_t>(n));
      } else {
        ended = true;
      }
    }
    if (drive) drive(result.output, inputFd);
    int raw = 0;
    // With the output ended, only the exit is left and the wait may block; before that it must
    // not, or a child waiting for a key from `drive` would never get it.
    if (waitpid(pid, &raw, ended ? 0 : WNOHANG) == pid) {
      result.status = StatusOf(raw);
      // What is still buffered.
      for (;;) {
        pollfd q{fd, POLLIN, 0};
        // The child may have written between the last read and its exit. On a pseudo-terminal
        // whose slave the parent holds open no end of output comes, so 20 ms of silence ends the
        // drain.
        if (poll(&q, 1, 20) <= 0) break;
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
      }
      return result;
    }
  }
  // The deadline has passed: the child is killed and reaped, and the status stays -1, which no
  // test expects.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return result;
}

// A screen of blanks with `text` at the top left.
std::array<std::uint8_t, kScreenBytes> ScreenWith(const std::string& text) {
  std::array<std::uint8_t, kScreenBytes> s{};
  for (std::size_t i = 0; i < s.size(); i += 2) {
    s[i] = ' ';
    s[i + 1] = 0x07;
  }
  // A cell is two bytes, the character first, so character i goes to byte i * 2 and the attribute
  // beside it stays. The bytes are CP437 codes, and `text` must fit the screen.
  for (std::size_t i = 0; i < text.size(); ++i) s[i * 2] = static_cast<std::uint8_t>(text[i]);
  return s;
}

// A short write counts as a failure, so true means the whole key sequence was sent.
bool Write(int fd, const std::string& bytes) {
  return write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// ---- Without a terminal ----------------------------------------------------

TEST(PlainDisplay, LogLinesAsUtf8KeysFromPipedInputNoEscapeSequences) {
  // Standard output is a pipe here, so even a capable TERM must give the plain display.
  for (const char* term : {"dumb", "xterm-256color"}) {
    int in[2], out[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(pipe(out), 0);
    ASSERT_TRUE(Write(in[1], "\x1bw\x1b[Ax"));
    // Closed before the fork, so that no process holds the write end and the child meets the end
    // of input after the last key.
    close(in[1]);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      FakeSystem system;
      system.env["TERM"] = term;
      FakeClock clock;
      auto display = MakeHostDisplay(system, clock);
      // Each check has its own code, so the status names the one that failed; _exit keeps the
      // child from running the test program's exit handlers.
      if (display->Interactive()) _exit(2);
      display->LogLine("before \xC4\xC4 \x1b[31m");
      display->EnterFullScreen();
      auto screen = ScreenWith("SCREEN");
      display->Present(screen.data(), 1, 1, true, true);
      display->Bell();
      display->LogLine("");
      display->ReturnToShell();
      display->LogLine("after");
      // A poll sees a piped ESC, but leaves other keys to the reads.
      if (!display->KeyWaiting() || display->ReadKey() != 27) _exit(3);
      // The next key is 'w', already read in but not an ESC, so the poll must not report it.
      if (display->KeyWaiting()) _exit(4);
      std::vector<int> keys;
      for (int i = 0; i < 4; ++i) keys.push_back(display->ReadKey());
      // The arrow's three bytes arrive as two reads, 0 and then 72.
      if (keys != std::vector<int>{'w', 0, 72, 'x'}) _exit(5);
      if (display->KeyWaiting()) _exit(6);
      if (display->ReadKey() != 'Q') _exit(7);  // the end of input
      _exit(0);
    }
    close(in[0]);
    // While the parent held this write end, its reads would never see the end of output.
    close(out[1]);
    ChildResult r = Collect(pid, out[0], -1, nullptr);
    close(out[0]);
    EXPECT_EQ(r.status, 0) << term;
    // Byte C4 comes out as a line glyph and the ESC byte as an arrow glyph; the empty log line is
    // a bare newline, and the frame and the bell leave no trace.
    EXPECT_EQ(r.output, "before ── ←[31m\n\nafter\n") << term;
  }
}

// ---- On a terminal ---------------------------------------------------------

struct Pty {
  int master = -1;
  int slave = -1;
  termios before{};
};

Pty OpenPty(unsigned short columns, unsigned short rows) {
  Pty pty;
  winsize ws{};
  ws.ws_col = columns;
  ws.ws_row = rows;
  if (openpty(&pty.master, &pty.slave, nullptr, nullptr, &ws) != 0) return pty;
  tcgetattr(pty.slave, &pty.before);
  return pty;
}

// Runs `body` in a child whose controlling terminal, standard input and
// standard output are the pseudo-terminal, with TERM=xterm.
ChildResult RunOnPty(Pty& pty, const std::function<int(Display&)>& body,
                     const std::function<void(const std::string&, int)>& drive) {
  pid_t pid = fork();
  if (pid == 0) {
    setsid();
    // Only a session leader can take a controlling terminal, hence setsid first. It makes a resize
    // of the pseudo-terminal send SIGWINCH to the child.
    ioctl(pty.slave, TIOCSCTTY, 0);
    dup2(pty.slave, STDIN_FILENO);
    dup2(pty.slave, STDOUT_FILENO);
    close(pty.master);
    FakeSystem system;
    system.env["TERM"] = "xterm";
    FakeClock clock;
    auto display = MakeHostDisplay(system, clock);
    // The display's destructor does not run on _exit, so the terminal is given back only by what
    // `body` calls or by the signal handling.
    _exit(body(*display));
  }
  // The parent keeps its slave descriptor open, so the modes the child leaves behind can still be
  // read afterwards.
  return Collect(pid, pty.master, pty.master, drive);
}

bool SameModes(const termios& a, const termios& b) {
  // The control characters count too, since the display changes VMIN, VTIME, VSUSP and VQUIT along
  // with the flags.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

constexpr const char* kEnter = "\x1b[?1049h";
constexpr const char* kLeave = "\x1b[?1049l";

TEST(TerminalDisplay, FullScreenFramesKeysAndTheShellBack) {
  Pty pty = OpenPty(80, 25);
  ASSERT_GE(pty.master, 0);
  bool sent = false;
  ChildResult r = RunOnPty(
      pty,
      [](Display& d) {
        termios before{};
        tcgetattr(STDIN_FILENO, &before);
        if (!d.Interactive()) return 2;
        d.LogLine("shell line");
        d.EnterFullScreen();
        termios during{};
        tcgetattr(STDIN_FILENO, &during);
        if ((during.c_lflag & (ICANON | ECHO)) != 0 || (during.c_lflag & ISIG) == 0) return 3;
        auto screen = ScreenWith("HELLO \x1b[31m \xC9\xCD\xBB");
        d.Present(screen.data(), 3, 1, false, true);
        d.LogLine("dropped while the screen shows");
        std::vector<int> keys;
        // Four reads for three keys, as the arrow takes two. The last ESC could begin a sequence,
        // so it is handed out only once the wait for more bytes runs out.
        for (int i = 0; i < 4; ++i) keys.push_back(d.ReadKey());
        if (keys != std::vector<int>{'w', 0, 72, 27}) return 4;
        d.ReturnToShell();
        termios after{};
        tcgetattr(STDIN_FILENO, &after);
        if (!SameModes(before, after)) return 5;
        d.LogLine("Program Ended abnormally... Error code 2 returned.");
        return 0;
      },
      [&sent](const std::string& output, int input) {
        // Keys once the frame is out: a letter, an arrow, a lone ESC.
        if (!sent && output.find("HELLO") != std::string::npos) {
          // Sent before the keyboard mode was taken, the keys would be echoed into the output and
          // held back until a newline. A failed write leaves `sent` false and is tried again.
          sent = Write(input, "w\x1b[A\x1b");
        }
      });
  EXPECT_EQ(r.status, 0);
  const std::string& out = r.output;
  // The display writes a bare newline; the terminal's output processing adds the carriage return.
  const auto shellLine = out.find("shell line\r\n");
  const auto enter = out.find(kEnter);
  const auto hello = out.find("HELLO ←[31m ╔═╗");
  const auto leave = out.find(kLeave);
  const auto end = out.find("Program Ended abnormally... Error code 2 returned.\r\n");
  ASSERT_NE(shellLine, std::string::npos) << out;
  ASSERT_NE(enter, std::string::npos) << out;
  ASSERT_NE(hello, std::string::npos) << "the data is sent as glyphs: " << out;
  ASSERT_NE(leave, std::string::npos) << out;
  ASSERT_NE(end, std::string::npos) << out;
  EXPECT_TRUE(shellLine < enter && enter < hello && hello < leave && leave < end) << out;
  EXPECT_EQ(out.find("\x1b[31m"), std::string::npos) << "no data reaches the terminal raw";
  EXPECT_EQ(out.find("dropped"), std::string::npos);
  // The cursor sequence is 6 bytes long and stands directly before `leave`, so a search from 8
  // bytes back finds it.
  EXPECT_NE(out.find("\x1b[?25h", leave - 8), std::string::npos) << "the cursor comes back";
}

TEST(TerminalDisplay, SecondInterruptLeavesTheTerminalAsItWas) {
  Pty pty = OpenPty(80, 25);
  ASSERT_GE(pty.master, 0);
  ChildResult r = RunOnPty(
      pty,
      [](Display& d) {
        d.EnterFullScreen();
        auto screen = ScreenWith("BUSY");
        d.Present(screen.data(), 1, 1, true, true);
        raise(SIGINT);
        // The second signal has to end the child; status 1 would mean it survived. Nothing here
        // calls ReturnToShell, so the leave sequence and the old modes must come from the restore
        // hook.
        raise(SIGINT);
        return 1;
      },
      nullptr);
  EXPECT_EQ(r.status, 128 + SIGINT);
  termios after{};
  ASSERT_EQ(tcgetattr(pty.slave, &after), 0);
  EXPECT_TRUE(SameModes(pty.before, after)) << "cooked mode is back";
  const auto busy = r.output.find("BUSY");
  ASSERT_NE(busy, std::string::npos) << r.output;
  EXPECT_NE(r.output.find(kLeave, busy), std::string::npos) << "the shell's screen is back";
}

TEST(TerminalDisplay, AResizeRedrawsWhatFits) {
  Pty pty = OpenPty(80, 25);
  ASSERT_GE(pty.master, 0);
  enum { kWaitFrame, kWaitRedraw, kDone } stage = kWaitFrame;
  // Length of the output when the size was changed; searching from here keeps the first frame's
  // FIRST from passing as the redraw.
  std::size_t resizedAt = 0;
  ChildResult r = RunOnPty(
      pty,
      [](Display& d) {
        d.EnterFullScreen();
        std::string wide(80, 'W');
        wide.replace(0, 5, "FIRST");
        auto screen = ScreenWith(wide);
        d.Present(screen.data(), 1, 1, false, true);
        const int key = d.ReadKey();  // the resize comes while waiting here
        d.ReturnToShell();
        return key == 'q' ? 0 : 2;
      },
      [&](const std::string& output, int input) {
        if (stage == kWaitFrame && output.find("FIRST") != std::string::npos) {
          winsize ws{};
          ws.ws_col = 40;
          ws.ws_row = 10;
          ioctl(input, TIOCSWINSZ, &ws);
          resizedAt = output.size();
          stage = kWaitRedraw;
        } else if (stage == kWaitRedraw && output.find("FIRST", resizedAt) != std::string::npos) {
          // The key goes out only after the redraw is seen. Without a redraw the child waits on
          // until the deadline kills it.
          stage = Write(input, "q") ? kDone : stage;
        }
      });
  EXPECT_EQ(r.status, 0);
  ASSERT_EQ(stage, kDone) << "no redraw after the resize";
  const std::string redraw = r.output.substr(resizedAt, r.output.find(kLeave, resizedAt) - resizedAt);
  EXPECT_NE(redraw.find("\x1b[2J"), std::string::npos) << "a full redraw";
  // FIRST and 35 W make the 40 columns of the new width; a 36th W would be column 41.
  EXPECT_NE(redraw.find("FIRST" + std::string(35, 'W')), std::string::npos);
  EXPECT_EQ(redraw.find(std::string(36, 'W')), std::string::npos) << "only 40 columns are drawn";
  // A cursor move to row 11 would start with this sequence.
  EXPECT_EQ(redraw.find("\x1b[11;"), std::string::npos) << "only 10 rows are drawn";
}

}  // namespace
}  // namespace merix::platform
