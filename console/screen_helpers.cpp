/*
 * Bell, positioned text and ASCII upper-casing for console code.
 */
#include "console/screen_helpers.h"

#include "console/screen_services.h"

namespace quarnex {

void beep() { print_at_cursor("%c", kBell); }

void print_at(std::uint8_t row, std::uint8_t column, const char* text) {
    set_cursor(row, column);
    // Going through %s keeps percent signs in text literal.
    print_at_cursor("%s", text);
}

std::uint16_t upper_case(std::uint16_t code) {
    // 'b' gives 'B'; codes outside a to z pass unchanged.
    return (code >= 'a' && code <= 'z') ? static_cast<std::uint16_t>(code - 'a' + 'A') : code;
}

}  // namespace quarnex
