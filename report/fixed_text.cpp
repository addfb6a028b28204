/*
 * Builds text in the caller's buffer, every character passing through put(), which alone checks
 * the capacity; once the buffer is full the rest is dropped, leaving a prefix of the text with no
 * terminating zero.
 */
#include "report/fixed_text.h"

namespace quarnex::report {

void FixedText::put(char c) {
    if (length_ == capacity_) {
        overflowed_ = true;
        return;
    }
    buffer_[length_++] = c;
}

FixedText& FixedText::text(const char* s) {
    while (*s != '\0') put(*s++);
    return *this;
}

FixedText& FixedText::text(const char* s, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) put(s[i]);
    return *this;
}

FixedText& FixedText::number(std::uint64_t value) {
    // The largest value, 18446744073709551615, has 20 digits. They come out lowest first, hence
    // the second loop backwards.
    char digits[20];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) put(digits[--n]);
    return *this;
}

FixedText& FixedText::signed_number(std::int64_t value) {
    if (value >= 0) return number(static_cast<std::uint64_t>(value));
    // For -5, -(-5 + 1) is 4, and the unsigned 1 added after the cast gives 5.
    put('-');
    // The magnitude of the most negative value does not fit its own type.
    return number(static_cast<std::uint64_t>(-(value + 1)) + 1);
}

FixedText& FixedText::json_string(const char* s) {
    static constexpr char kHex[] = "0123456789abcdef";
    put('"');
    for (; *s != '\0'; ++s) {
        // Unsigned, so that bytes from 0x80 up are not taken for control characters where char is
        // signed.
        const auto c = static_cast<unsigned char>(*s);
        if (c == '"' || c == '\\') {
            put('\\');
            put(static_cast<char>(c));
        } else if (c < 0x20) {
            text("\\u00");
            put(kHex[c >> 4]);
            put(kHex[c & 0x0F]);
        } else {
            put(static_cast<char>(c));
        }
    }
    put('"');
    return *this;
}

}  // namespace quarnex::report
