// Reading numbers from text, the C library's sscanf for what the program
// reads: one "%u". As on the host
// library: white space is skipped, a sign may come first (a minus negates),
// the value wraps to the width of unsigned int, and a number beyond the
// host's unsigned long (64 bits) stays at its largest value.
#include <cstdarg>
#include <cstdint>

#include "dos_services/c_library.h"

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

namespace quarnex::dos_services {

// Returns the number of fields converted: 1, 0 when no digit came, or -1
// when the text ended first. Of the format only white space, literal
// characters and "%u" are understood.
int scan_text(const char* text, const char* format, va_list arguments) {
    int converted = 0;
    const char* t = text;
    for (const char* f = format; *f != '\0'; ++f) {
        if (is_space(*f)) {
            while (is_space(*t)) ++t;
            continue;
        }
        if (*f != '%' || f[1] != 'u') {
            if (*t != *f) return converted;
            ++t;
            continue;
        }
        ++f;
        while (is_space(*t)) ++t;
        if (*t == '\0') return converted == 0 ? -1 : converted;
        bool negative = false;
        if (*t == '+' || *t == '-') negative = *t++ == '-';
        if (*t < '0' || *t > '9') return converted;
        std::uint64_t value = 0;
        bool overflow = false;
        for (; *t >= '0' && *t <= '9'; ++t) {
            const auto digit = static_cast<std::uint64_t>(*t - '0');
            // UINT64_MAX is 18446744073709551615: past a tenth of it, or at
            // it with a last digit above 5, the value no longer fits.
            constexpr std::uint64_t kTenth = UINT64_MAX / 10;
            if (value > kTenth || (value == kTenth && digit > UINT64_MAX % 10)) overflow = true;
            value = value * 10 + digit;
        }
        if (overflow) {
            value = UINT64_MAX;
        } else if (negative) {
            value = 0 - value;
        }
        *va_arg(arguments, unsigned int*) = static_cast<unsigned int>(value);
        ++converted;
    }
    return converted;
}

}  // namespace quarnex::dos_services
