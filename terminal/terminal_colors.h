// How a PC text attribute byte looks on a curses terminal. Kept free of curses
// types so the mapping can be tested without a terminal.
#pragma once

#include <cstdint>

namespace quarnex::terminal {

// What the terminal can show.
enum class ColorDepth {
    None,     // no colours: attributes only
    Eight,    // eight colours: bright foregrounds through bold
    Sixteen,  // sixteen or more colours: bright foregrounds as real colours
};

ColorDepth color_depth_for(bool has_colors, int colors);

// Curses colour numbers follow the ANSI order (red = 1, blue = 4), the PC
// order is the other way round (blue = 1, red = 4): bits 0 and 2 swap.
int curses_color_for_pc(int pc_color);

struct CellLook {
    bool colored = false;  // when false the colours below are unused
    int foreground = 0;    // curses colour number
    int background = 0;
    bool bold = false;
    bool reverse = false;
    bool blink = false;
    bool operator==(const CellLook&) const = default;
};

// Foreground is the low four bits, background bits 4 to 6, bit 7 blink.
CellLook look_for_attribute(std::uint8_t attribute, ColorDepth depth);

}  // namespace quarnex::terminal
