/*
 * Encodes a code point by its size: each continuation byte carries six bits under the 0x80 mark,
 * and the lead byte holds the rest with a prefix that tells the length.
 */
#include "platform/utf8.h"

namespace quarnex::platform {

std::size_t encode_utf8(char32_t cp, char* out) {
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    // U+2588 splits into 0x02, 0x16 and 0x08, giving E2 96 88.
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

void append_utf8(std::string& out, char32_t code_point) {
    char bytes[kMaxUtf8Bytes];
    // The bytes carry no terminator, so the returned length bounds the append.
    out.append(bytes, encode_utf8(code_point, bytes));
}

}  // namespace quarnex::platform
