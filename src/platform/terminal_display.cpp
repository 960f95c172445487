// The host's display. On a terminal: the virtual screen drawn on the
// alternate screen as frames of changed cells, the keyboard in
// non-canonical mode. Without one: the plain log of the console's text on
// standard output and keys from standard input.
#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <limits>
#include <string>

#include "platform/cp437.h"
#include "platform/dos_chars.h"
#include "platform/host_display.h"
#include "platform/signals.h"
#include "platform/terminal_codec.h"

namespace merix::platform {

namespace {

// Alternate screen (saving the shell's cursor), no autowrap, no cursor.
constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[?7l\x1b[?25l";
// Plain attributes, autowrap and cursor back, the shell's screen back.
constexpr char kLeaveSequence[] = "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

constexpr int kFrameIntervalMs = 30;   // at most one frame per interval unless forced
constexpr int kEscapeTimeoutMs = 50;   // how long the rest of an escape sequence may take
constexpr int kKeyWaitSliceMs = 100;   // how often a key wait looks at signals and resizes

// What the process took over from the terminal. Static, so that the
// restore hook can give it back from a signal handler or the exit chain.
struct TakenOver {
  std::atomic<bool> fullScreen{false};
  std::atomic<bool> modeChanged{false};
  int modeFd = -1;
  termios savedMode{};
};
TakenOver g_taken;
std::atomic<bool> g_resized{false};

void WriteAll(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to write to
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void WriteAll(int fd, const std::string& text) noexcept { WriteAll(fd, text.data(), text.size()); }

// Gives back whatever is taken over; idempotent and async-signal-safe.
void RestoreTerminal() noexcept {
  if (g_taken.fullScreen.exchange(false)) WriteAll(1, kLeaveSequence, sizeof kLeaveSequence - 1);
  if (g_taken.modeChanged.exchange(false)) tcsetattr(g_taken.modeFd, TCSANOW, &g_taken.savedMode);
}

// Non-canonical input without echo on the terminal `fd`. Ctrl-C still
// sends SIGINT; Ctrl-Z and Ctrl-\ become plain keys, so the process is
// never stopped or dumped with the terminal taken over.
void TakeKeyboardMode(int fd) {
  if (fd < 0 || g_taken.modeChanged.load()) return;
  termios mode{};
  if (tcgetattr(fd, &mode) != 0) return;
  g_taken.savedMode = mode;
  g_taken.modeFd = fd;
  mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
  mode.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR | IGNCR));
  mode.c_cc[VMIN] = 0;
  mode.c_cc[VTIME] = 0;
  mode.c_cc[VSUSP] = _POSIX_VDISABLE;
  mode.c_cc[VQUIT] = _POSIX_VDISABLE;
  if (tcsetattr(fd, TCSANOW, &mode) == 0) g_taken.modeChanged.store(true);
}

void GiveBackKeyboardMode() {
  if (g_taken.modeChanged.exchange(false)) tcsetattr(g_taken.modeFd, TCSANOW, &g_taken.savedMode);
}

extern "C" void OnResize(int) { g_resized.store(true); }

TerminalSize QuerySize() {
  winsize ws{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    return {ws.ws_col, ws.ws_row};
  }
  return {};
}

void WriteLogLine(std::string_view cp437, int fd = STDOUT_FILENO) {
  std::string line;
  line.reserve(cp437.size() + 1);
  AppendCp437AsUtf8(line, cp437);
  line += '\n';
  WriteAll(fd, line);  // one write per line: nothing is held back
}

// Keys from standard input. The terminal whose modes are changed is
// standard input when it is one (else -1, or the display's terminal).
//
// Input piped in is kept for the reads that wait for a key (the answer to
// the /CLEAR warning): a poll reports such a key only when it is an ESC, so
// the long phases' check for ESC cannot use up the answer. Keys typed on a
// terminal are polled as they come.
class KeyInput {
 public:
  explicit KeyInput(int modeFd) : modeFd_(modeFd), piped_(isatty(STDIN_FILENO) == 0) {}

  int ModeFd() const { return modeFd_; }

  bool Waiting() {
    // The long phases ask for every line and entry: the input is looked at
    // once per tick of the coarse clock (a few milliseconds), not with a
    // system call per question.
    if (!decoder_.HasKey() && !ended_) {
      timespec now{};
      clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
      const long long tick = static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
      if (tick != lastPollTick_) {
        lastPollTick_ = tick;
        TakeKeyboardMode(modeFd_);
        Pump(0);
      }
    }
    if (piped_) return decoder_.HasKey() && decoder_.PeekKey() == dos::kEsc;
    return decoder_.HasKey();
  }

  // Waits for a key without burning a core; `idle` runs between slices. A
  // pending interrupt signal comes first and is left pending (kNoKey); the
  // end of input reads as 'Q'.
  template <typename Idle>
  int Read(Idle idle) {
    TakeKeyboardMode(modeFd_);
    for (;;) {
      if (InterruptPending()) return kNoKey;
      if (decoder_.HasKey()) return decoder_.TakeKey();
      if (ended_) return 'Q';
      idle();
      Pump(kKeyWaitSliceMs);
    }
  }

 private:
  void Pump(int timeoutMs) {
    if (!ReadSome(timeoutMs)) return;
    while (decoder_.Incomplete() && !ended_) {
      if (!ReadSome(kEscapeTimeoutMs)) break;
    }
    if (decoder_.Incomplete()) decoder_.Flush();
  }

  // True when bytes came or the input ended.
  bool ReadSome(int timeoutMs) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    int ready = ::poll(&p, 1, timeoutMs);
    if (ready <= 0) return false;  // nothing yet, or a signal
    if ((p.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0) return false;
    if ((p.revents & POLLNVAL) != 0) {
      ended_ = true;
      return true;
    }
    char buffer[256];
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n > 0) {
      decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
      return true;
    }
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
    ended_ = true;
    return true;
  }

  int modeFd_;
  bool piped_;
  KeyDecoder decoder_;
  bool ended_ = false;
  long long lastPollTick_ = -1;
};

// No terminal on standard output: the plain log, no escape sequences.
class PlainDisplay : public Display {
 public:
  PlainDisplay() : keys_(isatty(STDIN_FILENO) ? STDIN_FILENO : -1) {}
  ~PlainDisplay() override { GiveBackKeyboardMode(); }

