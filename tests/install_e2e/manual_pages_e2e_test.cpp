// The manual pages against the programs: every option the programs' --help
// lists is in the page, as are their exit statuses; and an install into a
// fresh DESTDIR puts every file the pages name in its place.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

using test::ProcessResult;

// Reads a page from the source tree and undoes roff's escaped hyphens, so callers can search for
// "--help" or "export-raw" as plain text. An empty page is reported but does not stop the test,
// and the caller then gets an empty string.
std::string page_text(const char* name) {
    std::string text = test::read_file(std::string(QUARNEX_SOURCE_DIR) + "/man/" + name);
    EXPECT_FALSE(text.empty()) << name;
    // roff writes a hyphen that must stay one as "\-".
    return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// Scans the whole text, not just line starts, and the set drops repeats. The match ends at the
// first character outside a-z, 0-9 and the hyphen, so "--size=N" would give "--size".
std::set<std::string> options_in(const std::string& help) {
    static const std::regex option(R"(--[a-z][a-z0-9-]*)");
    std::set<std::string> found;
    for (auto it = std::sregex_iterator(help.begin(), help.end(), option); it != std::sregex_iterator(); ++it)
        found.insert(it->str());
    return found;
}

// The options a page describes: those in the tags of its tagged paragraphs
// (the line after each .TP), not those merely mentioned in passing.
std::set<std::string> described_options(const std::string& page) {
    std::set<std::string> found;
    std::istringstream lines(page);
    bool tag = false;
    for (std::string line; std::getline(lines, line);) {
        if (tag) {
            // Kept in a variable so that begin() and end() below come from the same set.
            const std::set<std::string> in_tag = options_in(line);
            found.insert(in_tag.begin(), in_tag.end());
        }
        // Set after the line was examined, so it speaks for the next one. With ".TP",
        // "\fB--help\fR" and a line of text, just the second line is scanned.
        tag = line == ".TP";
    }
    return found;
}

// The check runs one way, from help to page: an option that only the page describes passes.
TEST(ManualPages, EveryOptionTheHelpListsIsInThePage) {
    const std::set<std::string> quarnex = described_options(page_text("quarnex.1"));
    const std::set<std::string> program_options = options_in(test::help_of(QUARNEX_BINARY, {"--help"}));
    // A floor on the count, since the loop below would pass without checking anything if no option
    // were found.
    EXPECT_GE(program_options.size(), 15u);
    for (const std::string& option : program_options) EXPECT_TRUE(quarnex.count(option)) << option;

    const std::string disk_page = page_text("quarnex-disk.1");
    const std::set<std::string> disk = described_options(disk_page);
    std::string help = test::help_of(QUARNEX_DISK_BINARY, {"--help"});
    // This list is written out by hand, so a new command has to be added here before its options
    // and its page entry are checked.
    for (const char* command : {"create", "info", "track", "map", "export-raw", "defects", "check", "repair", "interleave"}) {
        help += test::help_of(QUARNEX_DISK_BINARY, {command, "--help"});
        // The command must open a tagged paragraph in bold. The closing "\fR" keeps a longer name
        // that starts with the same letters from matching.
        EXPECT_NE(disk_page.find(std::string(".TP\n\\fB") + command + "\\fR"), std::string::npos)
            << "command " << command;
    }
    const std::set<std::string> tool_options = options_in(help);
    EXPECT_GE(tool_options.size(), 10u);
    for (const std::string& option : tool_options) EXPECT_TRUE(disk.count(option)) << option;
}

TEST(ManualPages, ExitStatusesAreThoseOfThePrograms) {
    // quarnex's own table (its --help ends with it) and the tool's "0, 1, 2".
    const std::string quarnex = page_text("quarnex.1");
    // Runs from the heading to the end of the page. Without the heading, substr throws
    // out_of_range and the test fails there.
    const std::string section = quarnex.substr(quarnex.find(".SH \"EXIT STATUS\""));
    // The newline after each number matters: without it, ".B 1" would also be found in ".B 128+N".
    for (const char* status : {".B 0\n", ".B 1\n", ".B 2\n", ".B 3\n", ".B 4\n", ".B 5\n", ".B 128+N\n"})
        EXPECT_NE(section.find(status), std::string::npos) << status;
    EXPECT_NE(test::help_of(QUARNEX_BINARY, {"--help"}).find("5        a host I/O error"), std::string::npos);
    const std::string disk = page_text("quarnex-disk.1");
    EXPECT_NE(disk.find(".SH \"EXIT STATUS\"\n.TP\n.B 0\nSuccess.\n.TP\n.B 1\n"), std::string::npos);
    EXPECT_NE(disk.find(".TP\n.B 2\n"), std::string::npos);
    // The expected text spans a line break, so rewrapping this sentence in the help means changing
    // it here too.
    EXPECT_NE(test::help_of(QUARNEX_DISK_BINARY, {"--help"}).find("0 on success, 1 when check or info finds damaged track records,\n2 on any"),
              std::string::npos);
}

// The absolute paths a page lists in its FILES section.
std::vector<std::string> named_files(const std::string& page) {
    const auto begin = page.find(".SH FILES");
    // The search starts one past the FILES heading so as not to find that heading again. In a last
    // section end is npos, and substr then takes the rest of the page.
    const auto end = page.find(".SH ", begin + 1);
    const std::string files = page.substr(begin, end - begin);
    // A match uses up the newline on both sides, so two paths must have another line between them
    // for the second to be found.
    static const std::regex path(R"(\n\.I (/[^ \n]+)\n)");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(files.begin(), files.end(), path); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

TEST(Install, AFreshDestdirGetsEveryFileThePagesNameAndTheProgramsRun) {
    test::TempDir dest;
    test::RunOptions options;
    // CMake puts DESTDIR in front of the absolute install paths, so with the prefix /usr the files
    // land under the temporary directory and the host's own /usr is left alone.
    options.environment = {"DESTDIR=" + dest.path()};
    const ProcessResult installed =
        test::run_binary(QUARNEX_CMAKE, {"--install", QUARNEX_BUILD_DIR, "--prefix", "/usr"}, options);
    // Fatal, because the checks below need a finished install.
    ASSERT_EQ(installed.exit_status, 0) << installed.err << installed.out;

    std::vector<std::string> files;
    for (const char* name : {"quarnex.1", "quarnex-disk.1"}) {
        const std::vector<std::string> named = named_files(page_text(name));
        EXPECT_GE(named.size(), 3u) << name;
        files.insert(files.end(), named.begin(), named.end());
    }
    files.push_back("/usr/share/man/man1/quarnex.1");
    files.push_back("/usr/share/man/man1/quarnex-disk.1");
    for (const std::string& file : files)
        EXPECT_TRUE(std::filesystem::is_regular_file(dest.path() + file)) << file << " not installed";

    const ProcessResult version = test::run_binary(dest.path() + "/usr/bin/quarnex", {"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, "quarnex 1.01\n");
    const ProcessResult tool = test::run_binary(dest.path() + "/usr/bin/quarnex-disk", {"--help"});
    EXPECT_EQ(tool.exit_status, 0);
}

}  // namespace
}  // namespace quarnex
