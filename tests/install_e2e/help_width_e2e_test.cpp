// The programs' --help texts on an 80-column terminal: no line may wrap.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

constexpr std::size_t kTerminalColumns = 80;

// Columns as a terminal counts them: one a character, whatever its UTF-8
// length (the texts hold no wide characters and no tabs).
std::size_t columns(const std::string& line) {
    std::size_t count = 0;
    for (const char c : line)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

void expect_every_line_fits(const std::string& text, const std::string& what) {
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        EXPECT_EQ(line.find('\t'), std::string::npos) << what << " line " << number << " holds a tab";
        EXPECT_LE(columns(line), kTerminalColumns) << what << " line " << number << ": " << line;
    }
}

// The commands the tool's own help lists, so that a new one is held too.
std::vector<std::string> tool_commands(const std::string& help) {
    std::vector<std::string> commands;
    static const std::regex command_line(R"(^  ([a-z][a-z-]*) )");
    std::istringstream lines(help.substr(help.find("Commands:")));
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, command_line)) commands.push_back(match[1]);
    }
    return commands;
}

TEST(HelpWidth, TheProgramsHelpFitsEightyColumns) {
    expect_every_line_fits(test::help_of(QUARNEX_BINARY, {"--help"}), "quarnex --help");
}

TEST(HelpWidth, TheToolsHelpAndEachCommandsHelpFitEightyColumns) {
    const std::string help = test::help_of(QUARNEX_DISK_BINARY, {"--help"});
    expect_every_line_fits(help, "quarnex-disk --help");
    const std::vector<std::string> commands = tool_commands(help);
    EXPECT_GE(commands.size(), 9u) << help;
    for (const std::string& command : commands)
        expect_every_line_fits(test::help_of(QUARNEX_DISK_BINARY, {command, "--help"}),
                               "quarnex-disk " + command + " --help");
}

}  // namespace
}  // namespace quarnex
