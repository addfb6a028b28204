// The start-up adapter check of the built program, seen from outside: the
// messages it shows and the exit status, with the card missing or
// unconfigured on the simulated machine.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

using test::ProcessResult;
using test::TempDir;

struct StartupRun {
    const char* name;
    std::vector<std::string> host_options;
    // Each key acknowledges one message. Without a card there are two, so no key stops at the
    // first, "x" at the second, and "xy" reaches the fatal line; an unconfigured card shows one
    // message, so "x" is enough.
    const char* keys;
    // 3 when the keys run out while a message waits, 1 once the fatal line has been reached.
    int exit_status;
    std::vector<std::string> expected_lines;  // each must appear in the screen dump
};

class StartupCheckE2e : public ::testing::TestWithParam<StartupRun> {
protected:
    TempDir dir;

    ProcessResult run(const StartupRun& c) {
        std::vector<std::string> args = c.host_options;
        args.push_back(std::string("--keys=") + c.keys);
        args.push_back("--dump-screen");
        args.push_back("--disk=" + dir.file("drive0.img"));
        args.push_back("0");  // a drive number: no parameter form
        return test::run_program(args, dir.path());
    }

    void SetUp() override {
        // The image must have the name that run() passes with --disk. If creating it fails, the
        // ASSERT below makes GoogleTest skip the test body.
        const ProcessResult created =
            test::run_disk_tool({"create", dir.file("drive0.img"), "--cylinders=615", "--heads=4"});
        ASSERT_EQ(created.exit_status, 0) << created.out << created.err;
    }
};

std::ostream& operator<<(std::ostream& os, const StartupRun& c) { return os << c.name; }

static bool has_line(const ProcessResult& r, const std::string& text) {
    for (const std::string& line : r.out_lines()) {
        // A match anywhere in the line counts, so the position of a message is not checked here.
        if (line.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST_P(StartupCheckE2e, ShowsItsMessagesAndEndsWithTheRightStatus) {
    const StartupRun c = GetParam();
    const ProcessResult r = run(c);
    // The exit status means something only if the process ended by itself, so a signal or time-out
    // stops the test first.
    ASSERT_TRUE(r.exited) << "signal " << r.signal << (r.timed_out ? " (timed out)" : "");
    EXPECT_EQ(r.exit_status, c.exit_status) << r.out << r.err;
    for (const std::string& line : c.expected_lines) EXPECT_TRUE(has_line(r, line)) << line << "\n" << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, StartupCheckE2e,
    ::testing::Values(
        StartupRun{"no_adapter_first_message", {"--no-adapter"}, "", 3, {"POS ID Not found"}},
        StartupRun{"no_adapter_second_message", {"--no-adapter"}, "x", 3, {"Can not find disk controller"}},
        StartupRun{"no_adapter_fatal", {"--no-adapter"}, "xy", 1, {"  FATAL ERROR  in QUARNEX"}},
        StartupRun{"unconfigured_message", {"--pos2=0x00"}, "", 3, {"Controller not configured properly"}},
        StartupRun{"unconfigured_fatal", {"--pos2=0x00"}, "x", 1, {"  FATAL ERROR  in QUARNEX"}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The fatal line stands on row 1 from column 1 of an otherwise cleared screen.
TEST_F(StartupCheckE2e, TheFatalLineIsTheSecondRowOfAClearedScreen) {
    // A TEST_F has no parameter and GetParam() would fail, so the run is built here.
    const ProcessResult r = run(StartupRun{"", {"--no-adapter"}, "xy", 1, {}});
    ASSERT_EQ(r.exit_status, 1) << r.out << r.err;
    std::vector<std::string> lines = r.out_lines();
    // lines.size() stands for "not found"; the ASSERT_LT after the loop catches it before it is
    // used as an index.
    std::size_t fatal = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "  FATAL ERROR  in QUARNEX") fatal = i;
    }
    ASSERT_LT(fatal, lines.size()) << r.out;
    // Keeps fatal - 1 from wrapping around, as the index is unsigned.
    ASSERT_GE(fatal, 1u);
    EXPECT_EQ(lines[fatal - 1], "") << "row 0 should be blank";
    // With the fatal line on row 1, this covers rows 2 to 24, or fewer if the output ends sooner.
    for (std::size_t i = fatal + 1; i < lines.size() && i < fatal + 24; ++i) EXPECT_EQ(lines[i], "") << i;
}

}  // namespace
}  // namespace quarnex
