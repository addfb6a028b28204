// The program's entry on DOS, called by the start-up code once the processor
// is known to be a 386 or later, the stack is set and the uninitialised data
// is zeroed: the command line comes from the command tail of the program
// segment prefix (a length byte at 0x80, the characters from 0x81).
#include <cstdint>

#include "dos/program_segment.h"
#include "shell/startup.h"

namespace {

constexpr std::uint16_t kTailLength = 0x80;
constexpr std::uint16_t kTailText = 0x81;
constexpr std::uint16_t kTailMaxBytes = 127;
// Every argument is at least one character and a separator.
constexpr int kMaxArguments = kTailMaxBytes / 2 + 2;

char g_program_name[] = "QUARNEX";
char g_tail[kTailMaxBytes + 1];
char* g_arguments[kMaxArguments + 1];

bool is_separator(char c) { return c == ' ' || c == '\t'; }

// The tail ends at its length or at the carriage return DOS puts after it.
int split_command_tail() {
    std::uint16_t length = quarnex::dos::psp_byte(kTailLength);
    if (length > kTailMaxBytes) length = kTailMaxBytes;
    std::uint16_t used = 0;
    for (; used < length; ++used) {
        const char c = static_cast<char>(quarnex::dos::psp_byte(static_cast<std::uint16_t>(kTailText + used)));
        if (c == '\r') break;
        g_tail[used] = c;
    }
    g_tail[used] = '\0';
    int count = 0;
    g_arguments[count++] = g_program_name;
    for (std::uint16_t i = 0; i < used && count < kMaxArguments;) {
        if (is_separator(g_tail[i])) {
            g_tail[i++] = '\0';
            continue;
        }
        g_arguments[count++] = &g_tail[i];
        while (i < used && !is_separator(g_tail[i])) ++i;
    }
    g_arguments[count] = nullptr;
    return count;
}

}  // namespace

extern "C" [[noreturn]] void dos_main() {
    const int count = split_command_tail();
    quarnex::program_main(count, g_arguments);
}
