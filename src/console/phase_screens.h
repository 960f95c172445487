// The screens of the two long phases: the download-phase screen with its
// framed "[ Status ]" window and progress bar, the elapsed-time reading, and
// the DIR-phase status screen. Each takes the values it shows as plain data.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/console_kit.h"

namespace merix::console {

struct Elapsed {
  double seconds = 0;
  double minutes = 0;
};

// Progress of the download-log phase.
struct ProgressState {
  int progressColumn = 14;
  // Lines read + 1. Wider than 16 bits: a long log must not wrap the count
  // shown, the bar or the percentage back to the start.
  std::uint32_t recordsReadCounter = 1;
  FramedWindow statusWindow;
  std::vector<std::uint8_t> screenCopy;
  bool windowOpen = false;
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
