/*
 * Checks the order and the run-once rules of the clean-up that happens when the program ends. The
 * front end and the hooks append lines to one shared event list, and each test compares that list
 * with the expected sequence. run_to_exit runs a body and returns the status it ended with, so
 * several exits can be tried inside one process.
 */
#include "platform/program_exit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc.h"
#include "tests/support/console_fixture.h"

namespace quarnex {
using namespace platform;
namespace {

// Global because the hooks are free functions with no object to record into; SetUp must clear it,
// or events from an earlier test would leak into the next.
std::vector<std::string> g_events;

class OrderFrontEnd final : public FrontEnd {
public:
    void screen_changed(const TextScreen&) override {}
    void bell() override {}
    void poll_keys(KeyboardBuffer&) override {}
    void wait_for_key(KeyboardBuffer&) override {}
    void shutdown(int status, const TextScreen& s) override {
        // Recording row 0 proves the screen contents are still there at shutdown; a blank row
        // leaves the event ending in a space, as in "shutdown 5 ".
        g_events.push_back("shutdown " + std::to_string(status) + " " + s.row_text(0));
        if (exit_again) pc::exit_program(99);
    }
    bool exit_again = false;
};

void first_hook(int status) { g_events.push_back("first " + std::to_string(status)); }
void second_hook(int status) { g_events.push_back("second " + std::to_string(status)); }
void exiting_hook(int) {
    g_events.push_back("exiting hook");
    pc::exit_program(42);
}

class ProgramExitTest : public test::ConsoleFixture {
protected:
    void SetUp() override {
        test::ConsoleFixture::SetUp();
        g_events.clear();
        install_front_end(&front);
    }
    OrderFrontEnd front;
};

TEST_F(ProgramExitTest, FrontEndShutsDownFirstThenHooksInOrder) {
    add_exit_hook(first_hook);
    add_exit_hook(second_hook);
    add_exit_hook(first_hook);  // already registered: runs once
    pc::console_write("last words");
    EXPECT_EQ(run_to_exit([] { pc::exit_program(7); }), 7);
    EXPECT_EQ(g_events, (std::vector<std::string>{"shutdown 7 last words", "first 7", "second 7"}));
}

void safe_hook(int status) { g_events.push_back("safe " + std::to_string(status)); }

// An exit while the program is ending (the front end's shutdown or a hook
// ends it with another status) repeats nothing already under way, and the
// clean-ups not yet started still run, with the status the process ends
// with: the run report among them, which must name that status.
TEST_F(ProgramExitTest, ExitingDuringShutdownRunsTheCleanUpsOnceWithTheNewStatus) {
    // The exit with 5 reaches shutdown, which exits again with 99. Shutdown isn't entered a second
    // time, and both hooks, not yet started, get 99.
    front.exit_again = true;
    add_exit_hook(first_hook);
    set_signal_safe_exit_hook(safe_hook);
    EXPECT_EQ(run_to_exit([] { pc::exit_program(5); }), 99);
    EXPECT_EQ(g_events, (std::vector<std::string>{"shutdown 5 ", "first 99", "safe 99"}));
}

TEST_F(ProgramExitTest, HookThatExitsEndsWithoutRepeatingShutdownAndTheLaterHooksRun) {
    add_exit_hook(exiting_hook);
    add_exit_hook(second_hook);
    set_signal_safe_exit_hook(safe_hook);
    // Shutdown and the first hook started under status 1; the hook's own exit replaces it with 42,
    // which the remaining hooks and the caller see.
    EXPECT_EQ(run_to_exit([] { pc::exit_program(1); }), 42);
    EXPECT_EQ(g_events, (std::vector<std::string>{"shutdown 1 ", "exiting hook", "second 42", "safe 42"}));
}

// The guard against repeating shutdown covers a single exit, so a second, separate exit must shut
// the front end down again.
TEST_F(ProgramExitTest, AfterOneExitTheNextRunsInFull) {
    EXPECT_EQ(run_to_exit([] { pc::exit_program(1); }), 1);
    EXPECT_EQ(run_to_exit([] { pc::exit_program(2); }), 2);
    EXPECT_EQ(g_events, (std::vector<std::string>{"shutdown 1 ", "shutdown 2 "}));
}

// Running the hooks marks them done but leaves the front end alone, so the later exit_program
// still calls shutdown.
TEST_F(ProgramExitTest, HooksRunEarlyForASignalRunOnlyOnce) {
    add_exit_hook(first_hook);
    run_exit_hooks(130);
    run_exit_hooks(130);
    EXPECT_EQ(g_events, (std::vector<std::string>{"first 130"}));
    // Should the process still end through exit_program, the clean-ups are done.
    EXPECT_EQ(run_to_exit([] { pc::exit_program(0); }), 0);
    EXPECT_EQ(g_events, (std::vector<std::string>{"first 130", "shutdown 0 "}));
}

// -1 tells a body that returned normally from one that exited, even with status 0.
TEST_F(ProgramExitTest, BodyThatReturnsGivesMinusOne) {
    EXPECT_EQ(run_to_exit([] {}), -1);
    EXPECT_TRUE(g_events.empty());
}

TEST(ProgramExitProcessTest, WithoutAHandlerTheProcessExitsWithTheStatus) {
    // The statement runs in a child process, so removing the handler and really exiting don't
    // touch the test runner.
    EXPECT_EXIT(
        {
            reset_pc();
            set_exit_handler(nullptr);
            pc::exit_program(3);
        },
        ::testing::ExitedWithCode(3), "");
}

}  // namespace
}  // namespace quarnex
