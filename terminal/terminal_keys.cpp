#define NCURSES_WIDECHAR 1
#include "terminal/terminal_keys.h"

#include <curses.h>

#include <cstdint>

namespace quarnex::terminal {

using platform::PcKey;

namespace {

// The name of the PC key that a terminal key or control byte stands for.
const char* pc_key_name(int input) {
    switch (input) {
    // A terminal sends CR or LF for Enter depending on its modes.
    case '\r':
    case '\n':
    case KEY_ENTER: return "Enter";
    // Backspace arrives as DEL or BS depending on the terminal.
    case 8:
    case 127:
    case KEY_BACKSPACE: return "Bksp";
    case '\t': return "Tab";
    case 27: return "Esc";
    case KEY_UP: return "Up";
    case KEY_DOWN: return "Down";
    case KEY_LEFT: return "Left";
    case KEY_RIGHT: return "Right";
    case KEY_HOME:
    case KEY_A1:    // keypad 7
    case KEY_FIND:  // what vt220-like terminals call Home
        return "Home";
    case KEY_END:
    case KEY_C1:      // keypad 1
    case KEY_SELECT:  // what vt220-like terminals call End
        return "End";
    case KEY_PPAGE:
    case KEY_A3: return "PgUp";
    case KEY_NPAGE:
    case KEY_C3: return "PgDn";
    case KEY_IC: return "Ins";
    case KEY_DC: return "Del";
    case KEY_F(1): return "F1";
    case KEY_F(2): return "F2";
    case KEY_F(3): return "F3";
    case KEY_F(4): return "F4";
    case KEY_F(5): return "F5";
    case KEY_F(6): return "F6";
    case KEY_F(7): return "F7";
    case KEY_F(8): return "F8";
    case KEY_F(9): return "F9";
    case KEY_F(10): return "F10";
    // F11 and F12 have no key here: the keyboard BIOS's plain read, the one
    // the program uses, never delivers them.
    default: return nullptr;
    }
}

}  // namespace

std::optional<PcKey> pc_key_for_terminal_input(int input) {
    if (const char* name = pc_key_name(input)) return platform::pc_key_named(name);
    if (input == KEY_BTAB) return PcKey{0x00, 0x0F};  // Shift-Tab
    // Bytes above 0x7F are parts of non-ASCII text, which the US keyboard
    // cannot type.
    if (input < 1 || input > 0x7E) return std::nullopt;
    return platform::pc_key_for_character(static_cast<std::uint8_t>(input));
}

}  // namespace quarnex::terminal
