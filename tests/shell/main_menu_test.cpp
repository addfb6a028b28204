/*
 * Checks the main menu on the simulated screen: how it is drawn, how keys move the pointer, and
 * what running an item does. The steps are tested apart: draw_main_menu paints the items,
 * select_menu_item shows the pointer and reads keys until Enter, and run_menu_item carries out a
 * choice. They share state.menu_choice, which is both the starting item and the result of a
 * selection. Where a call does not return, run_to_exit catches the end of the program and gives
 * its status.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/screen_services.h"
#include "platform/pc.h"
#include "platform/program_exit.h"
#include "shell/startup.h"
#include "state/program_state.h"
#include "tests/support/console_fixture.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kPointer = 0x10;

// Items 0 to 5 stand on the odd rows 13 to 23, with an empty row between neighbours.
int item_row(int item) { return 2 * item + 13; }

class MainMenuTest : public test::ConsoleFixture {
protected:
    // The item rows that carry the pointer in column 18.
    std::string pointer_rows() const {
        // Lists every row with a pointer, each followed by a space: "19 " for one, "13 15 " if an
        // old one was left behind, empty for none. Comparing the whole string therefore checks
        // position and number at once.
        std::string rows;
        for (int r = 0; r < platform::kScreenRows; ++r) {
            if (cell(r, 18).character == kPointer) rows += std::to_string(r) + " ";
        }
        return rows;
    }
};

TEST_F(MainMenuTest, MenuLinesWithReverseVideoLetters) {
    draw_main_menu();
    const char* const lines[] = {
        "C" "hange hard drive parameters",
        "F" "ormat disk  CAUTION this will destroy all data on drive !",
        "V" "erify disk",
        "B" "ad sector entry",
        "S" "urface test  CAUTION this will destroy all data on drive !",
        "Q" "uit",
    };
    EXPECT_EQ(row(11), std::string(30, ' ') + " ENTER MENU CHOICE");
    for (int item = 0; item < 6; ++item) {
        // Only column 20, the item's first letter, is in reverse video; the columns on both sides
        // are checked so that the highlight cannot spread.
        const int r = item_row(item);
        EXPECT_EQ(row(r), std::string(20, ' ') + lines[item]) << "item " << item;
        EXPECT_EQ(cell(r, 20).attribute, kAttrReverse) << "item " << item;
        EXPECT_EQ(cell(r, 21).attribute, kAttrNormal) << "item " << item;
        EXPECT_EQ(cell(r, 19).attribute, kAttrNormal) << "item " << item;
        EXPECT_EQ(row(r - 1), "") << "row between the items";
    }
    EXPECT_EQ(row(24), "");
    EXPECT_EQ(pointer_rows(), "") << "the pointer is drawn by the selection";
}

TEST_F(MainMenuTest, DrawingBlanksRows11To24AndLeavesTheTitleAbove) {
    // Every row different, in a colour of its own, so that a row moved
    // instead of blanked shows.
    for (std::uint8_t r = 9; r < 25; ++r) {
        // Row 9 is filled with a, row 10 with b, and so on to p in row 24.
        write_colored_string(r, 0, std::string(80, static_cast<char>('a' + r - 9)).c_str(), 0x1E);
    }
    draw_main_menu();
    EXPECT_EQ(row(9), std::string(80, 'a'));
    EXPECT_EQ(row(10), std::string(80, 'b'));
    EXPECT_EQ(row(11), std::string(30, ' ') + " ENTER MENU CHOICE") << "nothing of an old row is left";
    EXPECT_EQ(row(12), "");
    EXPECT_EQ(row(14), "");
    EXPECT_EQ(row(23), std::string(20, ' ') + "Quit");
    EXPECT_EQ(row(24), "");
    for (int r = 11; r < 25; ++r) {
        for (int c = 0; c < platform::kScreenColumns; ++c) {
            // Skips column 20 of rows 13, 15 and so on to 23, where reverse video is expected;
            // every other cell from row 11 down must have lost the colour 0x1E.
            if (r % 2 == 1 && r >= 13 && c == 20) continue;  // the reverse-video letters
            ASSERT_EQ(cell(r, c).attribute, kAttrNormal) << "row " << r << " column " << c;
        }
    }
    EXPECT_EQ(cell(10, 0).attribute, 0x1E);
}

TEST_F(MainMenuTest, PointerAndCursorStandOnTheCurrentItemWhileWaiting) {
    draw_main_menu();
    state.menu_choice = 3;
    // No keys are queued, so the wait for the first one ends the run. The screen then shows what
    // the user sees before typing: item 3 on row 2 * 3 + 13 = 19.
    EXPECT_EQ(run_to_exit([] { select_menu_item(); }), platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(pointer_rows(), "19 ");
    EXPECT_EQ(platform::screen().cursor_row(), 19);
    EXPECT_EQ(platform::screen().cursor_column(), 20);
}

struct SelectCase {
    const char* name;
    std::uint16_t start;
    const char* script;
    std::uint16_t chosen;
    // How often the bell must sound: once for each key that the menu does not know.
    unsigned bells;
};

// Takes WithParamInterface and not TestWithParam, because the fixture already derives from
// ::testing::Test and a second copy of that base would be ambiguous.
class SelectTest : public MainMenuTest, public ::testing::WithParamInterface<SelectCase> {};

TEST_P(SelectTest, EnterChoosesTheItemThePointerIsOn) {
    const SelectCase& c = GetParam();
    draw_main_menu();
    state.menu_choice = c.start;
    keys(c.script);
    EXPECT_EQ(select_menu_item(), c.chosen);
    // The choice is returned and also stored, so the next selection can start on the same item.
    EXPECT_EQ(state.menu_choice, c.chosen);
    EXPECT_EQ(bells(), c.bells);
    EXPECT_EQ(pointer_rows(), std::to_string(item_row(c.chosen)) + " ");
    EXPECT_EQ(platform::screen().cursor_row(), item_row(c.chosen));
    EXPECT_EQ(platform::screen().cursor_column(), 20);
    EXPECT_EQ(front_end().keys_left(), 0u) << "nothing read after Enter";
}

void PrintTo(const SelectCase& c, std::ostream* out) { *out << c.name; }

// The arrows wrap at both ends: Up from item 0 gives 5, Down from 5 gives 0. In UpThenDown the
// pointer goes from 3 to 2, 1 and back to 2. Letters jump in either case, and a later one replaces
// an earlier one. OtherKeysBeep sends seven unknown keys (x, Esc, Left, Right, F1, 1 and the
// space), hence seven bells and an unmoved pointer.
INSTANTIATE_TEST_SUITE_P(
    Keys, SelectTest,
    ::testing::Values(SelectCase{"EnterAtOnce", 2, "{Enter}", 2, 0},
                      SelectCase{"UpFromChangeGoesToQuit", 0, "{Up}{Enter}", 5, 0},
                      SelectCase{"DownFromQuitGoesToChange", 5, "{Down}{Enter}", 0, 0},
                      SelectCase{"DownTwice", 0, "{Down}{Down}{Enter}", 2, 0},
                      SelectCase{"UpThenDown", 3, "{Up}{Up}{Down}{Enter}", 2, 0},
                      SelectCase{"LowerQ", 0, "q{Enter}", 5, 0}, SelectCase{"UpperQ", 0, "Q{Enter}", 5, 0},
                      SelectCase{"LetterF", 0, "f{Enter}", 1, 0}, SelectCase{"LetterV", 0, "V{Enter}", 2, 0},
                      SelectCase{"LetterB", 0, "b{Enter}", 3, 0}, SelectCase{"LetterS", 0, "s{Enter}", 4, 0},
                      SelectCase{"LetterC", 4, "c{Enter}", 0, 0},
                      SelectCase{"LastLetterWins", 0, "sfb{Enter}", 3, 0},
                      SelectCase{"OtherKeysBeep", 1, "x{Esc}{Left}{Right}{F1}1 {Enter}", 1, 7}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(MainMenuTest, LetterOnlyMovesThePointerAndNothingRunsBeforeEnter) {
    draw_main_menu();
    keys("q");
    // The script runs out right after the letter, so this status shows that the menu was still
    // waiting for a key; a quit would have given kExitAfterQuit.
    EXPECT_EQ(run_to_exit([] { select_menu_item(); }), platform::kExitKeyScriptUsedUp)
        << "Q without Enter must not quit";
    EXPECT_EQ(pointer_rows(), "23 ");
    // The twenty blanks include column 18, so a pointer still standing there would make the row
    // differ.
    EXPECT_EQ(row(13), std::string(20, ' ') + "Change hard drive parameters") << "the old pointer went";
}

TEST_F(MainMenuTest, QuitClearsTheScreenPrintsTheExitTextAndEndsWithStatusZero) {
    draw_main_menu();
    // Puts text above the menu's rows, which draw_main_menu leaves alone, so the check below
    // proves that quitting clears the whole screen and not just the menu.
    set_cursor(2, 5);
    print_at_cursor("title");
    EXPECT_EQ(run_to_exit([] { run_menu_item(5); }), kExitAfterQuit);
    EXPECT_EQ(row(0), " Exit QUARNEX. Please reboot before proceeding.");
    for (int r = 1; r < 25; ++r) EXPECT_EQ(row(r), "") << "row " << r;
    // The cursor ends at the start of the line below the exit text, not behind it.
    EXPECT_EQ(platform::screen().cursor_row(), 1);
    EXPECT_EQ(platform::screen().cursor_column(), 0);
}

TEST_F(MainMenuTest, ChangeRunsTheParameterForm) {
    // Types 1 as the drive number and confirms it, then presses Enter nine more times to keep the
    // other answers.
    keys("1{Enter}{Enter*9}");
    // Called without run_to_exit because, unlike Quit, this item comes back to its caller.
    run_menu_item(0);
    EXPECT_EQ(state.drive_parameters.drive_number, 1);
    // No key may be left: a form that closed early would leave some of the ten Enters unread.
    EXPECT_EQ(front_end().keys_left(), 0u);
}

}  // namespace
}  // namespace quarnex
