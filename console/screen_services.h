// Screen and keyboard services for the operations: cursor, windows, coloured
// text, formatted output at the cursor, keys with one code per key, the
// message line with its key prompt, and pushing a key back into the keyboard
// buffer. Built on the platform's video, keyboard and console services.
#pragma once

#include <cstdint>

namespace quarnex {

// Key codes returned by read_key: the character code, or 128 + scan code for
// an extended key (kept to 8 bits).
namespace key {
inline constexpr std::uint16_t Backspace = 8;
inline constexpr std::uint16_t Enter = 13;
inline constexpr std::uint16_t Esc = 27;
inline constexpr std::uint16_t Up = 200;
inline constexpr std::uint16_t Left = 203;
inline constexpr std::uint16_t Right = 205;
inline constexpr std::uint16_t Down = 208;
inline constexpr std::uint16_t Ins = 210;
inline constexpr std::uint16_t Del = 211;
}  // namespace key

inline constexpr std::uint8_t kAttrNormal = 0x07;   // light grey on black
inline constexpr std::uint8_t kAttrReverse = 0x70;  // black on light grey
inline constexpr char kPointerChar = 0x10;          // the pointer glyph

void set_cursor(std::uint8_t row, std::uint8_t column);
void get_cursor(std::uint8_t& row, std::uint8_t& column);
void scroll_window_up(std::uint8_t lines, std::uint8_t top, std::uint8_t bottom,
                      std::uint8_t left, std::uint8_t right, std::uint8_t attribute);
void scroll_window_down(std::uint8_t lines, std::uint8_t top, std::uint8_t bottom,
                        std::uint8_t left, std::uint8_t right, std::uint8_t attribute);
void clear_screen();
void clear_to_end_of_line();
void write_colored_string(std::uint8_t row, std::uint8_t column, const char* text,
                          std::uint8_t attribute);
// Standard formatted output as a teletype at the cursor.
void print_at_cursor(const char* format, ...) __attribute__((format(printf, 1, 2)));
// A decimal number right-aligned in `width` columns, as print_at_cursor("%*d",
// width, value) prints it (a longer number takes the room it needs), without
// the formatter: an operation's progress shows one at every track. Widths
// above kMaxNumberWidth are taken as kMaxNumberWidth.
inline constexpr std::uint8_t kMaxNumberWidth = 20;
void print_number_at_cursor(int value, std::uint8_t width);

std::uint16_t read_key();
std::uint8_t read_bios_key(std::uint16_t& scan_code);
std::uint16_t push_key_back(std::uint8_t character, std::uint8_t scan_code);
// Puts a key back in front of any keys waiting, so that it is the very next
// key read even when more were typed ahead. 0 when stored, 1 when the buffer
// was full (the key is dropped).
std::uint16_t push_key_front(std::uint8_t character, std::uint8_t scan_code);
std::uint16_t key_waiting();
std::uint8_t read_char();

void show_message(const char* text);
void wait_any_key();
void print_fatal_mark();

}  // namespace quarnex
