// Error texts and the run-time error box.

#include "support/error_text.h"

#include <algorithm>
#include <string>

#include "support/text.h"

namespace merix::support {

namespace {

std::string_view ClassWord(int code) {
  if (code >= 1 && code <= 99) return "DOS";
  if (code >= 100 && code <= 149) return "I/O";
  if (code >= 150 && code <= 199) return "CRITICAL";
  if (code >= 200 && code <= 249) return "FATAL";
  return "UNKNOWN";
}

struct Message {
  int code;
  std::string_view text;
};

constexpr Message kMessages[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Bad file handle"},
    {12, "Bad file access code"},
    {15, "Bad drive number"},
    {16, "Can't remove current dir"},
    {17, "Can't rename across drives"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Bad numeric format"},
    {150, "Disk is write-protected"},
    {151, "Unknown diskette unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown diskette type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check"},
    {202, "Stack overflow"},
    {203, "Heap overflow"},
    {204, "Bad pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Bad floating point operation"},
};

constexpr char kShade = '\xB1';
constexpr std::size_t kBoxWidth = 60;
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

std::string ErrorText(std::int16_t code) {
  std::string text(ClassWord(code));
  text += " ERROR: ";
  for (const Message& message : kMessages) {
    if (message.code == code) return text += message.text;
  }
  return text += std::to_string(code);
}

// The widest location line: one column short of the screen, so that the
// line never wraps.
constexpr std::size_t kLocationLineWidth = 79;
constexpr std::string_view kLocationLead = "      Runtime error NNN at location ";
constexpr std::size_t kLocationRoom =
    kLocationLineWidth - 2 * 5 - kLocationLead.size() - 5;

std::string BoxLocation(std::string_view location) {
  if (location.size() <= kLocationRoom) return std::string(location);
  const std::size_t keep = kLocationRoom - 3;
  const std::size_t head = keep / 2;
  return std::string(location.substr(0, head)) + "..." +
         std::string(location.substr(location.size() - (keep - head)));
}

// The box has room for the place of failure. A segment:offset address means
// nothing in this program, so the place is the failed operation in words,
// e.g. "WRITE C:\PCB\DIR1.$$$", which is what a bug report needs; with a
// long file name the third line grows past the box's 60 columns, up to one
// short of the screen's width (BoxLocation).
void ShowRuntimeErrorBox(ReportScreen& screen, std::uint16_t number,
                         std::string_view location) {
  const std::string shades5(5, kShade);
  const std::string border(kBoxWidth, kShade);

  const std::string numberText = RightAligned(number, 3);

  std::string box;
  box += '\a';
  box += kLineEnd;
  box += border;
  box += kLineEnd;
  box += shades5 + "      Runtime error " + numberText + " at location ";
  // The location names a file whose path came from a file: shown, not obeyed.
  screen.SetErrorText(true);
  screen.Out(box);
  screen.OutLiteral(BoxLocation(location));
  box = "     " + shades5;
  box += kLineEnd;
  // The message over the blanks from column 12 of a line whose right border
  // is at columns 56-60; a long message covers the border. The line is
  // composed whole rather than drawn twice with a CR between, so the screen
  // is the same and the plain log shows it as one line.
  std::string messageLine = std::string(kBoxWidth - shades5.size(), ' ') + shades5;
  std::string message = shades5 + "      " + ErrorText(static_cast<std::int16_t>(number));
  messageLine.replace(0, std::min(message.size(), messageLine.size()), message);
  box += messageLine;
  box += kLineEnd;
  box += border;
  box += kLineEnd;
  screen.Out(box);
}

}  // namespace merix::support
