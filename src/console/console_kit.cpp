#include "console/console_kit.h"

#include <algorithm>
#include <new>

#include "platform/signals.h"

namespace merix::console {

namespace {

constexpr int kColumns = platform::kScreenColumns;
constexpr int kRows = platform::kScreenRows;
constexpr std::uint8_t kBlank = ' ';

// The active window as 0-based absolute bounds. The corners can be written
// directly (a snapshot puts them back), so they are kept on the screen here.
struct Bounds {
  int x1, y1, x2, y2;
  int Width() const { return x2 - x1 + 1; }
  int Height() const { return y2 - y1 + 1; }
};

Bounds BoundsOf(const WindowCorners& w) {
  Bounds b{w.x1, w.y1, w.x2, w.y2};
  b.x2 = std::min(b.x2, kColumns - 1);
  b.y2 = std::min(b.y2, kRows - 1);
  b.x1 = std::min(b.x1, b.x2);
  b.y1 = std::min(b.y1, b.y2);
  return b;
}

bool ValidRectangle(int x1, int y1, int x2, int y2) {
  return x1 >= 1 && y1 >= 1 && x2 <= kColumns && y2 <= kRows && x1 <= x2 && y1 <= y2;
}

std::size_t CellOffset(int absColumn, int absRow) {
  return static_cast<std::size_t>(absRow * kColumns + absColumn) * 2;
}

// The frame of a framed window (code page 437).
constexpr std::uint8_t kFrameTopLeft = 0xD5;
constexpr std::uint8_t kFrameTopRight = 0xB8;
constexpr std::uint8_t kFrameBottomLeft = 0xD4;
constexpr std::uint8_t kFrameBottomRight = 0xBE;
constexpr std::uint8_t kFrameHorizontal = 0xCD;
constexpr std::uint8_t kFrameVertical = 0xB3;

// Pauses sleep in slices so that a resized terminal is redrawn meanwhile.
constexpr int kPauseSliceMs = 50;

}  // namespace

ConsoleKit::ConsoleKit(platform::Display& display, platform::Clock& clock)
    : display_(display), clock_(clock) {
  for (std::size_t i = 0; i < screen_.size(); i += 2) {
    screen_[i] = kBlank;
    screen_[i + 1] = attribute_;
  }
}

void ConsoleKit::PutCell(int absColumn, int absRow, std::uint8_t ch, std::uint8_t attr) {
  if (absColumn < 0 || absColumn >= kColumns || absRow < 0 || absRow >= kRows) return;
  const std::size_t i = CellOffset(absColumn, absRow);
  screen_[i] = ch;
  screen_[i + 1] = attr;
}

void ConsoleKit::SetWindow(int x1, int y1, int x2, int y2) {
  DrawDeferred();
  if (!ValidRectangle(x1, y1, x2, y2)) return;
  FlushLogLine();
  window_ = {static_cast<std::uint8_t>(x1 - 1), static_cast<std::uint8_t>(y1 - 1),
             static_cast<std::uint8_t>(x2 - 1), static_cast<std::uint8_t>(y2 - 1)};
  cursorX_ = x1 - 1;
  cursorY_ = y1 - 1;
}

void ConsoleKit::ClearWindow() {
  DrawDeferred();
  FlushLogLine();
  const Bounds b = BoundsOf(window_);
  for (int y = b.y1; y <= b.y2; ++y) {
    for (int x = b.x1; x <= b.x2; ++x) PutCell(x, y, kBlank, attribute_);
  }
  cursorX_ = b.x1;
  cursorY_ = b.y1;
  // A cleared screen starts a new phase: earlier text is no longer shown.
  if (b.x1 == 0 && b.y1 == 0 && b.x2 == 79 && b.y2 == 24) recentLog_.clear();
}

void ConsoleKit::ClearToLineEnd() {
  DrawDeferred();
  const Bounds b = BoundsOf(window_);
  for (int x = std::max(cursorX_, b.x1); x <= b.x2; ++x) PutCell(x, cursorY_, kBlank, attribute_);
}

void ConsoleKit::MoveCursor(int x, int y) {
  DrawDeferred();
  const Bounds b = BoundsOf(window_);
  if (x < 1 || y < 1 || x > b.Width() || y > b.Height()) return;
  const int newX = b.x1 + x - 1;
  const int newY = b.y1 + y - 1;
  if (newX != cursorX_ || newY != cursorY_) FlushLogLine();
  cursorX_ = newX;
  cursorY_ = newY;
}

int ConsoleKit::CursorColumn() const {
  const_cast<ConsoleKit*>(this)->DrawDeferred();
  return cursorX_ - BoundsOf(window_).x1 + 1;
}

int ConsoleKit::CursorRow() const {
  const_cast<ConsoleKit*>(this)->DrawDeferred();
  return cursorY_ - BoundsOf(window_).y1 + 1;
}

void ConsoleKit::SetCursorVisible(bool visible) {
  DrawDeferred();
  cursorVisible_ = visible;
}

void ConsoleKit::SetForeground(int colour) {
  DrawDeferred();
  const int c = colour & 0xFF;
  std::uint8_t low = static_cast<std::uint8_t>(c & 0x0F);
  if (c >= 16) low = static_cast<std::uint8_t>(low | 0x80);  // blink on
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | low);
}

