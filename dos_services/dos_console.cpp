// The DOS console (interrupt 0x21): character input without echo (function
// 0x08, which honours Ctrl-C and Ctrl-Break as DOS does by default), the
// input status (0x0B), output to standard output (0x40 on handle 1) and the
// way out with a status (0x4C).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "pc/pc_services.h"

namespace quarnex {
namespace {

constexpr std::uint16_t kStandardOutput = 1;

void write_bytes(const char* bytes, std::size_t count) {
    if (count == 0) return;
    std::uint16_t ax = 0x4000;
    std::uint16_t cx = static_cast<std::uint16_t>(count);
    std::uint16_t dx = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(bytes));
    asm volatile("int $0x21" : "+a"(ax), "+c"(cx), "+d"(dx) : "b"(kStandardOutput) : "cc", "memory");
}

}  // namespace

std::uint8_t pc::dos_read_char() {
    std::uint16_t ax = 0x0800;
    asm volatile("int $0x21" : "+a"(ax) : : "cc", "memory");
    return static_cast<std::uint8_t>(ax & 0xFF);
}

bool pc::dos_key_waiting() {
    std::uint16_t ax = 0x0B00;
    asm volatile("int $0x21" : "+a"(ax) : : "cc", "memory");
    return (ax & 0xFF) != 0;
}

// Standard output in text mode, as the program's formatted output expects:
// a line feed ends the line, so it goes out as carriage return and line feed.
void pc::console_write(std::string_view text) {
    static constexpr char kNewLine[] = "\r\n";
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        write_bytes(text.data() + start, i - start);
        write_bytes(kNewLine, 2);
        start = i + 1;
    }
    write_bytes(text.data() + start, text.size() - start);
}

void pc::exit_program(int status) {
    const auto ax = static_cast<std::uint16_t>(0x4C00 | (status & 0xFF));
    asm volatile("int $0x21" : : "a"(ax) : "memory");
    __builtin_unreachable();
}

// The screen stays as the program left it, so the message needs no copy.
void pc::note_last_message(const char*) {}

}  // namespace quarnex
