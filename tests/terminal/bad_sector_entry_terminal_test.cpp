// Menu item B in a real terminal (tmux, 80 x 25): the keys of the manual
// entry screen arrive as the screen's scan codes say, and the screen looks as
// its golden screens say.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <tuple>
#include <string>
#include <vector>

#include "tests/terminal/menu_texts.h"
#include "tests/support/files.h"
#include "tests/support/golden_screen.h"
#include "tests/support/run_binary.h"
#include "tests/support/tmux_session.h"
#include "tests/support/track_json.h"

namespace quarnex::test {
namespace {

using test::screen_matches_golden;

constexpr const char* kEntryHeading = "You may now enter additional areas to be marked bad.";

std::string golden(const std::string& name) {
    return std::string(QUARNEX_SOURCE_DIR) + "/tests/defects/golden/" + name;
}

// The keys of a row: cylinder 100 + i, head i % 4, offset 600 * i, each
// followed by Enter (the rows of the golden screens).
std::vector<std::string> row_keys(int i) {
    std::vector<std::string> keys;
    for (const std::string& value : {std::to_string(100 + i), std::to_string(i % 4), std::to_string(600 * i)}) {
        for (const char digit : value) keys.emplace_back(1, digit);
        keys.emplace_back("Enter");
    }
    return keys;
}

class EntryScreenInTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        // A formatted default drive, so that marking finds the sectors good
        // but for the spot it is given.
        RunOptions options;
        options.environment = {"XDG_DATA_HOME=" + data_home_.path(), "HOME=" + data_home_.path()};
        const ProcessResult formatted =
            run_binary(QUARNEX_BINARY, {"--keys={Enter*10}f{Enter}{Enter}q{Enter}"}, options);
        ASSERT_EQ(formatted.exit_status, 0) << formatted.err;

        TmuxOptions tmux;
        tmux.command = {QUARNEX_BINARY};
        tmux.environment = {{"XDG_DATA_HOME", data_home_.path()}, {"LC_ALL", "C.UTF-8"}};
        session_ = std::make_unique<TmuxSession>(tmux);
        ASSERT_TRUE(session_->started()) << session_->error();
        for (int field = 0; field < 10; ++field) ASSERT_TRUE(session_->send_keys({"Enter"}));
        ASSERT_TRUE(session_->wait_for_text(kMenuHeading)) << session_->describe();
    }

    std::string image() const { return data_home_.path() + "/quarnex/drive0.img"; }

    void open_entry_screen() {
        ASSERT_TRUE(session_->send_keys({"b", "Enter"}));
        ASSERT_TRUE(session_->wait_for_text(kEntryHeading)) << session_->describe();
    }

