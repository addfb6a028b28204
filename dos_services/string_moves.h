// The C library's copies and fills as the 386 does them best: its string
// instructions, four bytes at a time while four or more are left, then the
// last one to three bytes one by one. A byte loop costs the 386 some 25
// clocks a byte; `rep movsd` 4 clocks a double word. Plain functions, so
// that the host's tests can hold them to a byte-by-byte reference (the same
// instructions run there in 64-bit code); c_memory.cpp gives them the C
// library's names.
//
// The direction flag is clear on entry and on return, as the compiler's own
// code expects it everywhere (the start-up code clears it). In the 16-bit
// build the string instructions address by si and di and count in cx: the
// whole program lies in one 64 KB segment, so every block does too. No step aligns the destination first: an unaligned
// double word costs the 386 a second bus cycle, no more, and the program's
// large buffers (the heap blocks) start on a paragraph.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnex::dos_services {

// From the first byte up: right for any two blocks, overlapping or not,
// unless `to` lies above `from` inside the source. A double word is read
// whole before it is written, so a destination below the source never
// overwrites a byte still to be read.
inline void copy_upward(void* to, const void* from, std::size_t count) {
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    std::size_t double_words = count / 4;
    std::size_t bytes = count % 4;
    asm volatile("rep movsl" : "+D"(d), "+S"(s), "+c"(double_words) : : "memory");
    asm volatile("rep movsb" : "+D"(d), "+S"(s), "+c"(bytes) : : "memory");
}

// From the last byte down, for a destination above the source inside it:
// the one to three bytes at the top first, then double words.
inline void copy_downward(void* to, const void* from, std::size_t count) {
    if (count == 0) return;
    auto* d = static_cast<unsigned char*>(to) + count - 1;
    const auto* s = static_cast<const unsigned char*>(from) + count - 1;
    std::size_t bytes = count % 4;
    std::size_t double_words = count / 4;
    asm volatile("std\n\trep movsb\n\tcld" : "+D"(d), "+S"(s), "+c"(bytes) : : "memory");
    if (double_words == 0) return;
    // Down from the byte below those: the double word that ends there.
    d -= 3;
    s -= 3;
    asm volatile("std\n\trep movsl\n\tcld" : "+D"(d), "+S"(s), "+c"(double_words) : : "memory");
}

// Either way, as the blocks lie: upward unless the destination lies above
// the source inside it (the difference, unsigned, is below the count).
inline void move_bytes(void* to, const void* from, std::size_t count) {
    const auto above = reinterpret_cast<std::uintptr_t>(to) - reinterpret_cast<std::uintptr_t>(from);
    if (above >= count) copy_upward(to, from, count);
    else copy_downward(to, from, count);
}

inline void fill_bytes(void* to, unsigned char value, std::size_t count) {
    auto* d = static_cast<unsigned char*>(to);
    const std::uint32_t pattern = value * 0x01010101u;
    std::size_t double_words = count / 4;
    std::size_t bytes = count % 4;
    asm volatile("rep stosl" : "+D"(d), "+c"(double_words) : "a"(pattern) : "memory");
    asm volatile("rep stosb" : "+D"(d), "+c"(bytes) : "a"(pattern) : "memory");
}

}  // namespace quarnex::dos_services
