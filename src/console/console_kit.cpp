#include "console/console_kit.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "platform/signals.h"

namespace merix::console {

namespace {

constexpr int kColumns = platform::kScreenColumns;
constexpr int kRows = platform::kScreenRows;
constexpr std::uint8_t kBlank = ' ';

bool ValidRectangle(int x1, int y1, int x2, int y2) {
  return x1 >= 1 && y1 >= 1 && x2 <= kColumns && y2 <= kRows && x1 <= x2 && y1 <= y2;
}

std::size_t CellOffset(int absColumn, int absRow) {
  return static_cast<std::size_t>(absRow * kColumns + absColumn) * 2;
}

// The characters Out() acts on rather than shows: CR, LF, BS, BEL.
constexpr std::uint32_t kControlMask = (1u << 13) | (1u << 10) | (1u << 8) | (1u << 7);

bool IsControl(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c < 32 && ((kControlMask >> c) & 1u) != 0;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;

// Whether one of the eight bytes at p is below 14, as every control
// character is (the borrow of the subtraction reaches bit 7 of such a byte).
bool MayHoldControl(const char* p) {
  std::uint64_t x;
  std::memcpy(&x, p, 8);
  return ((x - kEveryByte * 14) & ~x & kEveryByte * 0x80) != 0;
}

// The end of the text from p on that holds no control character.
const char* RunEnd(const char* p, const char* end) {
  for (;;) {
    while (end - p >= 8 && !MayHoldControl(p)) p += 8;
    const char* const stop = std::min(p + 8, end);
    for (; p != stop; ++p) {
      if (IsControl(*p)) return p;
    }
    if (p == end) return p;
  }
}

// Cells are written four at a time as 64-bit words where the byte order
// puts a cell's character before its attribute.
constexpr bool kWordCells = std::endian::native == std::endian::little;

// count cells from cells on, each ch in attr.
void FillCells(std::uint8_t* cells, int count, std::uint8_t ch, std::uint8_t attr) {
  int i = 0;
  if constexpr (kWordCells) {
    const std::uint64_t four = (std::uint64_t{attr} << 8 | ch) * 0x0001000100010001ULL;
    for (; i + 4 <= count; i += 4) std::memcpy(cells + 2 * i, &four, 8);
  }
  for (; i < count; ++i) {
    cells[2 * i] = ch;
    cells[2 * i + 1] = attr;
  }
}

// Four characters (the low 32 bits of chars) spread to the even bytes of a
// word, the attribute in the odd ones.
std::uint64_t FourCells(std::uint64_t chars, std::uint64_t attrs) {
  chars &= 0xFFFFFFFFULL;
  chars = (chars | chars << 16) & 0x0000FFFF0000FFFFULL;
  chars = (chars | chars << 8) & 0x00FF00FF00FF00FFULL;
  return chars | attrs;
}

void WriteFourCells(std::uint8_t* cells, const char* text, std::uint64_t attrs) {
  std::uint32_t chars;
  std::memcpy(&chars, text, 4);
  const std::uint64_t four = FourCells(chars, attrs);
  std::memcpy(cells, &four, 8);
}

void WriteEightCells(std::uint8_t* cells, const char* text, std::uint64_t attrs) {
  std::uint64_t chars;
  std::memcpy(&chars, text, 8);
  const std::uint64_t low = FourCells(chars, attrs);
  const std::uint64_t high = FourCells(chars >> 32, attrs);
  std::memcpy(cells, &low, 8);
  std::memcpy(cells + 8, &high, 8);
}

// count cells from cells on, the characters of text in attr. The last
// block may overlap the one before: it writes the same cells again.
void WriteCells(std::uint8_t* cells, const char* text, int count, std::uint8_t attr) {
  if constexpr (kWordCells) {
    const std::uint64_t attrs = std::uint64_t{attr} * 0x0100010001000100ULL;
    if (count >= 8) {
      for (int i = 0; i + 8 <= count; i += 8) WriteEightCells(cells + 2 * i, text + i, attrs);
      if (count % 8 != 0) WriteEightCells(cells + 2 * (count - 8), text + count - 8, attrs);
      return;
    }
    if (count >= 4) {
      WriteFourCells(cells, text, attrs);
      WriteFourCells(cells + 2 * (count - 4), text + count - 4, attrs);
      return;
    }
  }
  for (int i = 0; i < count; ++i) {
    cells[2 * i] = static_cast<std::uint8_t>(text[i]);
    cells[2 * i + 1] = attr;
  }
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
  for (int y = b.y1; y <= b.y2; ++y) FillCells(Cell(b.x1, y), b.Width(), kBlank, attribute_);
  cursorX_ = b.x1;
  cursorY_ = b.y1;
  // A cleared screen starts a new phase: earlier text is no longer shown.
  if (b.x1 == 0 && b.y1 == 0 && b.x2 == 79 && b.y2 == 24) recentLog_.clear();
}

void ConsoleKit::ClearToLineEnd() {
  DrawDeferred();
  const Bounds b = BoundsOf(window_);
  const int from = std::max(cursorX_, b.x1);
  if (from <= b.x2) FillCells(Cell(from, cursorY_), b.x2 - from + 1, kBlank, attribute_);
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

void ConsoleKit::LineFeed(Bounds b) {
  if (cursorY_ < b.y2) {
    ++cursorY_;
    return;
  }
  // At the bottom: the window's rows move up one, a blank row comes in. A
  // window as wide as the screen is one block of memory.
  const auto rowBytes = static_cast<std::size_t>(b.Width()) * 2;
  if (b.Width() == kColumns) {
    std::memmove(Cell(0, b.y1), Cell(0, b.y1 + 1), rowBytes * static_cast<std::size_t>(b.y2 - b.y1));
  } else {
    for (int y = b.y1; y < b.y2; ++y) std::memmove(Cell(b.x1, y), Cell(b.x1, y + 1), rowBytes);
  }
  FillCells(Cell(b.x1, b.y2), b.Width(), kBlank, attribute_);
  cursorY_ = b.y2;
}

void ConsoleKit::EmitLogLine(std::string_view line) {
  if (errorText_) {
    display_.LogErrorLine(line);
  } else {
    display_.LogLine(line);
  }
}

void ConsoleKit::FlushLogLine() {
  if (logLine_.empty()) return;
  EmitLogLine(logLine_);
  recentLog_.push_back(logLine_);
  if (recentLog_.size() > kRecentLogLines) recentLog_.pop_front();
  logLine_.clear();
  logLineBroken_ = true;
}

void ConsoleKit::Out(std::string_view text) {
  DrawDeferred();
  const Bounds b = BoundsOf(window_);  // nothing below moves the window
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    if (!IsControl(*p)) {
      const char* const runEnd = RunEnd(p + 1, end);
      if (logging_) {
        logLine_.append(p, runEnd);
        logLineBroken_ = false;
      }
      OutRun(p, runEnd, b);
      p = runEnd;
      continue;
    }
    switch (*p++) {
      case 13:  // CR
        cursorX_ = b.x1;
        FlushLogLine();
        break;
      case 10:  // LF: the line ends in the log (once, also after its CR)
        if (logging_) {
          if (!logLine_.empty() || !logLineBroken_) EmitLogLine(logLine_);
          logLine_.clear();
          logLineBroken_ = false;
        } else {
          FlushLogLine();
        }
        LineFeed(b);
        break;
      case 8:  // BS
        if (cursorX_ > b.x1) --cursorX_;
        break;
      default:  // 7, BEL
        display_.Bell();
        break;
    }
  }
}

void ConsoleKit::OutLiteral(std::string_view text) {
  DrawDeferred();
  if (text.empty()) return;
  if (logging_) {
    logLine_.append(text);
    logLineBroken_ = false;
  }
  OutRun(text.data(), text.data() + text.size(), BoundsOf(window_));
}

void ConsoleKit::OutRun(const char* from, const char* to, Bounds b) {
  // The cursor can stand right of a window narrowed behind the kit's back:
  // one character is written there before the line wraps.
  while (from != to) {
    if (cursorX_ < b.x1) cursorX_ = b.x1;
    const int room = std::max(1, b.x2 - cursorX_ + 1);
    const int n = static_cast<int>(std::min<std::ptrdiff_t>(room, to - from));
    if (cursorY_ >= 0 && cursorY_ < kRows && cursorX_ + n <= kColumns) {
      WriteCells(Cell(cursorX_, cursorY_), from, n, attribute_);
    } else {
      for (int i = 0; i < n; ++i) {
        PutCell(cursorX_ + i, cursorY_, static_cast<std::uint8_t>(from[i]), attribute_);
      }
    }
    from += n;
    cursorX_ += n;
    if (cursorX_ > b.x2) {
      cursorX_ = b.x1;
      LineFeed(b);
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
  const int from = std::max(x1, 1);
  const int to = std::min(x2, kColumns);
  if (from > to) return;
  for (int y = std::max(y1, 1); y <= std::min(y2, kRows); ++y) {
    FillCells(Cell(from - 1, y - 1), to - from + 1, static_cast<std::uint8_t>(ch), attr);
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

void ConsoleKit::SaveStartScreen() {
  startCursorColumn_ = CursorColumn();
  startCursorRow_ = CursorRow();
  startScreenSaved_ = SaveRegion(1, 1, 80, 25, startScreen_);
}

void ConsoleKit::RestoreStartScreen() {
  if (!startScreenSaved_) return;
  SetWindow(1, 1, 80, 25);
  RestoreRegion(1, 1, 80, 25, true, startScreen_);
  startScreenSaved_ = false;
  MoveCursor(startCursorColumn_, startCursorRow_);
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

void ConsoleKit::LogOnly(std::string_view cp437) {
  FlushLogLine();
  EmitLogLine(cp437);
}

void ConsoleKit::SetErrorText(bool on) {
  if (on == errorText_) return;
  FlushLogLine();
  errorText_ = on;
}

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
