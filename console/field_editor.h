// The numeric field editor: a non-negative decimal number in a fixed-width
// field, digits entering from the right at a movable cursor.
#pragma once

#include <cstdint>

namespace quarnex {

// Widest field the program edits (the byte offset of the manual entry screen).
inline constexpr std::uint8_t kMaxFieldWidth = 6;

std::uint16_t edit_number(std::uint8_t row, std::uint8_t column, std::uint8_t width,
                          std::uint16_t initial_value);
// digits: width + 2 entries, units first.
void show_digits(std::uint8_t row, std::uint8_t column, std::uint8_t width,
                 const std::uint8_t* digits);

}  // namespace quarnex
