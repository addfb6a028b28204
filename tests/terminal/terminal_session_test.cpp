// The product in a real terminal (tmux): what a person at the keyboard sees,
// how the terminal is left on every way out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/terminal/menu_texts.h"
#include "tests/support/files.h"
#include "tests/support/run_binary.h"
#include "tests/support/tmux_session.h"

namespace quarnex::test {
namespace {

constexpr const char* kExitText = " Exit QUARNEX. Please reboot before proceeding.";
constexpr const char* kPointer = "\u25BA";  // the glyph of character 0x10
constexpr int kPointerColumn = 18;

// Column of a text within a row as the pane shows it (one column per code
// point: every glyph the screen uses is one cell wide), or -1.
int column_of(const std::string& row, const std::string& text) {
    const auto at = row.find(text);
    if (at == std::string::npos) return -1;
    int column = 0;
    for (std::size_t i = 0; i < at; ++i) {
        if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++column;
    }
    return column;
}

// The rows on which the pointer glyph stands at its column.
std::vector<int> pointer_rows(const std::vector<std::string>& rows) {
    std::vector<int> found;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        if (column_of(rows[row], kPointer) == kPointerColumn) found.push_back(static_cast<int>(row));
    }
    return found;
}

class ProductInTerminal : public ::testing::Test {
protected:
    std::unique_ptr<TmuxSession> start(int columns, int rows, const std::string& term = "screen") {
        TmuxOptions options;
        options.columns = columns;
        options.rows = rows;
        options.terminal_type = term;
        options.command = {QUARNEX_BINARY};
        // The product keeps its disk image under XDG_DATA_HOME.
        options.environment = {{"XDG_DATA_HOME", data_home_.path()}, {"LC_ALL", "C.UTF-8"}};
        auto session = std::make_unique<TmuxSession>(options);
        EXPECT_TRUE(session->started()) << session->error();
        return session;
    }

    // Accepts every field of the parameter form with Enter and waits for the
    // menu with the pointer on its first item.
    static void reach_menu(TmuxSession& session) {
        ASSERT_TRUE(session.wait_for_text(kBanner)) << session.describe();
        for (int field = 0; field < 10; ++field) ASSERT_TRUE(session.send_keys({"Enter"}));
        ASSERT_TRUE(session.wait_for_text(kMenuHeading)) << session.describe();
        ASSERT_TRUE(wait_for_pointer_on(session, 13)) << session.describe();
    }

