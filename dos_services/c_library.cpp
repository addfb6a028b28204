// The C library's names for the formatting and reading of c_format.cpp and
// c_scan.cpp.
#include <cstdarg>
#include <cstddef>

#include "dos_services/c_library.h"

extern "C" {

int vsnprintf(char* buffer, std::size_t size, const char* format, va_list arguments) {
    return quarnex::dos_services::format_text(buffer, size, format, arguments);
}

int snprintf(char* buffer, std::size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = quarnex::dos_services::format_text(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

int sscanf(const char* text, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int converted = quarnex::dos_services::scan_text(text, format, arguments);
    va_end(arguments);
    return converted;
}

// The name the host's C library headers give sscanf in C99 mode.
int __isoc99_sscanf(const char* text, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int converted = quarnex::dos_services::scan_text(text, format, arguments);
    va_end(arguments);
    return converted;
}

}  // extern "C"
