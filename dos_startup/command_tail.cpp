#include "dos_startup/command_tail.h"

namespace quarnex::dos_startup {
namespace {

bool is_separator(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// A length past 127 (a damaged prefix) is taken as 127, the most DOS writes.
void split_command_tail(const std::uint8_t* tail, std::uint8_t length, char* program_name, CommandLine& line) {
    const int limit = length > kTailMaxBytes ? kTailMaxBytes : length;
    int used = 0;
    for (; used < limit && tail[used] != '\r'; ++used) line.text[used] = static_cast<char>(tail[used]);
    line.text[used] = '\0';
    line.count = 0;
    line.arguments[line.count++] = program_name;
    for (int i = 0; i < used && line.count < kMaxArguments;) {
        if (is_separator(line.text[i])) {
            line.text[i++] = '\0';
            continue;
        }
        line.arguments[line.count++] = &line.text[i];
        while (i < used && !is_separator(line.text[i])) ++i;
    }
    line.arguments[line.count] = nullptr;
}

}  // namespace quarnex::dos_startup
