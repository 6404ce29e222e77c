#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Text that comes from outside (a document, the environment, the system) on its way to a
// terminal: made harmless, and measured in the columns it takes there. Every line of text
// output that holds such text goes through terminalLine or terminalText, so that a document
// cannot clear an operator's screen, retitle the window or forge a line.
namespace quarn::cli {

// `text` for one line of a terminal: line breaks, tabs and the line and paragraph separators
// become blanks; every other control character (C0, DEL, C1), every character that reorders
// the line (the bidirectional controls), and every byte that is not part of a well-formed
// UTF-8 sequence becomes '?'. Everything else is kept as it is.
std::string terminalLine(std::string_view text);

// The same for a block of lines: line breaks are kept, everything else as terminalLine.
std::string terminalText(std::string_view text);

// The columns `text` takes on a terminal: 2 for each East Asian wide or full-width character
// (and the emoji shown wide), 0 for combining marks and zero-width characters, 1 for the
// rest. A byte that is not part of well-formed UTF-8 counts 1 (terminalLine shows it as '?').
std::size_t displayWidth(std::string_view text);

// `text` cut to at most `width` columns, never inside a character, with "..." at the end when
// it was cut (for a width of at least 3).
std::string cutToWidth(std::string_view text, std::size_t width);

// `text` with blanks after it up to `width` columns (as it is when it is wider already).
std::string padToWidth(std::string_view text, std::size_t width);

}  // namespace quarn::cli
