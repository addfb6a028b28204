#include "console/field_editor.h"

#include <array>

#include "console/screen_helpers.h"
#include "console/screen_services.h"

namespace quarnex {
namespace {

// Visible digits, the hidden digit behind them, and the slot that takes what
// an insert pushes out of the hidden digit.
using DigitBuffer = std::array<std::uint8_t, kMaxFieldWidth + 2>;

std::uint8_t screen_column(std::uint8_t column, std::uint8_t width, std::uint8_t position) {
    return static_cast<std::uint8_t>(column + width - position);
}

bool is_digit_key(std::uint16_t code) { return code >= '0' && code <= '9'; }

// A value with more digits than the field is split like any other: the field
// shows its low `width` decimal digits (of the unsigned value, so a 16-bit
// parameter of 40000 in a four-digit field shows as 0), and the digit above
// them waits in the hidden slot. The value itself is untouched until a digit
// is typed: Enter alone hands it back as it came.
void split_digits(std::uint16_t value, std::uint8_t width, DigitBuffer& digits) {
    digits.fill(0);
    unsigned rest = value;
    for (std::uint8_t i = 0; i <= width; ++i) {
        digits[i] = static_cast<std::uint8_t>(rest % 10);
        rest /= 10;
    }
}

std::uint16_t visible_value(std::uint8_t width, const DigitBuffer& digits) {
    std::uint16_t sum = 0;
    std::uint16_t power = 1;
    for (std::uint8_t i = 0; i < width; ++i) {
        sum = static_cast<std::uint16_t>(sum + digits[i] * power);
        power = static_cast<std::uint16_t>(power * 10);
    }
    return sum;
}

}  // namespace

void show_digits(std::uint8_t row, std::uint8_t column, std::uint8_t width, const std::uint8_t* digits) {
    bool leading = true;  // every digit so far (from the left) was 0
    for (int k = width - 1; k >= 0; --k) {
        const auto position = static_cast<std::uint8_t>(k);
        set_cursor(row, screen_column(column, width, position));
        if (digits[k] != 0) leading = false;
        if (leading && k != 0) {
            print_at_cursor(" ");
        } else {
            print_at_cursor("%d", digits[k]);
        }
    }
}

std::uint16_t edit_number(std::uint8_t row, std::uint8_t column, std::uint8_t width,
                          std::uint16_t initial_value) {
    if (width > kMaxFieldWidth) width = kMaxFieldWidth;  // the buffer holds no more
    DigitBuffer digits{};
    split_digits(initial_value, width, digits);
    show_digits(row, column, width, digits.data());

    std::uint8_t position = 0;
    bool fresh = true;
    for (;;) {
        set_cursor(row, screen_column(column, width, position));
        const std::uint16_t code = read_key();
        if (is_digit_key(code)) {
            if (fresh) {
                for (std::uint8_t i = 0; i <= width; ++i) digits[i] = 0;
            }
            for (int i = width; i >= position; --i) digits[i + 1] = digits[i];
            digits[position] = static_cast<std::uint8_t>(code - '0');
            fresh = false;
            show_digits(row, column, width, digits.data());
        } else if (code == key::Backspace) {
            if (fresh || position == width) continue;
            for (std::uint8_t i = 0; i < width; ++i) digits[i] = digits[i + 1];
            digits[width] = 0;
            show_digits(row, column, width, digits.data());
        } else if (code == key::Del) {
            if (fresh || position == width) continue;
            for (std::uint8_t i = position; i < width; ++i) digits[i] = digits[i + 1];
            digits[width] = 0;
            show_digits(row, column, width, digits.data());
        } else if (code == key::Left) {
            if (position < width) ++position;
        } else if (code == key::Right) {
            if (position > 0) --position;
        } else if (code == key::Ins) {
            // Insert is the only mode there is: nothing to switch, no beep.
        } else if (code == key::Enter) {
            break;
        } else {
            beep();
        }
    }
    return fresh ? initial_value : visible_value(width, digits);
}

}  // namespace quarnex
