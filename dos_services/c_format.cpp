// Formatted output into a buffer, the C library's vsnprintf for what the
// program formats: the conversions d, i, u, x, X, c, s and %, with the flags - 0 + and
// space, a width and a precision (either may be *), and the length modifiers
// hh, h, l and z, which are read and, int and long being one size here, make
// no difference beyond the narrowing of hh and h.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "dos_services/c_library.h"

namespace {

// Collects the output, keeping at most size - 1 characters and counting all.
struct Output {
    char* buffer;
    std::size_t size;
    std::size_t length = 0;

    void put(char c) {
        if (length + 1 < size) buffer[length] = c;
        ++length;
    }
    void repeat(char c, int count) {
        for (int i = 0; i < count; ++i) put(c);
    }
    void finish() {
        if (size == 0) return;
        buffer[length < size ? length : size - 1] = '\0';
    }
};

struct Spec {
    bool left = false;
    bool zero = false;
    bool plus = false;
    bool space = false;
    int width = 0;
    int precision = -1;
    int length = 0;  // -2 hh, -1 h, 0 none, 1 l
};

// The digits of a number, lowest first.
int digits_of(std::uint32_t value, unsigned base, bool upper, char* out) {
    const char* const digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    int n = 0;
    do {
        out[n++] = digits[value % base];
        value /= base;
    } while (value != 0);
    return n;
}

void put_number(Output& out, const Spec& spec, std::uint32_t magnitude, char sign, unsigned base, bool upper) {
    char digits[12];
    int count = digits_of(magnitude, base, upper, digits);
    // A precision of 0 prints no digit for the value 0.
    if (spec.precision == 0 && magnitude == 0) count = 0;
    const int zeros = spec.precision > count ? spec.precision - count : 0;
    const int body = count + zeros + (sign != 0 ? 1 : 0);
    const int pad = spec.width > body ? spec.width - body : 0;
    const bool pad_with_zeros = spec.zero && !spec.left && spec.precision < 0;
    if (!spec.left && !pad_with_zeros) out.repeat(' ', pad);
    if (sign != 0) out.put(sign);
    if (pad_with_zeros) out.repeat('0', pad);
    out.repeat('0', zeros);
    for (int i = count; i > 0; --i) out.put(digits[i - 1]);
    if (spec.left) out.repeat(' ', pad);
}

void put_text(Output& out, const Spec& spec, const char* text, int count) {
    const int pad = spec.width > count ? spec.width - count : 0;
    if (!spec.left) out.repeat(' ', pad);
    for (int i = 0; i < count; ++i) out.put(text[i]);
    if (spec.left) out.repeat(' ', pad);
}

std::uint32_t narrowed(std::uint32_t value, int length) {
    if (length == -2) return value & 0xFFu;
    if (length == -1) return value & 0xFFFFu;
    return value;
}

std::int32_t narrowed_signed(std::int32_t value, int length) {
    if (length == -2) return static_cast<std::int8_t>(value);
    if (length == -1) return static_cast<std::int16_t>(value);
    return value;
}

const char* read_spec(const char* f, Spec& spec, va_list& arguments) {
    for (;; ++f) {
        if (*f == '-') spec.left = true;
        else if (*f == '0') spec.zero = true;
        else if (*f == '+') spec.plus = true;
        else if (*f == ' ') spec.space = true;
        else if (*f == '#') continue;
        else break;
    }
    if (*f == '*') {
        spec.width = va_arg(arguments, int);
        if (spec.width < 0) {
            spec.left = true;
            spec.width = -spec.width;
        }
        ++f;
    } else {
        while (*f >= '0' && *f <= '9') spec.width = spec.width * 10 + (*f++ - '0');
    }
    if (*f == '.') {
        ++f;
        spec.precision = 0;
        if (*f == '*') {
            spec.precision = va_arg(arguments, int);
            ++f;
        } else {
            while (*f >= '0' && *f <= '9') spec.precision = spec.precision * 10 + (*f++ - '0');
        }
    }
    if (*f == 'h') {
        spec.length = -1;
        if (*++f == 'h') {
            spec.length = -2;
            ++f;
        }
    } else if (*f == 'l' || *f == 'z') {
        spec.length = 1;
        ++f;
    }
    return f;
}

}  // namespace

namespace quarnex::dos_services {

int format_text(char* buffer, std::size_t size, const char* format, va_list given) {
    Output out{buffer, size};
    va_list arguments;
    va_copy(arguments, given);
    for (const char* f = format; *f != '\0'; ++f) {
        if (*f != '%') {
            out.put(*f);
            continue;
        }
        Spec spec;
        f = read_spec(f + 1, spec, arguments);
        switch (*f) {
        case 'd':
        case 'i': {
            const std::int32_t value = narrowed_signed(va_arg(arguments, std::int32_t), spec.length);
            const std::uint32_t magnitude =
                value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
            const char sign = value < 0 ? '-' : spec.plus ? '+' : spec.space ? ' ' : 0;
            put_number(out, spec, magnitude, sign, 10, false);
            break;
        }
        case 'u':
            put_number(out, spec, narrowed(va_arg(arguments, std::uint32_t), spec.length), 0, 10, false);
            break;
        case 'x':
        case 'X':
            put_number(out, spec, narrowed(va_arg(arguments, std::uint32_t), spec.length), 0, 16, *f == 'X');
            break;
        case 'c': {
            const char c = static_cast<char>(va_arg(arguments, int));
            put_text(out, spec, &c, 1);
            break;
        }
        case 's': {
            const char* text = va_arg(arguments, const char*);
            if (text == nullptr) text = "(null)";
            int count = 0;
            while (text[count] != '\0' && (spec.precision < 0 || count < spec.precision)) ++count;
            put_text(out, spec, text, count);
            break;
        }
        case '%': out.put('%'); break;
        case '\0': --f; break;  // a lone % at the end prints nothing
        default:
            // An unknown conversion is printed as it stands.
            out.put('%');
            out.put(*f);
            break;
        }
    }
    va_end(arguments);
    out.finish();
    return static_cast<int>(out.length);
}

}  // namespace quarnex::dos_services
