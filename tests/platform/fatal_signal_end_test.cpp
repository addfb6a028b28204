// A fatal signal's handler ends the process by that signal: the run report
// and the "stopped by signal N" message name it, so a second fatal signal
// that arrives meanwhile must not be the one that ends the process.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "platform/signal_screen_output.h"

namespace quarnex {
using namespace platform;
namespace {

int g_second = SIGINT;

void handle_and_meet_another(int signal_number) {
    // Blocked while this handler runs: pending when it returns, and of a
    // lower number than SIGTERM, so delivered first if it is let be.
    std::raise(g_second);
    reraise_with_default_action(signal_number);
}

TEST(FatalSignalEnd, TheHandledSignalEndsTheProcessThoughAnotherIsPending) {
    for (const int second : {SIGINT, SIGHUP}) {
        g_second = second;
        EXPECT_EXIT(
            {
                FatalSignalHandlers handlers;
                handlers.install(handle_and_meet_another);
                std::raise(SIGTERM);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(SIGTERM), "");
    }
}

}  // namespace
}  // namespace quarnex