void ConsoleKit::SetBackground(int colour) {
  DrawDeferred();
  attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((colour & 7) << 4));
}

void ConsoleKit::LineFeed() {
  const Bounds b = BoundsOf(window_);
  if (cursorY_ < b.y2) {
    ++cursorY_;
    return;
  }
  // At the bottom: the window's rows move up one, a blank row comes in.
  for (int y = b.y1; y < b.y2; ++y) {
    std::copy_n(screen_.begin() + static_cast<std::ptrdiff_t>(CellOffset(b.x1, y + 1)),
                b.Width() * 2,
                screen_.begin() + static_cast<std::ptrdiff_t>(CellOffset(b.x1, y)));
  }
  for (int x = b.x1; x <= b.x2; ++x) PutCell(x, b.y2, kBlank, attribute_);
  cursorY_ = b.y2;
}

void ConsoleKit::FlushLogLine() {
  if (logLine_.empty()) return;
  display_.LogLine(logLine_);
  recentLog_.push_back(logLine_);
  if (recentLog_.size() > kRecentLogLines) recentLog_.pop_front();
  logLine_.clear();
  logLineBroken_ = true;
}

void ConsoleKit::Out(std::string_view text) {
  DrawDeferred();
  const Bounds b = BoundsOf(window_);  // nothing below moves the window
  for (char ch : text) {
    const auto c = static_cast<std::uint8_t>(ch);
    switch (c) {
      case 13:  // CR
        cursorX_ = b.x1;
        FlushLogLine();
        break;
      case 10:  // LF: the line ends in the log (once, also after its CR)
        if (logging_) {
          if (!logLine_.empty() || !logLineBroken_) display_.LogLine(logLine_);
          logLine_.clear();
          logLineBroken_ = false;
        } else {
          FlushLogLine();
        }
        LineFeed();
        break;
      case 8:  // BS
        if (cursorX_ > b.x1) --cursorX_;
        break;
      case 7:  // BEL
        display_.Bell();
        break;
      default:
        if (cursorX_ < b.x1) cursorX_ = b.x1;
        PutCell(cursorX_, cursorY_, c, attribute_);
        if (logging_) {
          logLine_ += ch;
          logLineBroken_ = false;
        }
        if (++cursorX_ > b.x2) {
          cursorX_ = b.x1;
          LineFeed();
        }
        break;
    }
  }
}

void ConsoleKit::WriteAtAttr(std::string_view text, int row, int column, std::uint8_t attribute) {
  DrawDeferred();
  const Bounds b = BoundsOf(window_);
  // Runs on like the screen memory it writes into; stops at its end.
  long offset = static_cast<long>(b.y1 + row - 1) * kColumns + (b.x1 + column - 1);
  for (char ch : text) {
    if (offset >= 0 && offset < static_cast<long>(kColumns * kRows)) {
      const auto i = static_cast<std::size_t>(offset) * 2;
      screen_[i] = static_cast<std::uint8_t>(ch);
      screen_[i + 1] = attribute;
    }
    ++offset;
  }
}

