#include "console/phase_screens.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "console/screen_ops.h"
#include "support/text.h"

namespace merix::console {

namespace {

constexpr char kRuleChar = '\xC4';
constexpr char kTrackChar = '\xFE';
constexpr char kBlockChar = '\xDB';
constexpr char kUpperHalfChar = '\xDF';
constexpr std::string_view kScale = "100...90...80...70...60...50...40...30...20...10...0";
constexpr std::string_view kLineEnd = "\r\n";

// The progress bar, inside the status window: it starts at column 14 of
// row 9 and is 52 cells long (the width of the scale above it), or one cell
// per expected line when fewer than 40 lines are expected.
constexpr int kBarRow = 9;
constexpr int kBarStart = 14;
constexpr int kBarCells = 52;

// Writes text at the cursor in the given foreground colour.
void Coloured(ConsoleKit& kit, int colour, std::string_view text) {
  kit.SetForeground(colour);
  kit.Out(text);
}

// Text read from a file at the cursor in the given foreground colour.
void ColouredLiteral(ConsoleKit& kit, int colour, std::string_view text) {
  kit.SetForeground(colour);
  kit.OutLiteral(text);
}

// Writes `count` cells of ch at the status window's bar row from `column`,
// never past `lastColumn`.
void DrawBarCells(ConsoleKit& kit, int column, int count, int lastColumn, char ch) {
  int n = std::min(count, lastColumn - column + 1);
  if (n <= 0 || column < 1) return;
  kit.MoveCursor(column, kBarRow);
  kit.Out(std::string(static_cast<std::size_t>(n), ch));
}

// The share of the log still to read, at the bar's left end.
void ShowPercentage(ConsoleKit& kit, long estimate, std::uint32_t counter) {
  if (estimate <= 0) return;  // nothing to relate the count to
  double p = (static_cast<double>(estimate) - counter) * 100.0 / static_cast<double>(estimate);
  kit.WriteAtAttr(support::PadLeft(support::RealToText(p, 2, 0), 3), kBarRow, 2,
                  Attribute(kWhite, kBlack));
}

std::string ElapsedText(const Elapsed& elapsed) {
  if (elapsed.seconds <= 59) {
    return std::to_string(std::lround(elapsed.seconds)) + " Seconds";
  }
  return support::RealToText(elapsed.minutes, 5, 2).str() + " Min(s)";
}

// The part of a DIR file's path after its last separator, at most 12
// characters. DIR list files hold DOS paths ("\"); a host path ("/") is
// shortened the same way.
support::Text255 ShortDirName(std::string_view path) {
  std::size_t cut =
      std::max(support::FindCharFromEnd(path, '\\', 1), support::FindCharFromEnd(path, '/', 1));
  return support::CopyText(path, static_cast<int>(cut) + 1, 12);
}

}  // namespace

void DrawDownloadScreen(ConsoleKit& kit, std::string_view boardTitle,
                        std::string_view firstArgument, bool recreate) {
  const std::string rule(78, kRuleChar);
  WriteAt(kit, 1, 9, rule, kLightBlue, kBlack);
  WriteAt(kit, 1, 21, rule, kLightBlue, kBlack);
  WriteAt(kit, 1, 22, "Press ", kWhite, kBlack);
  WriteAt(kit, 7, 22, "<ESC>", kBlink + kLightRed, kBlack);
  WriteAt(kit, 13, 22, " to Abort", kWhite, kBlack);
  WriteAt(kit, 1, 24, std::string(boardTitle) + " - Download.txt File Processing.", kYellow, kBlack);
  WriteAt(kit, 1, 23, "Configuration File: ", kLightGreen, kBlack);
  WriteAt(kit, 21, 23, support::UpcaseText(firstArgument), kWhite, kBlack);
  std::string modeWord = recreate ? "Recreated" : "updated";
  WriteAt(kit, 1, 1, "Database Records being " + modeWord + "...Please Standby", kYellow, kBlack);
  kit.Present();
}

void OpenStatusWindow(ConsoleKit& kit, ProgressState& state, std::uint16_t progressScale,
                      double recordEstimate) {
  ScreenOnly guard(kit);
  kit.SaveRegion(1, 1, 80, 25, state.screenCopy);
  if (!kit.MakeFramedWindow(state.statusWindow, 1, 10, 77, 20, true, true, true,
                            Attribute(kYellow, kBlack), Attribute(kGreen, kBlue),
                            Attribute(kBlink + kLightCyan, kMagenta), "[ Status ]")) {
    return;
  }
  kit.ShowFramedWindow(state.statusWindow);
  state.windowOpen = true;

  // A scale of at most 40 cells would leave a 52-cell bar running past its
  // track for logs of 40 to 1639 lines: their track is the whole scale.
  const int track = std::lround(recordEstimate) < 40 ? progressScale : kBarCells;
  kit.SetForeground(kLightCyan);
  DrawBarCells(kit, kBarStart, track, 75, kTrackChar);
  kit.MoveCursor(kBarStart, 8);
  kit.SetBackground(kBlack);
  Coloured(kit, kLightGreen, kScale);
  kit.MoveCursor(6, kBarRow);
  Coloured(kit, kLightRed, "Percent");
}

// How the bar moves, by the expected number of lines E:
//   E below 40: one cell per line, white on red, the bar one cell per
//     expected line;
//   E of 104 and more: a two-cell mark every E div 52 lines (when the
//     counter, lines read + 1, divided by that step leaves 1), each mark
//     covering the lead cell of the one before, so the bar grows one cell
//     per mark;
//   E from 40 to 103 (no usable step there): after n lines the bar covers
//     floor(n * 52 / E) cells, so it moves evenly across its 52 cells.
// The bar never runs past its last cell when the log is longer than the
// estimate (the percentage then goes on, below zero). The chime sounds
// once, when progressColumn reaches E.

namespace {

// The bar cells one line's update covers, clipped to the bar: false when it
// draws none. Below 40 lines the bar is one cell per expected line.
bool BarCellsOf(const ProgressDraw& d, int& from, int& to) {
  if (d.estimate < 40) {
    from = d.columnBefore;
    to = std::min(d.columnBefore, kBarStart + static_cast<int>(d.estimate) - 1);
  } else if (d.columnAfter == d.columnBefore) {
    return false;
  } else if (d.estimate >= 104) {
    from = d.columnBefore;
    to = std::min(d.columnBefore + 1, kBarStart + kBarCells - 1);
  } else {
    from = d.columnBefore;
    to = std::min(d.columnAfter - 1, kBarStart + kBarCells - 1);
  }
  return from >= 1 && from <= to;
}

bool Stepped(const ProgressDraw& d) { return d.estimate < 40 || d.columnAfter != d.columnBefore; }

void SetBarColours(ConsoleKit& kit, long estimate) {
  if (estimate < 40) {
    kit.SetForeground(kWhite);
    kit.SetBackground(kRed);
  } else {
    kit.SetForeground(kYellow);
  }
}

// The free memory at row 2, then a line end.
void DrawMemoryLine(ConsoleKit& kit, std::string_view memoryText) {
  kit.MoveCursor(2, 2);
  Coloured(kit, kLightGreen, "Memory Available: ");
  Coloured(kit, kWhite, memoryText);
  kit.Out(kLineEnd);
}

// Text written over `under` at the same place: what the cells then hold.
void LayOver(std::string& under, std::string_view text) {
  if (text.size() >= under.size()) {
    under = text;
  } else {
    under.replace(0, text.size(), text);
  }
}

const std::string& MemoryText(ProgressState& state, std::uint64_t freeMemory) {
  if (freeMemory != state.memoryValue) {
    state.memoryValue = freeMemory;
    state.memoryValueText = FormatThousands(static_cast<double>(freeMemory), 7, 0).str() + " Bytes";
  }
  return state.memoryValueText;
}

// Exactly what one line's update draws, in its order.
void DrawOneLine(ConsoleKit& kit, const ProgressDraw& d) {
  DrawMemoryLine(kit, d.memoryText);
  kit.MoveCursor(2, 3);
  Coloured(kit, kLightGreen, "Records Read: ");
  Coloured(kit, kWhite, std::to_string(d.counterShown));
  kit.Out(kLineEnd);
  if (!Stepped(d)) return;
  SetBarColours(kit, d.estimate);
  int from = 0, to = 0;
  if (BarCellsOf(d, from, to)) DrawBarCells(kit, from, to - from + 1, to, kBlockChar);
  ShowPercentage(kit, d.estimate, d.counterAfter);
  kit.SetBackground(kBlack);
}

}  // namespace

void ProgressState::Draw(ConsoleKit& kit) {
  if (!pending) return;
  pending = false;
  ScreenOnly guard(kit);
  // First what the lines before the last one left, then the last line's
  // update as it is drawn, which leaves the cursor and colours as it does.
  const std::uint8_t attribute = kit.CurrentAttribute();
  if (!earlierMemory.empty()) {
    kit.MoveCursor(2, 2);
    Coloured(kit, kLightGreen, "Memory Available: ");
    Coloured(kit, kWhite, earlierMemory);
  }
  if (earlierBarFrom != 0) {
    SetBarColours(kit, last.estimate);
    DrawBarCells(kit, earlierBarFrom, earlierBarTo - earlierBarFrom + 1, earlierBarTo, kBlockChar);
  }
  if (earlierPercentCounter != 0) ShowPercentage(kit, last.estimate, earlierPercentCounter);
  kit.CurrentAttribute() = attribute;
  earlierMemory.clear();
  earlierIsMemoryText = false;
  earlierBarFrom = earlierBarTo = 0;
  earlierPercentCounter = 0;
  DrawOneLine(kit, last);
  if (!trailingMemory.empty()) {
    DrawMemoryLine(kit, trailingMemory);
    trailingMemory.clear();
  }
}

void ShowReadProgress(ConsoleKit& kit, ProgressState& state, double recordEstimate,
                      std::uint64_t freeMemory) {
  if (CountReadLine(state, recordEstimate, freeMemory)) {
    kit.Defer(&state);  // the drawing waiting already
    return;
  }

  if (state.pending) {
    // The update of the line before was not drawn: keep what it would
    // have left under the one that follows.
    const ProgressDraw& d = state.last;
    LayOver(state.earlierMemory, d.memoryText);
    int from = 0, to = 0;
    if (Stepped(d) && BarCellsOf(d, from, to)) {
      if (state.earlierBarFrom == 0) state.earlierBarFrom = from;
      state.earlierBarFrom = std::min(state.earlierBarFrom, from);
      state.earlierBarTo = std::max(state.earlierBarTo, to);
    }
    if (Stepped(d) && d.estimate > 0) state.earlierPercentCounter = d.counterAfter;
    // A memory text drawn after that update lies over it.
    if (!state.trailingMemory.empty()) {
      LayOver(state.earlierMemory, state.trailingMemory);
      state.trailingMemory.clear();
    }
  }

  ProgressDraw& d = state.last;
  d.memoryText = MemoryText(state, freeMemory);
  d.counterShown = state.recordsReadCounter;
  ++state.recordsReadCounter;
  d.counterAfter = state.recordsReadCounter;
  if (recordEstimate != state.estimateValue) {
    state.estimateValue = recordEstimate;
    state.estimateRounded = std::lround(recordEstimate);
  }
  d.estimate = state.estimateRounded;
  d.columnBefore = state.progressColumn;

  const long e = d.estimate;
  if (e < 40) {
    ++state.progressColumn;
  } else if (e >= 104) {
    const long step = e / 52;
    if (state.recordsReadCounter % step == 1) ++state.progressColumn;
  } else {
    const long linesRead = static_cast<long>(state.recordsReadCounter) - 1;
    const int cells = static_cast<int>(std::min<long>(kBarCells, linesRead * kBarCells / e));
    state.progressColumn = std::max(state.progressColumn, kBarStart + cells);
  }
  d.columnAfter = state.progressColumn;
  state.pending = true;
  state.earlierIsMemoryText = state.earlierMemory == state.memoryValueText;
  kit.Defer(&state);
  if (d.columnBefore < e && state.progressColumn >= e) Chime(kit, 30);
}

void CountReadLines(ConsoleKit& kit, ProgressState& state, double recordEstimate,
                    std::uint64_t freeMemory, std::uint64_t lines) {
  while (lines > 0) {
    // Lines the inline count takes one by one, up to the next bar step:
    // each only moves the counters on.
    if (CountReadLine(state, recordEstimate, freeMemory)) {
      --lines;
      const auto step = static_cast<std::uint32_t>(state.last.estimate / 52);
      const std::uint32_t counter = state.recordsReadCounter;
      // The next counter c with c % step == 1 lies `toStep` lines on.
      std::uint32_t toStep = (step + 1 - counter % step) % step;
      if (toStep == 0) toStep = step;
      const std::uint64_t run = std::min<std::uint64_t>(lines, toStep - 1);
      if (run > 0) {
        state.recordsReadCounter = counter + static_cast<std::uint32_t>(run);
        state.last.counterShown = state.recordsReadCounter - 1;
        state.last.counterAfter = state.recordsReadCounter;
        lines -= run;
      }
      continue;
    }
    ScreenOnly guard(kit);
    ShowReadProgress(kit, state, recordEstimate, freeMemory);
    --lines;
  }
}

void ShowMemoryAvailable(ConsoleKit& kit, ProgressState& state, std::uint64_t freeMemory) {
  const std::string& text = MemoryText(state, freeMemory);
  if (state.pending) {
    kit.Defer(&state);  // waiting already: drawn after the update
    LayOver(state.trailingMemory, text);
    return;
  }
  ScreenOnly guard(kit);
  DrawMemoryLine(kit, text);
}

void CloseStatusWindow(ConsoleKit& kit, ProgressState& state) {
  DisposeStatusWindow(kit, state);
  if (!state.screenCopy.empty()) {
    kit.SetWindow(1, 1, 80, 25);
    kit.RestoreRegion(1, 1, 80, 25, true, state.screenCopy);
  }
  kit.Present();
}

void DisposeStatusWindow(ConsoleKit& kit, ProgressState& state) {
  if (!state.windowOpen) return;
  kit.DisposeFramedWindow(state.statusWindow);
  state.windowOpen = false;
}

void UpdateElapsed(Elapsed& elapsed, double runStartSeconds, double nowSeconds) {
  elapsed.seconds = nowSeconds - runStartSeconds;
  // Both readings are times of day: a run that passed midnight has a
  // negative difference, one day short.
  if (elapsed.seconds < 0) elapsed.seconds += 86400;
  if (elapsed.seconds > 59) elapsed.minutes = elapsed.seconds / 60;
}

void ShowDirStatus(ConsoleKit& kit, const DirStatus& status) {
  ScreenOnly guard(kit);

  kit.MoveCursor(1, 21);
  Coloured(kit, kWhite, "Press ");
  kit.SetForeground(kBlink + kLightRed);
  kit.SetBackground(kBlue);
  kit.Out("<ESC>");
  kit.SetForeground(kWhite);
  kit.SetBackground(kBlack);
  kit.Out(" to Abort");
  kit.Out(kLineEnd);

  kit.MoveCursor(1, 22);
  Coloured(kit, kLightGreen, "Elapsed Time : ");
  Coloured(kit, kWhite, ElapsedText(status.elapsed));
  kit.ClearToLineEnd();

  kit.MoveCursor(1, 23);
  Coloured(kit, kLightCyan, "Updated (");
  Coloured(kit, kLightMagenta, std::to_string(status.entriesUpdatedInFile));
  Coloured(kit, kLightCyan, ") Entries in file -> ");
  ColouredLiteral(kit, kWhite, ShortDirName(status.dirFilePath));
  kit.ClearToLineEnd();
  kit.MoveCursor(46, 23);
  Coloured(kit, kLightCyan, "Total Dir Entries Updated : ");
  Coloured(kit, kLightMagenta, support::RightAligned(status.entriesUpdatedTotal, 4));

  kit.MoveCursor(1, 14);
  Coloured(kit, kRed, "Current Dir File: ");
  kit.ClearToLineEnd();
  ColouredLiteral(kit, kWhite, status.dirDescription);
  kit.Out(kLineEnd);

  kit.MoveCursor(1, 15);
  Coloured(kit, kLightGreen, "Current Conference: ");
  ColouredLiteral(kit, kWhite, status.conferenceName);
  kit.ClearToLineEnd();
  for (int row = 16; row <= 18; ++row) {
    kit.MoveCursor(1, row);
    kit.ClearToLineEnd();
  }

  kit.MoveCursor(1, 3);
  kit.SetBackground(kBlack);
  Coloured(kit, kBrown, "Filename      Size     Date     File Description");
  kit.Out(kLineEnd);

  kit.MoveCursor(1, 4);
  Coloured(kit, kWhite,
           std::string(13, kUpperHalfChar) + ' ' + std::string(8, kUpperHalfChar) + ' ' +
               std::string(8, kUpperHalfChar) + ' ' + std::string(48, kUpperHalfChar));
  kit.Out(kLineEnd);

  kit.MoveCursor(1, 11);
  Coloured(kit, kGreen, "Last File Action");
  kit.ClearToLineEnd();

  kit.MoveCursor(1, 12);
  Coloured(kit, kYellow, "Reading  : ");
  ColouredLiteral(kit, kWhite, status.dirFilePath);
  kit.ClearToLineEnd();

  kit.MoveCursor(1, 13);
  Coloured(kit, kYellow, "# of Files Left to Match: ");
  Coloured(kit, kWhite, std::to_string(status.recordsLeftToMatch));
  kit.ClearToLineEnd();

  kit.MoveCursor(1, 1);
  Coloured(kit, kLightGreen, "Scanning work file for Match to: ");
  kit.ClearToLineEnd();
  kit.SetForeground(kWhite);
  ShowCursor(kit);
  kit.OutLiteral(status.entryKey);
  HideCursor(kit);
}

}  // namespace merix::console