    // Until the pane shows the golden screen, or a few seconds have passed;
    // the last comparison (with its differences) is the answer.
    ::testing::AssertionResult shows(const std::string& name) {
        ::testing::AssertionResult result = ::testing::AssertionFailure();
        for (int attempt = 0; attempt < 250; ++attempt) {
            result = screen_matches_golden(golden(name), session_->rows());
            if (result) return result;
            usleep(20'000);
        }
        return result;
    }

    // "column,row" of the terminal's cursor, once it has settled there.
    ::testing::AssertionResult cursor_at(const std::string& column_row) {
        std::string now;
        for (int attempt = 0; attempt < 250; ++attempt) {
            now = session_->pane_format("#{cursor_x},#{cursor_y}");
            if (now == column_row) return ::testing::AssertionSuccess();
            usleep(20'000);
        }
        return ::testing::AssertionFailure() << "cursor at " << now << ", not " << column_row;
    }

    TempDir data_home_;
    std::unique_ptr<TmuxSession> session_;
};

TEST_F(EntryScreenInTerminal, KeysMoveAboutTheRowsAsOnThePc) {
    open_entry_screen();
    EXPECT_TRUE(shows("entry_set_up.txt"));
    EXPECT_TRUE(cursor_at("20,10"));

    // Fifteen rows, typed ahead in one go: the window scrolls past row 20.
    std::vector<std::string> keys;
    for (int i = 0; i < 15; ++i) {
        const std::vector<std::string> row = row_keys(i);
        keys.insert(keys.end(), row.begin(), row.end());
    }
    ASSERT_TRUE(session_->send_keys(keys));
    EXPECT_TRUE(shows("entry_scrolled.txt"));
    EXPECT_TRUE(cursor_at("23,20"));

    std::vector<std::string> ups(15, "Up");
    ASSERT_TRUE(session_->send_keys(ups));
    EXPECT_TRUE(shows("entry_scrolled_back.txt"));
    EXPECT_TRUE(cursor_at("23,10"));

    // PgDn from the first entry: to row 20, then on to the last entered row
    // (the window's top row then shows entry 4); PgUp back to the first.
    ASSERT_TRUE(session_->send_keys({"NPage"}));
    EXPECT_TRUE(session_->wait_for_text("104                   0                  2400")) << session_->describe();
    EXPECT_TRUE(cursor_at("23,20"));
    ASSERT_TRUE(session_->send_keys({"PPage"}));
    EXPECT_TRUE(shows("entry_scrolled_back.txt"));
    EXPECT_TRUE(cursor_at("23,10"));

    ASSERT_TRUE(session_->send_keys({"Left"}));
    EXPECT_TRUE(cursor_at("63,10"));
    ASSERT_TRUE(session_->send_keys({"Right", "Right"}));
    EXPECT_TRUE(cursor_at("43,10"));

    // Esc leaves without marking: the title screen and the menu again.
    ASSERT_TRUE(session_->send_keys({"Escape"}));
    EXPECT_TRUE(session_->wait_for_text_gone(kEntryHeading)) << session_->describe();
    EXPECT_TRUE(session_->wait_for_text(kMenuHeading)) << session_->describe();
    EXPECT_TRUE(session_->wait_for_text("Max Number Of Cylinders :  615")) << session_->describe();
}

TEST_F(EntryScreenInTerminal, TheWarningAfter298RowsAndMarkingWithM) {
    open_entry_screen();
    // Rows of cylinder i, head i % 4, offset 0 (the warning's golden screen),
    // a few at a time.
    for (int first = 0; first < 298; first += 25) {
        std::vector<std::string> keys;
        for (int i = first; i < std::min(first + 25, 298); ++i) {
            for (const char digit : std::to_string(i)) keys.emplace_back(1, digit);
            keys.insert(keys.end(), {"Enter", std::to_string(i % 4), "Enter", "0", "Enter"});
        }
        ASSERT_TRUE(session_->send_keys(keys));
    }
    EXPECT_TRUE(shows("entry_warning.txt"));
    EXPECT_TRUE(cursor_at("23,20"));

    // One more spot, at cylinder 3, head 1, 1200 bytes from index (slot 2),
    // then M marks all 299.
    ASSERT_TRUE(session_->send_keys({"3", "Enter", "1", "Enter", "1", "2", "0", "0", "Enter"}));
    ASSERT_TRUE(session_->wait_for_text("   3                   1                  1200")) << session_->describe();
    ASSERT_TRUE(session_->send_keys({"M"}));
    EXPECT_TRUE(session_->wait_for_text_gone(kEntryHeading, std::chrono::seconds(60))) << session_->describe();
    EXPECT_TRUE(session_->wait_for_text(kMenuHeading)) << session_->describe();

    ASSERT_TRUE(session_->send_keys({"q", "Enter"}));
    ASSERT_TRUE(session_->wait_for_exit().has_value()) << session_->describe();
    for (const auto& [cylinder, head, slot] : {std::tuple{3, 1, 2}, std::tuple{5, 1, 0}, std::tuple{297, 1, 0}}) {
        const ProcessResult track =
            run_binary(QUARNEX_DISK_BINARY, {"track", image(), std::to_string(cylinder), std::to_string(head), "--json"});
        ASSERT_EQ(track.exit_status, 0) << track.err;
        std::vector<int> flagged;
        for (const TrackSlotReport& report : parse_track_json(track.out))
            if (report.bad) flagged.push_back(report.slot);
        EXPECT_EQ(flagged, std::vector<int>{slot}) << "cylinder " << cylinder << " head " << head;
    }
}

}  // namespace
}  // namespace quarnex::test
