// The small C library of QUARNEX.COM: what the program's own layers call of
// the C library (snprintf, vsnprintf, sscanf with "%u", memcpy, memset) and
// what the compiler emits calls to. The formatting and reading are plain
// functions here, so that the host's tests can hold them to the host's
// library; c_library.cpp gives them the C library's names.
#pragma once

#include <cstdarg>
#include <cstddef>

namespace quarnex::dos_services {

int format_text(char* buffer, std::size_t size, const char* format, va_list arguments);
int scan_text(const char* text, const char* format, va_list arguments);

}  // namespace quarnex::dos_services
