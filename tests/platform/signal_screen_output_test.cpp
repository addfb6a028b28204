/*
 * Checks the installing and restoring of handlers for the fatal signals, and a helper that writes
 * a whole buffer to a file descriptor. The signal tests raise nothing: they change process-wide
 * dispositions and read them back with sigaction, and the fixture saves and restores them around
 * each test.
 */
#include "platform/signal_screen_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace quarnex {
using namespace platform;
namespace {

// Two empty handlers that serve only as distinct addresses to compare.
void first_handler(int) {}
void second_handler(int) {}

// Puts back what each fatal signal had before the case.
class FatalSignalHandlersTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A null new action makes sigaction a pure query, so saving changes nothing.
        for (std::size_t i = 0; i < kFatalSignalCount; ++i) sigaction(kFatalSignals[i], nullptr, &saved_[i]);
    }
    void TearDown() override {
        for (std::size_t i = 0; i < kFatalSignalCount; ++i) sigaction(kFatalSignals[i], &saved_[i], nullptr);
    }
    static void (*handler_of(int signal_number))(int) {
        struct sigaction now {};
        sigaction(signal_number, nullptr, &now);
        return now.sa_handler;
    }

private:
    struct sigaction saved_[kFatalSignalCount] = {};
};

TEST_F(FatalSignalHandlersTest, AnIgnoredSignalStaysIgnoredAndRestoreBringsBackEachAction) {
    // An ignored signal, as nohup leaves SIGHUP, must not gain a handler on install; the other
    // three start with first_handler so that restore has something recognisable to bring back.
    std::signal(SIGHUP, SIG_IGN);
    for (const int s : {SIGINT, SIGTERM, SIGQUIT}) std::signal(s, first_handler);
    FatalSignalHandlers handlers;
    handlers.install(second_handler);
    EXPECT_TRUE(handlers.installed());
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
    for (const int s : {SIGINT, SIGTERM, SIGQUIT}) EXPECT_EQ(handler_of(s), second_handler) << s;
    handlers.restore();
    EXPECT_FALSE(handlers.installed());
    EXPECT_EQ(handler_of(SIGHUP), SIG_IGN);
    for (const int s : {SIGINT, SIGTERM, SIGQUIT}) EXPECT_EQ(handler_of(s), first_handler) << s;
}

// While one way out runs, the others wait: each handler blocks all four.
TEST_F(FatalSignalHandlersTest, EachHandlerBlocksAllFourSignalsWhileItRuns) {
    FatalSignalHandlers handlers;
    handlers.install(second_handler);
    for (const int s : kFatalSignals) {
        struct sigaction now {};
        sigaction(s, nullptr, &now);
        // sigismember gives 1 for a member, 0 for a non-member and -1 on error, hence the
        // comparison with 1.
        for (const int other : kFatalSignals) EXPECT_EQ(sigismember(&now.sa_mask, other), 1) << s << " " << other;
    }
    handlers.restore();
}

TEST(WriteAll, WritesEveryByteThroughAPipe) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Nothing reads until the write has finished, so the text must fit in the pipe's buffer; a
    // much larger one could block forever.
    const std::string text(3000, 'q');
    write_all(pipe_fds[1], text.data(), text.size());
    // The reader sees end of file only once the write end is closed; without this the loop below
    // would hang.
    close(pipe_fds[1]);
    std::string read_back;
    char chunk[512];
    for (ssize_t n; (n = read(pipe_fds[0], chunk, sizeof chunk)) > 0;) read_back.append(chunk, static_cast<std::size_t>(n));
    close(pipe_fds[0]);
    EXPECT_EQ(read_back, text);
}

}  // namespace
}  // namespace quarnex
