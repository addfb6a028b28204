/*
 * Checks the small screen helpers against a simulated screen: a test calls a helper, then reads
 * cells, cursor and bell count back through the fixture. The tests rely on starting with a blank
 * screen and no bells rung. Upper-casing maps one key code to another and touches no screen, so it
 * runs without the fixture.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "console/screen_helpers.h"
#include "console/screen_services.h"
#include "platform/pc.h"
#include "tests/support/console_fixture.h"

namespace quarnex {
namespace {

class ScreenHelpersTest : public test::ConsoleFixture {};

TEST_F(ScreenHelpersTest, BeepRingsOnceAndLeavesScreenAndCursorAlone) {
    set_cursor(7, 11);
    beep();
    EXPECT_EQ(bells(), 1u);
    EXPECT_EQ(platform::screen().cursor_row(), 7);
    EXPECT_EQ(platform::screen().cursor_column(), 11);
    EXPECT_EQ(cell(7, 11).character, ' ') << "the bell writes no character";
}

TEST_F(ScreenHelpersTest, PrintAtWritesAtTheRowAndColumnGivenAndEndsAfterTheText) {
    print_at(3, 0, "left");
    print_at(24, 75, "last");
    print_at(12, 30, "");
    EXPECT_EQ(text_at(3, 0, 5), "left ");
    EXPECT_EQ(text_at(24, 75, 4), "last");
    EXPECT_EQ(platform::screen().cursor_row(), 12) << "an empty text still moves the cursor";
    EXPECT_EQ(platform::screen().cursor_column(), 30);
    // Reading five cells from column 9 takes in a neighbour on each side of the text; the cursor
    // ends at 10 + 3 = 13.
    print_at(5, 10, "abc");
    EXPECT_EQ(text_at(5, 9, 5), " abc ");
    EXPECT_EQ(platform::screen().cursor_column(), 13);
    EXPECT_EQ(bells(), 0u);
}

TEST_F(ScreenHelpersTest, PrintAtTakesPercentSignsAsText) {
    // Used as a format, this text would make %d fetch an argument that was not passed.
    print_at(1, 1, "100% %d");
    EXPECT_EQ(text_at(1, 1, 7), "100% %d");
}

TEST(UpperCase, RaisesOnlyTheLettersAToZ) {
    struct Case {
        std::uint16_t code;
        std::uint16_t expected;
    };
    const Case cases[] = {
        {'a', 'A'}, {'z', 'Z'}, {'m', 'M'}, {'A', 'A'}, {'Z', 'Z'},
        {'`', '`'},  // the code before 'a'
        {'{', '{'},  // the code after 'z'
        {'@', '@'}, {'[', '['}, {'0', '0'}, {0, 0},
        {key::Enter, key::Enter}, {key::Esc, key::Esc},
        // Extended keys are 128 + scan code: none may turn into another key.
        {key::Up, key::Up}, {key::Del, key::Del}, {128 + 'a', 128 + 'a'},
        {0xE1, 0xE1},  // a letter of the code page's upper half stays
    };
    for (const Case& c : cases) EXPECT_EQ(upper_case(c.code), c.expected) << "code " << c.code;
}

}  // namespace
}  // namespace quarnex
