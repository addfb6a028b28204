// The text screen as text: each row's glyphs as UTF-8, trailing blanks
// trimmed and every blank-looking cell a plain space, one row a line. What
// the headless dump prints, what the terminal leaves behind on the way out,
// and what tests compare.
#pragma once

#include <cstddef>
#include <string>

#include "platform/text_screen.h"

namespace quarnex::platform {

enum class BlankRows {
    Kept,     // all 25 rows, a blank one as an empty line
    Dropped,  // only the rows that show something
};

// Room for any screen's text: every glyph of code page 437 is in the BMP, so
// a cell takes at most three bytes, and each row ends with "\n".
inline constexpr std::size_t kScreenTextCapacity =
    static_cast<std::size_t>(kScreenRows) * (kScreenColumns * 3 + 1);

// One row without its "\n"; returns the length. At most kScreenColumns * 3 bytes.
std::size_t write_row_text(const TextScreen& screen, int row, char* out);
// Writes the text into out (kScreenTextCapacity bytes) and returns its length.
// Only table look-ups and stores: a signal handler may call it.
std::size_t write_screen_text(const TextScreen& screen, BlankRows rows, char* out);

std::string screen_text(const TextScreen& screen, BlankRows rows = BlankRows::Kept);

}  // namespace quarnex::platform
