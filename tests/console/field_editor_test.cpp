/*
 * Drives the numeric field editor with scripted keys and checks the value it returns, the cells it
 * draws, the bells and the cursor. The keys are queued before edit_number is called, because the
 * call reads them itself and returns only at Enter. A script without Enter runs dry while the
 * editor waits; run_to_exit catches that exit, which leaves the screen as it stood in the middle
 * of the edit. Expected columns are counted from the shared row and column constants.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/field_editor.h"
#include "console/screen_services.h"
#include "platform/pc.h"
#include "platform/program_exit.h"
#include "tests/support/case_names.h"
#include "tests/support/console_fixture.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kRow = 5;
// A field of width 4 thus covers columns 31 to 34, with the units in 34.
constexpr std::uint8_t kColumn = 30;  // the field is the columns after it

class FieldEditorTest : public test::ConsoleFixture {
protected:
    // The cells of the field, blanks included.
    std::string field(std::uint8_t width) const {
        std::string text;
        // Blanks are kept, so a comparison also checks the alignment: 615 in four columns reads "
        // 615".
        for (int c = kColumn + 1; c <= kColumn + width; ++c) text += static_cast<char>(cell(kRow, c).character);
        return text;
    }
};

struct EditCase {
    const char* name;
    std::uint8_t width;
    std::uint16_t initial;
    const char* script;
    const char* shown;  // the field after Enter
    // Kept apart from the shown text because the two can differ: 65535 in four columns shows 5535
    // but comes back whole if no digit is typed.
    std::uint16_t result;
};

class EditNumberTest : public FieldEditorTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditNumberTest, ShowsAndReturns) {
    const EditCase& c = GetParam();
    keys(c.script);
    const std::uint16_t result = edit_number(kRow, kColumn, c.width, c.initial);
    EXPECT_EQ(field(c.width), c.shown);
    EXPECT_EQ(result, c.result);
    // Keys left over would mean that the editor returned before it reached the Enter at the end of
    // the script.
    EXPECT_EQ(front_end().keys_left(), 0u) << "Enter ends the edit";
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EditCase; failures then print the name.
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

// The editor keeps one digit more than the field shows. Typing 12345 into four columns shows and
// returns 2345, and Backspace drops the 5 and brings back 1234. A sixth digit pushes the oldest
// out for good: 123456 less two digits is 234. Six columns can show 70000, but the 16-bit result
// is 70000 - 65536 = 4464.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditNumberTest,
    ::testing::Values(
        EditCase{"EnterKeepsTheValue", 4, 615, "{Enter}", " 615", 615},
        EditCase{"ZeroShowsAsOneDigit", 4, 0, "{Enter}", "   0", 0},
        EditCase{"FirstDigitReplacesTheValue", 4, 615, "123{Enter}", " 123", 123},
        EditCase{"InnerZerosAreShown", 4, 615, "1002{Enter}", "1002", 1002},
        EditCase{"BackspaceAndDelFirstDoNothing", 4, 615, "{Bksp}{Del}{Enter}", " 615", 615},
        EditCase{"ArrowsFirstKeepTheValue", 4, 615, "{Left}{Left}{Right}{Enter}", " 615", 615},
        EditCase{"FirstDigitAfterOneLeftLandsInTheTens", 4, 615, "{Left}2{Enter}", "  20", 20},
        EditCase{"FifthDigitPushesTheFirstOutOfView", 4, 0, "12345{Enter}", "2345", 2345},
        EditCase{"BackspaceBringsTheHiddenDigitBack", 4, 0, "12345{Bksp}{Enter}", "1234", 1234},
        EditCase{"BackspaceRemovesTheUnitsWhereverTheCursorIs", 4, 0, "1234{Left}{Left}{Bksp}{Enter}", " 123",
                 123},
        EditCase{"DelRemovesTheDigitUnderTheCursor", 4, 0, "1234{Left}{Left}{Del}{Enter}", " 134", 134},
        EditCase{"DigitAtTheCursorPushesTheOthersLeft", 4, 0, "12{Left}9{Enter}", " 192", 192},
        EditCase{"RightAtTheUnitsStaysThere", 4, 0, "{Right}{Right}5{Enter}", "   5", 5},
        EditCase{"LeftStopsJustLeftOfTheField", 4, 0, "{Left*9}{Right}5{Enter}", "5000", 5000},
        EditCase{"FirstDigitLeftOfTheFieldOnlyClearsIt", 4, 615, "{Left*4}7{Enter}", "   0", 0},
        EditCase{"BackspaceAndDelLeftOfTheFieldDoNothing", 4, 0, "12{Left*4}9{Bksp}{Del}{Enter}", "  12", 12},
        EditCase{"DigitTypedLeftOfTheFieldWaitsInTheHiddenDigit", 4, 0, "12{Left*4}9{Right}{Bksp}{Enter}", "9001",
                 9001},
        // Del left of the shown digits has no digit under the cursor: the
        // hidden fifth digit stays, and comes back with the Backspace.
        EditCase{"DelLeftOfTheShownDigitsKeepsTheHiddenDigit", 4, 0, "12345{Left*4}{Del}{Right*4}{Bksp}{Enter}", "1234",
                 1234},
        EditCase{"DigitPushedBeyondTheHiddenOneNeverComesBack", 4, 0, "123456{Bksp}{Bksp}{Enter}", " 234", 234},
        EditCase{"SixDigitFieldWrapsModulo65536", 6, 0, "70000{Enter}", " 70000", 4464},
        EditCase{"TwoDigitField", 2, 7, "345{Enter}", "45", 45},
        // A value with more digits than the field shows its low digits, and
        // Enter alone still returns the whole value.
        EditCase{"LargeValueShowsItsLowDigits", 4, 65535, "{Enter}", "5535", 65535},
        EditCase{"LargeValueWithZerosBelowShowsZero", 4, 40000, "{Enter}", "   0", 40000},
        EditCase{"LargeValueFitsASixDigitField", 6, 40000, "{Enter}", " 40000", 40000},
        EditCase{"LargeValueIsReplacedByTheFirstDigit", 4, 40000, "7{Enter}", "   7", 7},
        EditCase{"LargeValueSurvivesBackspace", 4, 12345, "{Bksp}{Enter}", "2345", 12345}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// The five bells are for Esc, a, Up, Down and F1. None of these keys may count as the first digit,
// which would replace the 615.
TEST_F(FieldEditorTest, KeysWithoutMeaningBeepAndInsIsSilent) {
    keys("{Esc}a{Up}{Down}{F1}{Ins}{Enter}");
    EXPECT_EQ(edit_number(kRow, kColumn, 4, 615), 615);
    EXPECT_EQ(bells(), 5u);
    EXPECT_EQ(field(4), " 615");
}

TEST_F(FieldEditorTest, NeverWritesTheColumnBeforeTheFieldNorAfterIt) {
    set_cursor(kRow, kColumn);
    print_at_cursor("X");
    set_cursor(kRow, kColumn + 5);
    print_at_cursor("Y");
    // Five Lefts stop at column 30, on the X itself, so Del, Backspace and the 9 are all tried
    // where a stray write would hit the marker.
    keys("12345{Left*5}{Del}{Bksp}9{Enter}");
    edit_number(kRow, kColumn, 4, 8);
    EXPECT_EQ(cell(kRow, kColumn).character, 'X');
    EXPECT_EQ(cell(kRow, kColumn + 5).character, 'Y');
}

struct CursorCase {
    const char* script;
    // Absolute screen column, with 34 for the units and 30 for the place just left of the field.
    int column;
};

class EditorCursorTest : public FieldEditorTest, public ::testing::WithParamInterface<CursorCase> {};

TEST_P(EditorCursorTest, WaitsOnTheDigitAtItsPosition) {
    keys(GetParam().script);
    // The script runs out while the editor waits for the next key.
    EXPECT_EQ(run_to_exit([] { edit_number(kRow, kColumn, 4, 615); }), platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(platform::screen().cursor_row(), kRow);
    EXPECT_EQ(platform::screen().cursor_column(), GetParam().column);
}

void PrintTo(const CursorCase& c, std::ostream* out) { *out << "keys \"" << c.script << "\""; }

// A typed digit leaves the cursor where it was, so "1" still waits at 34. Seven Lefts stop at 30,
// and three Lefts and a Right give 34 - 3 + 1 = 32.
INSTANTIATE_TEST_SUITE_P(Positions, EditorCursorTest,
                         ::testing::Values(CursorCase{"", 34}, CursorCase{"{Left}", 33}, CursorCase{"12{Left}", 33},
                                           CursorCase{"1", 34}, CursorCase{"{Left*7}", 30},
                                           CursorCase{"{Left*3}{Right}", 32}),
                         quarnex::test::PrintedName());

TEST_F(FieldEditorTest, ShowsTheValueBeforeTheFirstKey) {
    // No keys are queued, so the editor stops at its first read and the 42 must already be drawn
    // by then.
    EXPECT_EQ(run_to_exit([] { edit_number(kRow, kColumn, 4, 42); }), platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(field(4), "  42");
}

}  // namespace
}  // namespace quarnex
