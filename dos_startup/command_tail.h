// The command line of a DOS program: the command tail in its program segment
// prefix, a length byte at 0x80 and up to 127 characters from 0x81, ended by
// a carriage return. Split into arguments at spaces and tabs, as a C
// program's argv.
#pragma once

#include <cstdint>

namespace quarnex::dos_startup {

inline constexpr int kTailMaxBytes = 127;
// Every argument is at least one character and a separator; and the name.
inline constexpr int kMaxArguments = kTailMaxBytes / 2 + 2;

struct CommandLine {
    char text[kTailMaxBytes + 1];
    char* arguments[kMaxArguments + 1];  // null after the last
    int count;
};

// Splits the tail's characters (length as the prefix gives it; the tail ends
// early at a carriage return) into line, argument 0 being program_name.
void split_command_tail(const std::uint8_t* tail, std::uint8_t length, char* program_name, CommandLine& line);

}  // namespace quarnex::dos_startup
