#include "console/screen_services.h"

#include <cstdarg>
#include <cstdio>
#include <string_view>

#include "pc/pc_services.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kLastRow = 24;
constexpr std::uint8_t kLastColumn = 79;
constexpr std::uint8_t kScanCodeOffset = 128;

constexpr std::uint8_t kMessageRow = 24;
constexpr std::uint8_t kMessageColumn = 42;
constexpr std::uint8_t kPromptRow = 23;
constexpr std::uint8_t kPromptColumn = 1;

// Room for the longest line the program prints, and a full screen row besides.
constexpr std::size_t kPrintBufferBytes = 512;

}  // namespace

void set_cursor(std::uint8_t row, std::uint8_t column) { pc::video_set_cursor(row, column); }

void get_cursor(std::uint8_t& row, std::uint8_t& column) { pc::video_get_cursor(row, column); }

void scroll_window_up(std::uint8_t lines, std::uint8_t top, std::uint8_t bottom, std::uint8_t left,
                      std::uint8_t right, std::uint8_t attribute) {
    pc::video_scroll_up(lines, attribute, top, left, bottom, right);
}

void scroll_window_down(std::uint8_t lines, std::uint8_t top, std::uint8_t bottom, std::uint8_t left,
                        std::uint8_t right, std::uint8_t attribute) {
    pc::video_scroll_down(lines, attribute, top, left, bottom, right);
}

void clear_screen() { scroll_window_up(0, 0, kLastRow, 0, kLastColumn, kAttrNormal); }

// A one-line window scrolled by one line is blanked: the rest of the row goes
// and the cursor stays where it is.
void clear_to_end_of_line() {
    std::uint8_t row = 0;
    std::uint8_t column = 0;
    get_cursor(row, column);
    scroll_window_up(1, row, row, column, kLastColumn, kAttrNormal);
}

void write_colored_string(std::uint8_t row, std::uint8_t column, const char* text,
                          std::uint8_t attribute) {
    for (const char* c = text; *c != '\0'; ++c) {
        set_cursor(row, column);
        pc::video_write_character(static_cast<std::uint8_t>(*c), attribute);
        ++column;
    }
}

// Formatted into a buffer on the stack: no allocation. The length comes from
// the formatter, not from the text, so a "%c" of 0 is written like any other
// character; output longer than the buffer is cut at its end.
void print_at_cursor(const char* format, ...) {
    char buffer[kPrintBufferBytes];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    if (length <= 0) return;
    const std::size_t written =
        static_cast<std::size_t>(length) < sizeof buffer ? static_cast<std::size_t>(length) : sizeof buffer - 1;
    pc::console_write(std::string_view(buffer, written));
}

void print_number_at_cursor(int value, std::uint8_t width) {
    if (width > kMaxNumberWidth) width = kMaxNumberWidth;
    char text[kMaxNumberWidth + 1];  // the widest: the width, or ten digits and a sign
    char* const end = text + sizeof text;
    char* first = end;
    // The magnitude in unsigned arithmetic: the most negative int has none in int.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--first = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--first = '-';
    while (end - first < width) *--first = ' ';
    pc::console_write(std::string_view(first, static_cast<std::size_t>(end - first)));
}

std::uint16_t read_key() {
    const std::uint8_t character = pc::dos_read_char();
    if (character != 0) return character;
    const std::uint8_t scan_code = pc::dos_read_char();
    return static_cast<std::uint8_t>(scan_code + kScanCodeOffset);
}

std::uint8_t read_bios_key(std::uint16_t& scan_code) {
    const std::uint16_t key_word = pc::bios_wait_key();
    scan_code = static_cast<std::uint16_t>(key_word >> 8);
    return static_cast<std::uint8_t>(key_word & 0xFF);
}

// The keyboard interrupt appends at the same tail, so the tail is read, tested
// and moved with interrupts off; they come back on only if they were on.
std::uint16_t push_key_back(std::uint8_t character, std::uint8_t scan_code) {
    const bool were_enabled = pc::save_interrupts_and_disable();
    const std::uint16_t tail = pc::bios_data_read_word(pc::kBdaKeyboardTail);
    std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
    if (next >= pc::kBdaKeyboardEnd) next = pc::kBdaKeyboardStart;
    std::uint16_t result = 1;
    if (next != pc::bios_data_read_word(pc::kBdaKeyboardHead)) {
        pc::bios_data_write_word(tail, static_cast<std::uint16_t>(scan_code * 256 + character));
        pc::bios_data_write_word(pc::kBdaKeyboardTail, next);
        result = 0;
    }
    pc::restore_interrupts(were_enabled);
    return result;
}

// The slot before the head takes the key and becomes the head. The ring is
// full on the same condition as for an append: that slot is the tail's.
std::uint16_t push_key_front(std::uint8_t character, std::uint8_t scan_code) {
    const bool were_enabled = pc::save_interrupts_and_disable();
    const std::uint16_t head = pc::bios_data_read_word(pc::kBdaKeyboardHead);
    const std::uint16_t before = static_cast<std::uint16_t>(
        (head == pc::kBdaKeyboardStart ? pc::kBdaKeyboardEnd : head) - 2);
    std::uint16_t result = 1;
    if (before != pc::bios_data_read_word(pc::kBdaKeyboardTail)) {
        pc::bios_data_write_word(before, static_cast<std::uint16_t>(scan_code * 256 + character));
        pc::bios_data_write_word(pc::kBdaKeyboardHead, before);
        result = 0;
    }
    pc::restore_interrupts(were_enabled);
    return result;
}

std::uint16_t key_waiting() { return pc::dos_key_waiting() ? 1 : 0; }

std::uint8_t read_char() { return pc::dos_read_char(); }

void show_message(const char* text) {
    pc::note_last_message(text);
    set_cursor(kMessageRow, kMessageColumn);
    clear_to_end_of_line();
    print_at_cursor("%s", text);
    wait_any_key();
    set_cursor(kMessageRow, kMessageColumn);
    clear_to_end_of_line();
}

// Esc at the prompt only leaves a mark behind it; the caller goes on as after
// any other key. An extended key leaves its scan code for the next read.
void wait_any_key() {
    set_cursor(kPromptRow, kPromptColumn);
    print_at_cursor(" PRESS ANY KEY TO CONTINUE :   ");
    if (read_char() == key::Esc) print_fatal_mark();
}

void print_fatal_mark() { print_at_cursor("   FATAL ERROR  "); }

}  // namespace quarnex
