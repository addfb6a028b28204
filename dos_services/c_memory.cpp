// The C library's memory functions, for the program's own calls and for the
// copies and fills the compiler emits. The copies and fills move double
// words (string_moves.h); the comparison stops at the first difference,
// byte by byte.
#include <cstddef>

#include "dos_services/string_moves.h"

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t count) {
    quarnex::dos_services::copy_upward(destination, source, count);
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t count) {
    quarnex::dos_services::move_bytes(destination, source, count);
    return destination;
}

void* memset(void* destination, int value, std::size_t count) {
    quarnex::dos_services::fill_bytes(destination, static_cast<unsigned char>(value), count);
    return destination;
}

int memcmp(const void* left, const void* right, std::size_t count) {
    const auto* a = static_cast<const unsigned char*>(left);
    const auto* b = static_cast<const unsigned char*>(right);
    for (std::size_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

std::size_t strlen(const char* text) {
    std::size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

}  // extern "C"