  bool Interactive() const override { return false; }
  bool FrameDue() override { return false; }  // no frame is ever shown
  void Present(const std::uint8_t*, int, int, bool, bool) override {}
  void LogLine(std::string_view cp437) override { WriteLogLine(cp437); }
  void LogErrorLine(std::string_view cp437) override { WriteLogLine(cp437, STDERR_FILENO); }
  void ReturnToShell() override { GiveBackKeyboardMode(); }
  bool KeyWaiting() override { return keys_.Waiting(); }
  int ReadKey() override {
    return keys_.Read([] {});
  }
  void Bell() override {}

 private:
  KeyInput keys_;
};

// A terminal: frames on the alternate screen between EnterFullScreen and
// ReturnToShell; log lines before and after.
class TerminalDisplay : public Display {
 public:
  TerminalDisplay(Clock& clock, bool colour)
      : clock_(clock),
        colour_(colour),
        keys_(isatty(STDIN_FILENO) ? STDIN_FILENO : STDOUT_FILENO) {
    struct sigaction resize {};
    resize.sa_handler = OnResize;
    sigemptyset(&resize.sa_mask);
    resize.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &resize, nullptr);
  }
  ~TerminalDisplay() override { RestoreTerminal(); }

  bool Interactive() const override { return true; }

  void EnterFullScreen() override {
    if (g_taken.fullScreen.load()) return;
    TakeKeyboardMode(keys_.ModeFd());
    WriteAll(STDOUT_FILENO, kEnterSequence, sizeof kEnterSequence - 1);
    g_taken.fullScreen.store(true);
    g_resized.store(false);
    size_ = QuerySize();
    shownValid_ = false;
    cursorShown_ = false;
    lastFrameMs_ = std::numeric_limits<std::int64_t>::min() / 2;
  }

  bool FrameDue() override {
    if (!g_taken.fullScreen.load()) return false;
    return !shownValid_ || g_resized.load() || clock_.SteadyMs() - lastFrameMs_ >= kFrameIntervalMs;
  }