void ConsoleKit::FillArea(int x1, int y1, int x2, int y2, int fg, int bg, char ch) {
  DrawDeferred();
  const auto attr = static_cast<std::uint8_t>(bg * 16 + fg);
  for (int y = std::max(y1, 1); y <= std::min(y2, kRows); ++y) {
    for (int x = std::max(x1, 1); x <= std::min(x2, kColumns); ++x) {
      PutCell(x - 1, y - 1, static_cast<std::uint8_t>(ch), attr);
    }
  }
}

bool ConsoleKit::SaveRegion(int x1, int y1, int x2, int y2, std::vector<std::uint8_t>& buffer) {
  DrawDeferred();
  if (!ValidRectangle(x1, y1, x2, y2)) return false;
  const auto rowBytes = static_cast<std::size_t>(x2 - x1 + 1) * 2;
  try {
    buffer.resize(rowBytes * static_cast<std::size_t>(y2 - y1 + 1));
  } catch (const std::bad_alloc&) {
    return false;
  }
  auto out = buffer.begin();
  for (int y = y1 - 1; y < y2; ++y) {
    const auto from = screen_.begin() + static_cast<std::ptrdiff_t>(CellOffset(x1 - 1, y));
    out = std::copy_n(from, rowBytes, out);
  }
  return true;
}

void ConsoleKit::RestoreRegion(int x1, int y1, int x2, int y2, bool release,
                               std::vector<std::uint8_t>& buffer) {
  DrawDeferred();
  if (ValidRectangle(x1, y1, x2, y2)) {
    const auto rowBytes = static_cast<std::size_t>(x2 - x1 + 1) * 2;
    // A buffer of another size was not saved from this rectangle.
    if (buffer.size() == rowBytes * static_cast<std::size_t>(y2 - y1 + 1)) {
      auto in = buffer.begin();
      for (int y = y1 - 1; y < y2; ++y) {
        std::copy_n(in, rowBytes,
                    screen_.begin() + static_cast<std::ptrdiff_t>(CellOffset(x1 - 1, y)));
        in += static_cast<std::ptrdiff_t>(rowBytes);
      }
    }
  }
  if (release) std::vector<std::uint8_t>().swap(buffer);
}

bool ConsoleKit::MakeFramedWindow(FramedWindow& window, int x1, int y1, int x2, int y2,
                                  bool framed, bool clear, bool saveUnder,
                                  std::uint8_t windowAttr, std::uint8_t frameAttr,
                                  std::uint8_t titleAttr, std::string_view title) {
  window.made = false;
  // A frame needs an inside of at least one cell.
  if (!ValidRectangle(x1, y1, x2, y2) || (framed && (x2 - x1 < 2 || y2 - y1 < 2))) return false;
  try {
    window.title.assign(title);
    std::vector<std::uint8_t>().swap(window.under);
    if (saveUnder) window.under.reserve(static_cast<std::size_t>((x2 - x1 + 1) * (y2 - y1 + 1)) * 2);
  } catch (const std::bad_alloc&) {
    return false;
  }
  window.x1 = x1;
  window.y1 = y1;
  window.x2 = x2;
  window.y2 = y2;
  window.framed = framed;
  window.clear = clear;
  window.saveUnder = saveUnder;
  window.windowAttr = windowAttr;
  window.frameAttr = frameAttr;
  window.titleAttr = titleAttr;
  window.made = true;
  return true;
}

