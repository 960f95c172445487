// A text in @X colour codes as a self-contained HTML page for a web site:
// UTF-8, one <pre> of the lines, the 16 VGA colours as style classes, and a
// font stack that starts with the VGA fonts of the PC font collection
// (Debian's fonts-pc) and falls back to the browser's monospace font.
//
// Each run of cells of one attribute is a <span class="fF bB">: F the
// foreground, B the background digit. A background of 8 to F is the dark
// background B-8 with blinking text (class "k"), or with `ice` the bright
// background B itself. Readers who ask for reduced motion see no blinking.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "support/colour_codes.h"

namespace merix::support {

// The page of `lines`; `title` (code page 437) becomes its title.
std::string ColourHtmlPage(const std::vector<ColourLine>& lines, std::string_view title, bool ice);

}  // namespace merix::support
