// A tmux session ends every process it started: the program in the pane,
// the wrapper around it and the server, whether the program had ended, was
// still running, or ignores the hang-up.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/tmux_session.h"

namespace quarnex::test {
namespace {

struct LeftBehind {
    std::vector<pid_t> session;
    std::vector<pid_t> server;
};

class TmuxSessionEnd : public ::testing::Test {
protected:
    TempDir data_home;

    std::unique_ptr<TmuxSession> start(std::vector<std::string> command,
                                       std::chrono::milliseconds grace = std::chrono::seconds(5)) {
        TmuxOptions options;
        options.command = std::move(command);
        options.environment = {{"XDG_DATA_HOME", data_home.path()}, {"LC_ALL", "C.UTF-8"}};
        options.hang_up_grace = grace;
        auto session = std::make_unique<TmuxSession>(options);
        EXPECT_TRUE(session->started()) << session->error();
        EXPECT_GT(session->session_id(), 0);
        EXPECT_GT(session->server_pid(), 0);
        return session;
    }

    // Ends the session and returns what of it is still running.
    static LeftBehind end(std::unique_ptr<TmuxSession> session) {
        const pid_t id = session->session_id();
        const pid_t server = session->server_pid();
        session.reset();
        return {live_processes_in_session(id), live_processes_in_session(server)};
    }
};

TEST_F(TmuxSessionEnd, AProgramStillWaitingForAKeyIsEnded) {
    auto session = start({QUARNEX_BINARY});
    ASSERT_TRUE(session->wait_for_text("TORVANE ST-506 MC FORMAT UTILITY")) << session->describe();
    // The wrapper and the program run in the pane's session.
    EXPECT_GE(live_processes_in_session(session->session_id()).size(), 2u);
    EXPECT_FALSE(live_processes_in_session(session->server_pid()).empty());
    const LeftBehind left = end(std::move(session));
    EXPECT_TRUE(left.session.empty()) << left.session.size() << " processes of the pane left, the first "
                                      << (left.session.empty() ? 0 : left.session.front());
    EXPECT_TRUE(left.server.empty());
}

TEST_F(TmuxSessionEnd, AnEndedProgramLeavesNoWrapperBehind) {
    auto session = start({"sh", "-c", "exit 3"});
    ASSERT_EQ(session->wait_for_exit(), 3) << session->describe();
    // The wrapper stays for the pane until the session ends.
    EXPECT_EQ(live_processes_in_session(session->session_id()).size(), 1u);
    const LeftBehind left = end(std::move(session));
    EXPECT_TRUE(left.session.empty());
    EXPECT_TRUE(left.server.empty());
}

TEST_F(TmuxSessionEnd, AProgramThatIgnoresTheHangUpIsKilledAfterTheGrace) {
    auto session = start({"sh", "-c", "trap '' HUP; echo ready; exec sleep 600"}, std::chrono::milliseconds(200));
    ASSERT_TRUE(session->wait_for_text("ready")) << session->describe();
    const LeftBehind left = end(std::move(session));
    EXPECT_TRUE(left.session.empty());
    EXPECT_TRUE(left.server.empty());
}

}  // namespace
}  // namespace quarnex::test