  void Present(const std::uint8_t* cells, int cursorColumn, int cursorRow, bool cursorVisible,
               bool force) override {
    if (!g_taken.fullScreen.load()) return;
    if (g_resized.exchange(false)) {
      size_ = QuerySize();
      shownValid_ = false;
      force = true;
    }
    const std::int64_t now = clock_.SteadyMs();
    if (!force && shownValid_ && now - lastFrameMs_ < kFrameIntervalMs) return;
    if (Draw(cells, cursorColumn, cursorRow, cursorVisible)) lastFrameMs_ = now;
  }

  void LogLine(std::string_view cp437) override {
    if (g_taken.fullScreen.load()) return;  // the screen shows it
    WriteLogLine(cp437);
  }

  void LogErrorLine(std::string_view cp437) override {
    if (g_taken.fullScreen.load()) return;  // the screen shows it, ShowLastText repeats it
    WriteLogLine(cp437, STDERR_FILENO);
  }

  void ReturnToShell() override { RestoreTerminal(); }

  bool KeyWaiting() override { return keys_.Waiting(); }

  int ReadKey() override {
    return keys_.Read([this] {
      if (!g_resized.exchange(false) || !g_taken.fullScreen.load()) return;
      size_ = QuerySize();
      if (!shownValid_) return;
      shownValid_ = false;
      std::array<std::uint8_t, kScreenBytes> again = shown_;
      Draw(again.data(), cursorColumn_, cursorRow_, cursorWanted_);
    });
  }

  void Bell() override { WriteAll(STDOUT_FILENO, "\a", 1); }

 private:
  // Sends what changed; false when nothing had to be sent.
  bool Draw(const std::uint8_t* cells, int cursorColumn, int cursorRow, bool cursorVisible) {
    const bool cellsChanged =
        !shownValid_ || std::memcmp(shown_.data(), cells, shown_.size()) != 0;
    const bool show = cursorVisible && cursorColumn >= 1 &&
                      cursorColumn <= std::min(kScreenColumns, size_.columns) && cursorRow >= 1 &&
                      cursorRow <= std::min(kScreenRows, size_.rows);
    const bool cursorMoved = show != cursorShown_ ||
                             (show && (cursorColumn != cursorColumn_ || cursorRow != cursorRow_));
    cursorWanted_ = cursorVisible;
    if (!cellsChanged && !cursorMoved) return false;

    std::string out;
    out.reserve(cellsChanged ? 16384 : 32);
    bool hidden = !cursorShown_;
    if (cellsChanged) {
      if (!hidden) out += "\x1b[?25l";  // no cursor flying over the cells
      hidden = true;
      AppendFrame(out, shownValid_ ? shown_.data() : nullptr, cells, size_, colour_);
    }
    if (show) {
      out += "\x1b[" + std::to_string(cursorRow) + ";" + std::to_string(cursorColumn) + "H";
      if (hidden) out += "\x1b[?25h";
    } else if (!hidden) {
      out += "\x1b[?25l";
    }
    WriteAll(STDOUT_FILENO, out);  // the whole frame in one write

    std::memcpy(shown_.data(), cells, shown_.size());
    shownValid_ = true;
    cursorShown_ = show;
    cursorColumn_ = cursorColumn;
    cursorRow_ = cursorRow;
    return true;
  }

  Clock& clock_;
  bool colour_;
  KeyInput keys_;
  TerminalSize size_;
  std::array<std::uint8_t, kScreenBytes> shown_{};
  bool shownValid_ = false;
  bool cursorShown_ = false;
  bool cursorWanted_ = false;
  int cursorColumn_ = 0;
  int cursorRow_ = 0;
  std::int64_t lastFrameMs_ = 0;
};

}  // namespace

void WriteStandardOutput(std::string_view bytes) { WriteAll(STDOUT_FILENO, bytes.data(), bytes.size()); }

void WriteStandardError(std::string_view bytes) { WriteAll(STDERR_FILENO, bytes.data(), bytes.size()); }

std::unique_ptr<Display> MakeHostDisplay(System& system, Clock& clock) {
  const auto term = system.GetEnv("TERM");
  const bool terminal =
      isatty(STDOUT_FILENO) && term.has_value() && !term->empty() && *term != "dumb";
  const auto noColor = system.GetEnv("NO_COLOR");
  const bool colour = !(noColor.has_value() && !noColor->empty());
  InstallSignalHandlers([] { RestoreTerminal(); });
  if (terminal) return std::make_unique<TerminalDisplay>(clock, colour);
  return std::make_unique<PlainDisplay>();
}

}  // namespace merix::platform
