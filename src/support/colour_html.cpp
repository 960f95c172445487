/*
 * Turns parsed colour lines into one HTML page with its style sheet built in. ColourHtmlPage
 * writes the head and the escaped title, then has AppendLine split each line into spans of equal
 * attribute. The class names from ClassesOf must match the selectors that StyleSheet writes; both
 * take their digits from kHexDigits.
 */
#include "support/colour_html.h"

#include <array>

#include "platform/cp437.h"

namespace merix::support {

namespace {

// The 16 colours of the VGA text mode, in PC colour order.
constexpr std::array<const char*, 16> kVgaColours = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff"};

constexpr const char* kHexDigits = "0123456789ABCDEF";

// Blinking comes from step-end: the text keeps its colour for the first half of each second and is
// transparent for the second half, while the background stays.
std::string StyleSheet() {
  std::string css =
      "body{margin:0;background:#000000}\n"
      "pre{margin:0;padding:0;font-family:\"Px IBM VGA8\",\"Px437 IBM VGA8\","
      "\"Px IBM VGA9\",monospace;font-size:16px;line-height:16px;"
      "color:#aaaaaa;background:#000000}\n"
      ".k{animation:k 1s step-end infinite}\n"
      "@keyframes k{50%{color:transparent}}\n"
      "@media (prefers-reduced-motion:reduce){.k{animation:none}}\n";
  for (int i = 0; i < 16; ++i) {
    css += std::string(".f") + kHexDigits[i] + "{color:" + kVgaColours[i] + "}\n";
    css += std::string(".b") + kHexDigits[i] + "{background:" + kVgaColours[i] + "}\n";
  }
  return css;
}

void AppendEscaped(std::string& out, std::string_view cp437) {
  for (char c : cp437) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      // The cast keeps bytes from 0x80 up from turning negative where char is signed.
      default: out += platform::Cp437Glyph(static_cast<std::uint8_t>(c));
    }
  }
}

// Attribute 0x9A has foreground A and background 9: "fA b9" with ice, otherwise "fA b1 k", since 9
// - 8 = 1.
std::string ClassesOf(std::uint8_t attribute, bool ice) {
  const int fg = attribute & 0x0F;
  const int bg = attribute >> 4;
  std::string classes = std::string("f") + kHexDigits[fg] + " b";
  if (ice || bg < 8) return classes + kHexDigits[bg];
  return classes + kHexDigits[bg - 8] + " k";
}

void AppendLine(std::string& out, const ColourLine& line, bool ice) {
  for (std::size_t i = 0; i < line.size();) {
    const std::uint8_t attribute = line[i].attribute;
    std::string text;
    // The first cell always matches its own attribute, so each pass consumes at least one cell and
    // the outer loop ends.
    for (; i < line.size() && line[i].attribute == attribute; ++i)
      text += static_cast<char>(line[i].character);
    out += "<span class=\"" + ClassesOf(attribute, ice) + "\">";
    AppendEscaped(out, text);
    out += "</span>";
  }
  out += '\n';
}

}  // namespace

std::string ColourHtmlPage(const std::vector<ColourLine>& lines, std::string_view title, bool ice) {
  std::string page =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n"
      "<title>";
  AppendEscaped(page, title);
  // HTML parsers drop a newline directly after <pre>, so this one adds no blank line to the
  // display.
  page += "</title>\n<style>\n" + StyleSheet() + "</style>\n</head>\n<body>\n<pre>\n";
  for (const ColourLine& line : lines) AppendLine(page, line, ice);
  page += "</pre>\n</body>\n</html>\n";
  return page;
}

}  // namespace merix::support
