// The screens of the two long phases: the download-phase screen with its
// framed "[ Status ]" window and progress bar, the elapsed-time reading, and
// the DIR-phase status screen. Each takes the values it shows as plain data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console_kit.h"

namespace merix::console {

struct Elapsed {
  double seconds = 0;
  double minutes = 0;
};

// What one line's progress update draws, taken when the line was read.
struct ProgressDraw {
  std::uint32_t counterShown = 0;  // the "Records Read: " value
  std::uint32_t counterAfter = 0;  // the counter the percentage relates
  int columnBefore = 14;           // progressColumn before the line
  int columnAfter = 14;            // and after it
  long estimate = 0;               // the rounded estimate E
  std::string memoryText;          // the free memory with separators
};

// Progress of the download-log phase. The per-line update is a deferred
// drawing: the kit draws it before the screen is next looked at or shown,
// so a log of millions of lines costs a drawing per frame, and every frame
// and every look at the screen finds exactly what drawing each line would
// have left.
struct ProgressState : DeferredDrawing {
  int progressColumn = 14;
  // Lines read + 1. Wider than 16 bits: a long log must not wrap the count
  // shown, the bar or the percentage back to the start.
  std::uint32_t recordsReadCounter = 1;
  FramedWindow statusWindow;
  std::vector<std::uint8_t> screenCopy;
  bool windowOpen = false;

  // The last line's update, not yet drawn, and what the lines before it
  // that were not drawn either left: the memory text laid over itself, the
  // bar cells they covered and their last percentage.
  bool pending = false;
  ProgressDraw last;
  std::string earlierMemory;
  int earlierBarFrom = 0;  // 0: none
  int earlierBarTo = 0;
  std::uint32_t earlierPercentCounter = 0;  // 0: none
  bool earlierIsMemoryText = false;  // earlierMemory equals memoryValueText
  // The memory text a name first met drew after the last line's update
  // (ShowMemoryAvailable), not yet drawn either; empty: none.
  std::string trailingMemory;
  std::uint64_t memoryValue = ~std::uint64_t{0};
  std::string memoryValueText;
  // The estimate rounded, kept for the next line (the estimate stays).
  double estimateValue = -1;
  long estimateRounded = 0;

  void Draw(ConsoleKit& kit) override;
};

// Rows 9, 21, 22, 24, 23 and 1 of the download-phase screen.
void DrawDownloadScreen(ConsoleKit& kit, std::string_view boardTitle,
                        std::string_view firstArgument, bool recreate);
// The track under the bar is one cell per expected line for a log of fewer
// than 40 lines, else the whole 52-cell scale the bar moves across.
void OpenStatusWindow(ConsoleKit& kit, ProgressState& state, std::uint16_t progressScale,
                      double recordEstimate);
// freeMemory: the bytes shown after "Memory Available: ".
void ShowReadProgress(ConsoleKit& kit, ProgressState& state, double recordEstimate,
                      std::uint64_t freeMemory);

// The same for most lines of a long log, inline: when the line before was
// not drawn, left nothing but the memory text that already lies under it
// (the drawing still waiting is this state's), and this line moves no bar
// cell either, only the counters change; false when the line needs
// ShowReadProgress.
inline bool CountReadLine(ProgressState& state, double recordEstimate, std::uint64_t freeMemory) {
  ProgressDraw& last = state.last;
  if (!state.pending || freeMemory != state.memoryValue || recordEstimate != state.estimateValue ||
      last.estimate < 104 || last.columnAfter != last.columnBefore) {
    return false;
  }
  if (!state.trailingMemory.empty()) {
    // A name first met showed the memory text that every part of the
    // waiting drawing shows already: this line's update, drawn after it,
    // writes those cells again and leaves the cursor where it leaves it.
    const std::string& text = state.memoryValueText;
    if (state.trailingMemory != text || last.memoryText != text || state.earlierMemory != text) {
      return false;
    }
    state.trailingMemory.clear();
    state.earlierIsMemoryText = true;
  } else if (!state.earlierIsMemoryText) {
    return false;
  }
  const std::uint32_t counter = state.recordsReadCounter + 1;
  if (counter % static_cast<std::uint32_t>(last.estimate / 52) == 1) return false;
  last.counterShown = state.recordsReadCounter;
  state.recordsReadCounter = counter;
  last.counterAfter = counter;
  return true;
}
// The progress of `lines` lines read one after another, each as
// CountReadLine or else ShowReadProgress would count it, the runs between
// two bar steps at once: what the screen shows after it is what those
// calls leave.
void CountReadLines(ConsoleKit& kit, ProgressState& state, double recordEstimate,
                    std::uint64_t freeMemory, std::uint64_t lines);
// "Memory Available: N Bytes" at row 2 and a line end, as a name first met
// shows it. While a progress update waits to be drawn it waits with it and
// is drawn after it, so the screen is the same whenever it is looked at.
void ShowMemoryAvailable(ConsoleKit& kit, ProgressState& state, std::uint64_t freeMemory);
void CloseStatusWindow(ConsoleKit& kit, ProgressState& state);
// On ESC the window is only disposed of.
void DisposeStatusWindow(ConsoleKit& kit, ProgressState& state);

// elapsed := now - start, corrected across midnight.
void UpdateElapsed(Elapsed& elapsed, double runStartSeconds, double nowSeconds);

struct DirStatus {
  Elapsed elapsed;
  std::uint32_t entriesUpdatedInFile = 0;
  std::uint32_t entriesUpdatedTotal = 0;
  std::int32_t recordsLeftToMatch = 0;
  std::string_view dirFilePath;
  std::string_view dirDescription;
  std::string_view conferenceName;
  std::string_view entryKey;
};

void ShowDirStatus(ConsoleKit& kit, const DirStatus& status);

}  // namespace merix::console
