// QUARNEX.COM's command line, split from the command tail DOS leaves in the
// program segment prefix.
#include "dos_startup/command_tail.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quarnex::dos_startup::CommandLine;
using quarnex::dos_startup::split_command_tail;

// Runs the splitter on a tail and returns the arguments as strings, program name first. The length
// is passed apart from the text so that a test can make the two disagree.
std::vector<std::string> split(const std::string& tail, int length) {
    std::vector<std::uint8_t> bytes(tail.begin(), tail.end());
    // Pads the tail with zeros to the full 127 bytes, whatever length the test claims.
    bytes.resize(127, 0);
    char name[] = "QUARNEX";
    CommandLine line{};
    split_command_tail(bytes.data(), static_cast<std::uint8_t>(length), name, line);
    std::vector<std::string> arguments;
    // Copied into strings here because the bytes and the name end with this function.
    for (int i = 0; i < line.count; ++i) arguments.emplace_back(line.arguments[i]);
    // The list must also end in a null pointer just past the last argument, as argv does.
    EXPECT_EQ(line.arguments[line.count], nullptr);
    return arguments;
}

struct Tail {
    const char* name;
    std::string text;
    int length;
    std::vector<std::string> arguments;
};

TEST(CommandTail, SplitsAtSpacesAndTabsAndEndsAtTheCarriageReturn) {
    // The length does not count the carriage return: " 0 615 4 17" is 11 characters. In the last
    // case a length of 4 covers only " 5 6", so the 7 is dropped.
    const Tail cases[] = {
        {"empty", "\r", 0, {"QUARNEX"}},
        {"as DOS gives it", " 0 615 4 17\r", 11, {"QUARNEX", "0", "615", "4", "17"}},
        {"tabs and runs of blanks", "\t E  1\t\t2 \r", 10, {"QUARNEX", "E", "1", "2"}},
        {"a length past the return", " 1 2\r 3 4", 9, {"QUARNEX", "1", "2"}},
        {"no return within the length", " 5 67", 4, {"QUARNEX", "5", "6"}},
    };
    for (const Tail& t : cases) EXPECT_EQ(split(t.text, t.length), t.arguments) << t.name;
}

// The most a tail holds: 127 characters, 64 one-character arguments.
TEST(CommandTail, AFullTailKeepsEveryArgument) {
    std::string tail;
    std::vector<std::string> expected{"QUARNEX"};
    for (int i = 0; i < 64; ++i) {
        if (i > 0) tail += ' ';
        tail += static_cast<char>('0' + i % 10);
        expected.emplace_back(1, static_cast<char>('0' + i % 10));
    }
    // 64 digits and 63 spaces between them fill the tail, leaving no room for a carriage return;
    // the length alone ends it.
    ASSERT_EQ(tail.size(), 127u);
    EXPECT_EQ(split(tail, 127), expected);
}

// A damaged length byte reads no further than the 127 characters DOS writes.
TEST(CommandTail, ALengthPast127IsTakenAs127) {
    const std::string tail(127, 'x');
    const std::vector<std::string> arguments = split(tail, 255);
    // Stops the test here if the argument is absent, since the next line indexes it.
    ASSERT_EQ(arguments.size(), 2u);
    EXPECT_EQ(arguments[1], tail);
}

}  // namespace