void ConsoleKit::ShowFramedWindow(FramedWindow& window) {
  DrawDeferred();
  if (!window.made) return;
  const int x1 = window.x1 - 1, y1 = window.y1 - 1, x2 = window.x2 - 1, y2 = window.y2 - 1;
  if (window.saveUnder) SaveRegion(window.x1, window.y1, window.x2, window.y2, window.under);
  if (window.framed) {
    const std::uint8_t fa = window.frameAttr;
    PutCell(x1, y1, kFrameTopLeft, fa);
    PutCell(x2, y1, kFrameTopRight, fa);
    PutCell(x1, y2, kFrameBottomLeft, fa);
    PutCell(x2, y2, kFrameBottomRight, fa);
    for (int x = x1 + 1; x < x2; ++x) {
      PutCell(x, y1, kFrameHorizontal, fa);
      PutCell(x, y2, kFrameHorizontal, fa);
    }
    for (int y = y1 + 1; y < y2; ++y) {
      PutCell(x1, y, kFrameVertical, fa);
      PutCell(x2, y, kFrameVertical, fa);
    }
    // The title centred on the top edge, cut to the edge's inner width.
    const int inner = x2 - x1 - 1;
    const int length = std::min(static_cast<int>(window.title.size()), inner);
    const int start = x1 + 1 + (inner - length) / 2;
    for (int i = 0; i < length; ++i) {
      PutCell(start + i, y1, static_cast<std::uint8_t>(window.title[static_cast<std::size_t>(i)]),
              window.titleAttr);
    }
    SetWindow(window.x1 + 1, window.y1 + 1, window.x2 - 1, window.y2 - 1);
  } else {
    SetWindow(window.x1, window.y1, window.x2, window.y2);
  }
  attribute_ = window.windowAttr;
  if (window.clear) ClearWindow();
}

void ConsoleKit::DisposeFramedWindow(FramedWindow& window) {
  DrawDeferred();
  std::vector<std::uint8_t>().swap(window.under);
  window.title.clear();
  window.made = false;
}

bool ConsoleKit::KeyWaiting() {
  Present(false);
  if (platform::InterruptPending()) return true;
  return display_.KeyWaiting();
}

int ConsoleKit::ReadKeyChar() {
  Present(true);
  for (;;) {
    if (platform::TakeInterrupt()) return 27;
    const int key = display_.ReadKey();
    if (key != platform::kNoKey) return key;
  }
}

std::optional<int> ConsoleKit::ReadKeyUnlessInterrupted() {
  Present(true);
  if (platform::InterruptPending()) return std::nullopt;
  const int key = display_.ReadKey();
  if (key == platform::kNoKey) return std::nullopt;
  return key;
}

void ConsoleKit::ToneOn(int hertz) {
  if (hertz < 19) return;  // below the speaker's range: no tone
  // There is no speaker: a person watching hears the bell once per tone
  // sequence (ToneOn .. ToneOff), a log stays silent.
  if (toneHertz_ == 0 && display_.Interactive()) display_.Bell();
  toneHertz_ = hertz;
}

void ConsoleKit::ToneOff() { toneHertz_ = 0; }

void ConsoleKit::PauseMs(int milliseconds) {
  if (!display_.Interactive() || milliseconds <= 0) return;
  Present(true);
  const std::int64_t end = clock_.SteadyMs() + milliseconds;
  for (std::int64_t now = clock_.SteadyMs(); now < end; now = clock_.SteadyMs()) {
    clock_.SleepMs(static_cast<int>(std::min<std::int64_t>(end - now, kPauseSliceMs)));
    Present(false);
  }
}

void ConsoleKit::Present(bool force) {
  // A frame the display would not show yet leaves a deferred drawing
  // waiting; one it shows includes it.
  if (!force && !display_.FrameDue()) return;
  DrawDeferred();
  display_.Present(screen_.data(), cursorX_ + 1, cursorY_ + 1, cursorVisible_, force);
}

void ConsoleKit::ReturnToShell(bool repeatLastText) {
  DrawDeferred();
  FlushLogLine();
  const bool wasFullScreen = fullScreen_;
  fullScreen_ = false;
  display_.ReturnToShell();
  // The text that led to an abnormal end stood on the program's screen,
  // which the shell's screen now replaces: it is written again after it.
  if (repeatLastText && wasFullScreen) display_.ShowLastText(recentLog_);
  recentLog_.clear();
}

void ConsoleKit::SetLogging(bool on) { logging_ = on; }

void ConsoleKit::Defer(DeferredDrawing* drawing) {
  if (deferred_ != drawing) DrawDeferred();
  deferred_ = drawing;
}

void ConsoleKit::DrawDeferredNow() {
  DeferredDrawing* drawing = deferred_;
  deferred_ = nullptr;
  drawing->Draw(*this);
}

}  // namespace merix::console
