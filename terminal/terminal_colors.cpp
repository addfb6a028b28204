#include "terminal/terminal_colors.h"

#include <array>
#include <cstddef>

namespace quarnex::terminal {

namespace {

struct Rgb {
    int red, green, blue;
};

// The sixteen PC text colours as a colour display shows them.
constexpr std::array<Rgb, 16> kPcPalette = {{
    {0, 0, 0},       {0, 0, 170},     {0, 170, 0},     {0, 170, 170},
    {170, 0, 0},     {170, 0, 170},   {170, 85, 0},    {170, 170, 170},
    {85, 85, 85},    {85, 85, 255},   {85, 255, 85},   {85, 255, 255},
    {255, 85, 85},   {255, 85, 255},  {255, 255, 85},  {255, 255, 255},
}};

// Perceived brightness (Rec. 601 weights, in thousandths). Only used to order
// two colours on a terminal without colours.
constexpr int brightness(int pc_color) {
    const Rgb& c = kPcPalette[static_cast<std::size_t>(pc_color)];
    return 299 * c.red + 587 * c.green + 114 * c.blue;
}

}  // namespace

ColorDepth color_depth_for(bool has_colors, int colors) {
    if (!has_colors || colors < 8) return ColorDepth::None;
    return colors >= 16 ? ColorDepth::Sixteen : ColorDepth::Eight;
}

int curses_color_for_pc(int pc_color) {
    const int low = pc_color & 7;
    const int ansi = ((low & 1) << 2) | (low & 2) | ((low & 4) >> 2);
    return ansi | (pc_color & 8);
}

CellLook look_for_attribute(std::uint8_t attribute, ColorDepth depth) {
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    CellLook look;
    // Bit 7 blinks in the PC's default text mode; the terminal's blink is the
    // nearest thing it has.
    look.blink = (attribute & 0x80) != 0;
    switch (depth) {
    case ColorDepth::Sixteen:
        look.colored = true;
        look.foreground = curses_color_for_pc(foreground);
        look.background = curses_color_for_pc(background);
        break;
    case ColorDepth::Eight:
        look.colored = true;
        look.foreground = curses_color_for_pc(foreground & 7);
        look.background = curses_color_for_pc(background);
        look.bold = (foreground & 8) != 0;
        break;
    case ColorDepth::None:
        // Text on a background brighter than itself (0x70 and the like) is
        // the PC's inverse video; a bright foreground stands out as bold.
        look.reverse = brightness(background) > brightness(foreground);
        look.bold = (foreground & 8) != 0;
        break;
    }
    return look;
}

}  // namespace quarnex::terminal