    // Waits, on the screen's state rather than on time, until the title
    // screen stands at the top-left (banner on row 1 at column 19) and the
    // "enlarge it" text is gone.
    static bool wait_for_screen_at_top_left(TmuxSession& session) {
        for (int attempt = 0; attempt < 500; ++attempt) {
            const std::vector<std::string> rows = session.rows();
            if (rows.size() > 1 && column_of(rows[1], kBanner) == 19 &&
                session.capture().find("needs a terminal") == std::string::npos)
                return true;
            usleep(20'000);
        }
        return false;
    }

    static bool wait_for_pointer_on(TmuxSession& session, int row) {
        for (int attempt = 0; attempt < 250; ++attempt) {
            if (pointer_rows(session.rows()) == std::vector<int>{row}) return true;
            usleep(20'000);
        }
        return false;
    }

    // After the program ended: the terminal is back in the modes it had, out
    // of the full-screen (alternate) screen, and shows exactly the rows of the
    // last screen that were not blank.
    static void expect_restored_with(TmuxSession& session, const std::vector<std::string>& expected_rows) {
        EXPECT_TRUE(session.terminal_modes_restored());
        EXPECT_EQ(session.pane_format("#{alternate_on}"), "0");
        EXPECT_EQ(session.pane_format("#{cursor_flag}"), "1") << "cursor left hidden";
        std::vector<std::string> shown;
        for (const std::string& row : session.rows()) {
            if (!row.empty()) shown.push_back(row);
        }
        EXPECT_EQ(shown, expected_rows) << session.describe();
    }

    TempDir data_home_;
};

TEST_F(ProductInTerminal, ArrowKeysMoveThePointerAndQuitLeavesTheExitText) {
    auto session = start(80, 25);
    reach_menu(*session);
    const std::vector<std::string> menu = session->rows();
    EXPECT_EQ(column_of(menu[1], kBanner), 19) << session->describe();
    EXPECT_EQ(column_of(menu[11], kMenuHeading), 30) << session->describe();
    EXPECT_EQ(column_of(menu[13], "Change hard drive parameters"), 20) << session->describe();

    const struct {
        const char* key;
        int pointer_row;
    } steps[] = {{"Down", 15}, {"Down", 17}, {"Up", 15}, {"Up", 13}, {"Up", 23}, {"Down", 13}, {"q", 23}};
    for (const auto& step : steps) {
        ASSERT_TRUE(session->send_keys({step.key}));
        EXPECT_TRUE(wait_for_pointer_on(*session, step.pointer_row))
            << "after " << step.key << "\n" << session->describe();
    }

    ASSERT_TRUE(session->send_keys({"Enter"}));
    const auto status = session->wait_for_exit();
    ASSERT_TRUE(status.has_value()) << session->describe();
    EXPECT_EQ(*status, 0);
    expect_restored_with(*session, {kExitText});
}

TEST_F(ProductInTerminal, CtrlCRestoresTheTerminalPrintsTheLastScreenAndEndsBySigint) {
    auto session = start(80, 25);
    reach_menu(*session);
    const std::vector<std::string> last_screen = [&] {
        std::vector<std::string> rows;
        for (const std::string& row : session->rows()) {
            if (!row.empty()) rows.push_back(row);
        }
        return rows;
    }();

    ASSERT_TRUE(session->send_keys({"C-c"}));
    const auto status = session->wait_for_exit();
    ASSERT_TRUE(status.has_value()) << session->describe();
    EXPECT_EQ(*status, 128 + SIGINT) << "not ended by SIGINT";
    std::vector<std::string> left_behind = last_screen;
    left_behind.push_back("quarnex: stopped by signal " + std::to_string(SIGINT));  // standard error, after the screen
    expect_restored_with(*session, left_behind);
}

TEST_F(ProductInTerminal, SigtermDuringTheParameterFormRestoresTheTerminal) {
    auto session = start(80, 25);
    ASSERT_TRUE(session->wait_for_text(kBanner)) << session->describe();
    ASSERT_TRUE(session->send_signal(SIGTERM));
    const auto status = session->wait_for_exit();
    ASSERT_TRUE(status.has_value()) << session->describe();
    EXPECT_EQ(*status, 128 + SIGTERM) << "not ended by SIGTERM";
    EXPECT_TRUE(session->terminal_modes_restored());
    EXPECT_EQ(session->pane_format("#{alternate_on}"), "0");
    EXPECT_EQ(session->pane_format("#{cursor_flag}"), "1") << "cursor left hidden";
    // The title screen's rows stay readable (the first non-blank row is the
    // banner, printed where the shell's cursor was).
    const std::vector<std::string> rows = session->rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(column_of(rows[0], kBanner), 19) << session->describe();
}

// In a terminal the signal is acted on at the front end's next call, through
// the ordinary exit path: the report is written there.
TEST_F(ProductInTerminal, SigtermInTheMenuStillWritesTheReport) {
    const std::string report = data_home_.file("run.json");
    TmuxOptions options;
    options.command = {QUARNEX_BINARY, "--report=" + report, "0", "615", "4"};
    options.environment = {{"XDG_DATA_HOME", data_home_.path()}, {"LC_ALL", "C.UTF-8"}};
    TmuxSession session(options);
    ASSERT_TRUE(session.started()) << session.error();
    ASSERT_TRUE(session.wait_for_text(kMenuHeading)) << session.describe();
    ASSERT_TRUE(session.send_signal(SIGTERM));
    const auto status = session.wait_for_exit();
    ASSERT_TRUE(status.has_value()) << session.describe();
    EXPECT_EQ(*status, 128 + SIGTERM);
    const std::string text = read_file(report);
    EXPECT_NE(text.find("\"exit_status\": 143, \"signal\": \"SIGTERM\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"operations\": []"), std::string::npos) << text;
}

TEST_F(ProductInTerminal, TooSmallTerminalAsksToBeEnlargedUntilItIs) {
    auto session = start(60, 20);
    ASSERT_TRUE(session->wait_for_text("QUARNEX needs a terminal of at least 80 x 25;")) << session->describe();
    EXPECT_TRUE(session->wait_for_text("this one is 60 x 20.")) << session->describe();
    EXPECT_TRUE(session->wait_for_text("Please enlarge it.")) << session->describe();
    EXPECT_EQ(session->capture().find(kBanner), std::string::npos) << session->describe();

    // Large enough: the screen comes back, at the top-left.
    ASSERT_TRUE(session->resize(80, 25));
    EXPECT_TRUE(wait_for_screen_at_top_left(*session)) << session->describe();

    // Larger still: the screen stays at the top-left. The program's redraw
    // after the resize is seen by a key it answers: Enter on the form moves
    // the pointer from the drive number field to the next.
    ASSERT_TRUE(session->resize(100, 30));
    ASSERT_TRUE(session->send_keys({"Enter"}));
    EXPECT_TRUE(session->wait_for_text("\u25BA Max Number Of Cylinders")) << session->describe();
    EXPECT_TRUE(wait_for_screen_at_top_left(*session)) << session->describe();

    // Too narrow again, and the program kept running meanwhile.
    ASSERT_TRUE(session->resize(70, 25));
    EXPECT_TRUE(session->wait_for_text("this one is 70 x 25.")) << session->describe();
    ASSERT_TRUE(session->resize(80, 25));
    EXPECT_TRUE(wait_for_screen_at_top_left(*session)) << session->describe();
    for (int field = 1; field < 10; ++field) ASSERT_TRUE(session->send_keys({"Enter"}));
    ASSERT_TRUE(session->wait_for_text(kMenuHeading)) << session->describe();
    ASSERT_TRUE(wait_for_pointer_on(*session, 13)) << session->describe();
}

// Keys typed while the terminal is too small are thrown away: Down and
// Enter on the menu no one can see start nothing, and the pointer is where
// it was when the screen comes back.
TEST_F(ProductInTerminal, KeysTypedWhileTheTerminalIsTooSmallDoNothing) {
    auto session = start(80, 25);
    reach_menu(*session);
    ASSERT_TRUE(session->resize(70, 25));
    ASSERT_TRUE(session->wait_for_text("this one is 70 x 25.")) << session->describe();
    ASSERT_TRUE(session->send_keys({"Down", "Enter", "f", "Enter", "q", "Enter"}));
    // The keys are read (the program is waiting for one) before the resize.
    ASSERT_TRUE(session->send_keys({"Down"}));
    usleep(300'000);  // no state to wait on: nothing may happen
    ASSERT_TRUE(session->resize(80, 25));
    ASSERT_TRUE(session->wait_for_text(kMenuHeading)) << session->describe();
    EXPECT_TRUE(wait_for_pointer_on(*session, 13)) << session->describe();
    EXPECT_FALSE(session->wait_for_exit(std::chrono::milliseconds(0)).has_value()) << "a key typed blind quit the program";
    EXPECT_EQ(session->capture().find("complete"), std::string::npos) << "a format ran blind: " << session->describe();
    // And keys count again once it is large enough.
    ASSERT_TRUE(session->send_keys({"Down"}));
    EXPECT_TRUE(wait_for_pointer_on(*session, 15)) << session->describe();
}

// The one key that still counts while the terminal is too small: Esc during
// an adapter wait abandons it. The adapter is slowed so far that the format
// would run for minutes; Esc typed blind ends it at once.
TEST_F(ProductInTerminal, EscWhileTheTerminalIsTooSmallStillEndsAWait) {
    const std::string image = data_home_.file("slow.img");
    ASSERT_EQ(run_disk_tool({"create", image, "--cylinders=615", "--heads=4"}).exit_status, 0);
    TmuxOptions options;
    options.command = {QUARNEX_BINARY, "--disk=" + image, "--adapter-delay=100000"};
    options.environment = {{"XDG_DATA_HOME", data_home_.path()}, {"LC_ALL", "C.UTF-8"}};
    TmuxSession session(options);
    ASSERT_TRUE(session.started()) << session.error();
    reach_menu(session);
    ASSERT_TRUE(session.send_keys({"f", "Enter"}));
    ASSERT_TRUE(session.wait_for_text("Formatting cylinder")) << session.describe();
    ASSERT_TRUE(session.resize(70, 25));
    ASSERT_TRUE(session.wait_for_text("this one is 70 x 25.")) << session.describe();
    ASSERT_TRUE(session.send_keys({"Escape"}));
    usleep(300'000);  // time for the wait to see it; nothing to watch meanwhile
    ASSERT_TRUE(session.resize(80, 25));
    EXPECT_TRUE(session.wait_for_text("User Abort")) << session.describe();
}

// Outside a UTF-8 locale the pointer is drawn as '>' in the form and in the
// menu, so the selected field and item still show.
TEST_F(ProductInTerminal, WithoutUtf8ThePointerIsAnAsciiStandIn) {
    TmuxOptions options;
    options.command = {QUARNEX_BINARY};
    options.environment = {{"XDG_DATA_HOME", data_home_.path()}, {"LC_ALL", "C"}, {"LANG", "C"}};
    TmuxSession session(options);
    ASSERT_TRUE(session.started()) << session.error();
    ASSERT_TRUE(session.wait_for_text(kBanner)) << session.describe();
    // The form's pointer stands before the drive number field (row 4, column 6).
    ASSERT_TRUE(session.wait_for_text("      > Drive Number")) << session.describe();
    for (int field = 0; field < 10; ++field) ASSERT_TRUE(session.send_keys({"Enter"}));
    ASSERT_TRUE(session.wait_for_text(std::string(kPointerColumn, ' ') + "> Change hard drive parameters"))
        << session.describe();
    EXPECT_EQ(session.capture().find("\u25BA"), std::string::npos) << session.describe();
}

TEST_F(ProductInTerminal, ATerminalThatCannotPlaceTheCursorIsRefused) {
    auto session = start(80, 25, "dumb");
    const auto status = session->wait_for_exit();
    ASSERT_TRUE(status.has_value()) << session->describe();
    EXPECT_EQ(*status, 1) << session->describe();
    EXPECT_TRUE(session->wait_for_text("cannot use the terminal type 'dumb'")) << session->describe();
    EXPECT_EQ(session->capture().find(kBanner), std::string::npos) << session->describe();
}

TEST_F(ProductInTerminal, UnknownTerminalTypeIsReportedAndTheProgramDoesNotStart) {
    auto session = start(80, 25, "no-such-terminal");
    const auto status = session->wait_for_exit();
    ASSERT_TRUE(status.has_value()) << session->describe();
    EXPECT_EQ(*status, 1) << session->describe();
    EXPECT_TRUE(session->wait_for_text("no-such-terminal")) << session->describe();
    EXPECT_TRUE(session->terminal_modes_restored());
}

// The colours and attributes that tmux records for the cell at a column of a
// row captured with escape sequences.
struct CellColors {
    int foreground = -1;  // SGR colour 0..7, -1 for the default
    int background = -1;
    bool reverse = false;
};

CellColors colors_at(const std::string& row, int wanted_column) {
    CellColors current;
    int column = 0;
    for (std::size_t i = 0; i < row.size();) {
        if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
            const std::size_t end = row.find('m', i);
            if (end == std::string::npos) break;
            std::string parameters = row.substr(i + 2, end - i - 2);
            if (parameters.empty()) parameters = "0";
            std::size_t start = 0;
            while (start <= parameters.size()) {
                const std::size_t semicolon = parameters.find(';', start);
                const int code = std::atoi(parameters.substr(start, semicolon - start).c_str());
                if (code == 0) current = CellColors{};
                else if (code == 7) current.reverse = true;
                else if (code == 27) current.reverse = false;
                else if (code >= 30 && code <= 37) current.foreground = code - 30;
                else if (code == 39) current.foreground = -1;
                else if (code >= 40 && code <= 47) current.background = code - 40;
                else if (code == 49) current.background = -1;
                if (semicolon == std::string::npos) break;
                start = semicolon + 1;
            }
            i = end + 1;
            continue;
        }
        if (column == wanted_column) return current;
        if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) {
            // Count a code point once, at its first byte.
            ++i;
            while (i < row.size() && (static_cast<unsigned char>(row[i]) & 0xC0) == 0x80) ++i;
            ++column;
            continue;
        }
        ++i;
    }
    return current;
}

struct TerminalTypeCase {
    const char* term;
    bool colored;
};

void PrintTo(const TerminalTypeCase& c, std::ostream* out) { *out << "TERM=" << c.term; }

class MenuLettersOnTerminal : public ProductInTerminal,
                              public ::testing::WithParamInterface<TerminalTypeCase> {};

TEST_P(MenuLettersOnTerminal, StandOutFromTheRestOfTheLine) {
    const TerminalTypeCase& c = GetParam();
    auto session = start(80, 25, c.term);
    reach_menu(*session);
    std::vector<std::string> rows;
    {
        std::istringstream lines(session->capture(true));
        for (std::string line; std::getline(lines, line);) rows.push_back(line);
    }
    ASSERT_GT(rows.size(), 13u) << session->describe();
    const CellColors letter = colors_at(rows[13], 20);  // "C", attribute 0x70
    const CellColors rest = colors_at(rows[13], 21);    // "hange", attribute 0x07
    if (c.colored) {
        EXPECT_EQ(letter.foreground, 0) << "black letter";
        EXPECT_EQ(letter.background, 7) << "on light grey";
        EXPECT_EQ(rest.foreground, 7) << "light grey text";
        EXPECT_EQ(rest.background, 0) << "on black";
        EXPECT_FALSE(letter.reverse);
    } else {
        EXPECT_TRUE(letter.reverse) << "inverse video where there are no colours";
        EXPECT_FALSE(rest.reverse);
    }
}

INSTANTIATE_TEST_SUITE_P(TerminalTypes, MenuLettersOnTerminal,
                         ::testing::Values(TerminalTypeCase{"screen", true},
                                           TerminalTypeCase{"screen-256color", true},
                                           TerminalTypeCase{"vt100", false}),
                         [](const auto& test_info) {
                             std::string name = test_info.param.term;
                             for (char& ch : name) {
                                 if (ch == '-') ch = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace quarnex::test
