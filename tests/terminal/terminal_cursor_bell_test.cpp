// The terminal shows the PC's cursor where the program left it, and the
// program's BEL reaches the terminal as a bell.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/terminal/menu_texts.h"
#include "tests/support/files.h"
#include "tests/support/run_binary.h"
#include "tests/support/tmux_session.h"

namespace quarnex::test {
namespace {


// Each test gets a new fixture object, and with it a fresh program run and data directory. The
// program reacts to keys in its own time, so the helpers poll tmux: 250 tries with 20 ms pauses,
// at least 5 seconds before they give up.
class TerminalCursorAndBell : public ::testing::Test {
protected:
    void SetUp() override {
        TmuxOptions options;
        options.command = {QUARNEX_BINARY};
        options.environment = {{"XDG_DATA_HOME", data_home_.path()}, {"LC_ALL", "C.UTF-8"}};
        session_ = std::make_unique<TmuxSession>(options);
        ASSERT_TRUE(session_->started()) << session_->error();
        // A fatal failure here makes gtest skip the test body, so the tests can count on the first
        // screen being up.
        ASSERT_TRUE(session_->wait_for_text(kBanner)) << session_->describe();
    }

    // "column,row" of the terminal's cursor, once it has settled there.
    bool wait_for_cursor(const std::string& column_row) {
        for (int attempt = 0; attempt < 250; ++attempt) {
            if (cursor() == column_row) return true;
            usleep(20'000);
        }
        return false;
    }
    std::string cursor() const { return session_->pane_format("#{cursor_x},#{cursor_y}"); }

    bool wait_for_bell() {
        for (int attempt = 0; attempt < 250; ++attempt) {
            if (session_->pane_format("#{window_bell_flag}") == "1") return true;
            usleep(20'000);
        }
        return false;
    }

    // Declared before session_ and so destroyed after it: the directory object outlives the
    // session that was given its path.
    TempDir data_home_;
    std::unique_ptr<TmuxSession> session_;
};

TEST_F(TerminalCursorAndBell, CursorStandsOnTheMenuItemsLetter) {
    // One Enter for each of the form's ten fields leads to the menu.
    for (int field = 0; field < 10; ++field) ASSERT_TRUE(session_->send_keys({"Enter"}));
    ASSERT_TRUE(session_->wait_for_text(kMenuHeading)) << session_->describe();
    // The menu leaves the cursor on the current item's letter (column 20).
    EXPECT_TRUE(wait_for_cursor("20,13")) << cursor() << "\n" << session_->describe();
    // Items stand two rows apart, so one Down moves the cursor from row 13 to 15.
    ASSERT_TRUE(session_->send_keys({"Down"}));
    EXPECT_TRUE(wait_for_cursor("20,15")) << cursor() << "\n" << session_->describe();
    // The letter selects its item, on row 23, without a further key.
    ASSERT_TRUE(session_->send_keys({"q"}));
    EXPECT_TRUE(wait_for_cursor("20,23")) << cursor() << "\n" << session_->describe();
}

TEST_F(TerminalCursorAndBell, AKeyTheMenuRefusesRingsTheTerminalsBell) {
    for (int field = 0; field < 10; ++field) ASSERT_TRUE(session_->send_keys({"Enter"}));
    ASSERT_TRUE(session_->wait_for_text(kMenuHeading)) << session_->describe();
    ASSERT_TRUE(wait_for_cursor("20,13")) << session_->describe();
    // Without this check a bell rung earlier, say by the form, would satisfy the wait below even
    // if 'z' were silent.
    EXPECT_EQ(session_->pane_format("#{window_bell_flag}"), "0") << "bell before any refused key";
    ASSERT_TRUE(session_->send_keys({"z"}));
    EXPECT_TRUE(wait_for_bell()) << session_->describe();
}

}  // namespace
}  // namespace quarnex::test
