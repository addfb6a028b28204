// A headless run asked to print its screen on the way out does so also when a
// signal ends it (a test harness's time limit, Ctrl-C in the shell), and the
// signal still ends the process as it would by default.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/headless_front_end.h"
#include "platform/pc.h"
#include "platform/text_screen.h"
#include "tests/support/files.h"

namespace quarnex {
using namespace platform;
namespace {

class HeadlessSignalDumpDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quarnex-signal-dump-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        path_ = name;
    }
    void TearDown() override { unlink(path_.c_str()); }

    // In the child: a headless run whose standard output goes to the file.
    // Its screen holds a glyph, text at the bottom row and a blank-looking
    // 0xFF at the end of a row; then the signal arrives.
    [[noreturn]] void run_until_signal(bool dump_on_exit, int signal_number) {
        reset_pc();
        HeadlessFrontEnd::Options options;
        options.dump_on_exit = dump_on_exit;
        static HeadlessFrontEnd* front = nullptr;
        front = new HeadlessFrontEnd({}, options);
        install_front_end(front);
        if (dump_on_exit) dump_screen_on_fatal_signals();
        pc::console_write("LAST WORDS \x10\n");
        pc::video_set_cursor(24, 0);
        pc::console_write("bottom \xFF");
        const int out = open(path_.c_str(), O_WRONLY | O_TRUNC);
        dup2(out, STDOUT_FILENO);
        close(out);
        std::raise(signal_number);
        std::_Exit(0);  // the signal must not be survived
    }

    std::string path_;
};

class HeadlessSignalDumpByKindDeathTest : public HeadlessSignalDumpDeathTest,
                                          public ::testing::WithParamInterface<int> {};

TEST_P(HeadlessSignalDumpByKindDeathTest, PrintsTheScreenThenEndsByTheSignal) {
    const int signal_number = GetParam();
    EXPECT_EXIT(run_until_signal(true, signal_number), ::testing::KilledBySignal(signal_number), "");
    std::string want = "LAST WORDS \u25BA\n";
    for (int row = 1; row < kScreenRows - 1; ++row) want += "\n";
    want += "bottom\n";
    EXPECT_EQ(test::read_file(path_), want);
}

INSTANTIATE_TEST_SUITE_P(Signals, HeadlessSignalDumpByKindDeathTest,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& test_case) { return std::string(sigabbrev_np(test_case.param)); });

TEST_F(HeadlessSignalDumpDeathTest, WithoutDumpOnExitASignalPrintsNothing) {
    EXPECT_EXIT(run_until_signal(false, SIGTERM), ::testing::KilledBySignal(SIGTERM), "");
    EXPECT_EQ(test::read_file(path_), "");
}

}  // namespace
}  // namespace quarnex
