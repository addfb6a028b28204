// Small services every screen of the program shares: the bell, a text at a
// place on the screen, and the upper case of a key for menu letters and
// yes/no answers.
#pragma once

#include <cstdint>

namespace quarnex {

inline constexpr char kBell = 0x07;  // BEL: rings, writes nothing, keeps the cursor

// Rings the bell through the teletype output, as a refused key does.
void beep();

// Puts the cursor at (row, column) and writes text there as a teletype; the
// cursor ends after the text.
void print_at(std::uint8_t row, std::uint8_t column, const char* text);

// The key code with the letters a-z made upper case; every other code,
// extended keys included, as it is.
std::uint16_t upper_case(std::uint16_t code);

}  // namespace quarnex
