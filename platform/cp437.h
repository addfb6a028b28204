// Code page 437, the character set of the PC's text mode, as Unicode: what
// each of the 256 character codes looks like on the screen.
#pragma once

#include <cstdint>
#include <string>

namespace quarnex::platform {

// The glyph of a character code. 0x00 shows as a blank (U+0020); 0xFF is the
// no-break space U+00A0, which also shows as a blank.
char32_t cp437_to_unicode(std::uint8_t code);
// The same glyph encoded as UTF-8 (one to three bytes).
std::string cp437_to_utf8(std::uint8_t code);
// An ASCII character that stands for the glyph on a terminal that cannot
// show it (a locale without UTF-8): the character itself for printable
// ASCII, '>' '<' '^' 'v' for the pointers and arrows, '|' '-' '+' for the
// box-drawing lines and corners, '#' for the blocks, '?' for the rest, and a
// blank for the blank codes.
char cp437_to_ascii(std::uint8_t code);
// True for the codes that show as an empty cell: 0x00, 0x20 and 0xFF.
bool cp437_is_blank(std::uint8_t code);

}  // namespace quarnex::platform
