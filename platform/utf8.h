// UTF-8 encoding of one code point, the one encoder of the screen's text.
#pragma once

#include <cstddef>
#include <string>

namespace quarnex::platform {

inline constexpr std::size_t kMaxUtf8Bytes = 4;

// Stores the code point's one to four bytes at out (room for kMaxUtf8Bytes)
// and returns how many; no validation beyond the range. Only stores, so a
// signal handler may use it.
std::size_t encode_utf8(char32_t code_point, char* out);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace quarnex::platform
