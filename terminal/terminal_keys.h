// Terminal input to PC keys: what a US keyboard's BIOS would have put in the
// keyboard buffer for the key the user pressed.
#pragma once

#include <optional>

#include "platform/pc_keys.h"

namespace quarnex::terminal {

// Decodes one value as curses' getch returns it with the keypad on: a byte
// of input, or a KEY_* code for a key that arrived as an escape sequence.
// Input with no PC key (mouse, resize, bytes of non-ASCII text, keys the PC
// keyboard lacks) has none.
std::optional<platform::PcKey> pc_key_for_terminal_input(int input);

}  // namespace quarnex::terminal
