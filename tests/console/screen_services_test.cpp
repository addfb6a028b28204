/*
 * Checks the console services on the simulated screen and keyboard: drawing and printing, reading
 * keys, the key prompt with its message line, and putting keys back into the BIOS keyboard ring.
 * Output is judged by reading back cells, attributes and the cursor, input by scripting or typing
 * keys and reading them through the services. The tests for keys put back also set and read the
 * ring's head and tail words in the BIOS data area. A service that waits with no key left ends the
 * run, so such calls go through run_to_exit.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/screen_services.h"
#include "platform/keyboard_buffer.h"
#include "platform/pc.h"
#include "platform/program_exit.h"
#include "tests/support/console_fixture.h"

namespace quarnex {
namespace {

using pc::kBdaKeyboardHead;
using pc::kBdaKeyboardStart;
using pc::kBdaKeyboardTail;

class ScreenServicesTest : public test::ConsoleFixture {
protected:
    // Every cell of the screen gets a character and a non-default attribute.
    static void fill_screen(char character, std::uint8_t attribute) {
        for (std::uint8_t r = 0; r < platform::kScreenRows; ++r) {
            for (std::uint8_t c = 0; c < platform::kScreenColumns; ++c) {
                // The cursor is moved for each cell, so a test has to place it again after filling
                // the screen.
                set_cursor(r, c);
                pc::video_write_character(static_cast<std::uint8_t>(character), attribute);
            }
        }
    }

    static std::uint8_t cursor_row() { return platform::screen().cursor_row(); }
    static std::uint8_t cursor_column() { return platform::screen().cursor_column(); }
};

// --- the screen ---------------------------------------------------------------

TEST_F(ScreenServicesTest, ClearScreenBlanksEveryRowInNormalAttributeAndKeepsTheCursor) {
    // 0x1E differs from the normal attribute, so a clear that wrote blanks but left the colours
    // would be caught.
    fill_screen('x', 0x1E);
    set_cursor(12, 40);
    clear_screen();
    for (int r = 0; r < platform::kScreenRows; ++r) {
        for (int c = 0; c < platform::kScreenColumns; ++c) {
            ASSERT_EQ(cell(r, c), (platform::Cell{' ', kAttrNormal})) << "row " << r << " column " << c;
        }
    }
    // The service has to put the cursor back, or leave it alone, however it blanks the screen.
    EXPECT_EQ(cursor_row(), 12);
    EXPECT_EQ(cursor_column(), 40);
}

TEST_F(ScreenServicesTest, ColoredStringOfOneLetterChangesExactlyOneCellAndLeavesTheCursorOnIt) {
    fill_screen('.', kAttrNormal);
    write_colored_string(13, 20, "C", kAttrReverse);
    for (int r = 0; r < platform::kScreenRows; ++r) {
        for (int c = 0; c < platform::kScreenColumns; ++c) {
            // One cell differs and all others must still be as filled, which rules out writing
            // past the string.
            const platform::Cell expected =
                (r == 13 && c == 20) ? platform::Cell{'C', kAttrReverse} : platform::Cell{'.', kAttrNormal};
            ASSERT_EQ(cell(r, c), expected) << "row " << r << " column " << c;
        }
    }
    EXPECT_EQ(cursor_row(), 13);
    // The cursor stays on the letter at column 20 and does not step on to 21, unlike after
    // print_at_cursor.
    EXPECT_EQ(cursor_column(), 20);
}

TEST_F(ScreenServicesTest, ColoredStringGivesEveryCharacterTheAttributeAndEndsOnTheLastOne) {
    write_colored_string(11, 30, " ENTER", 0x70);
    // Six characters from column 30 fill columns 30 to 35; the leading blank is one of them and
    // takes the attribute too.
    EXPECT_EQ(row(11), std::string(30, ' ') + " ENTER");
    for (int c = 30; c < 36; ++c) EXPECT_EQ(cell(11, c).attribute, 0x70) << "column " << c;
    EXPECT_EQ(cell(11, 36).attribute, kAttrNormal);
    EXPECT_EQ(cursor_column(), 35);
}

TEST_F(ScreenServicesTest, ClearToEndOfLineBlanksFromTheCursorToColumn79Only) {
    fill_screen('x', 0x1E);
    // Row 24, column 42 is where the message line begins.
    set_cursor(24, 42);
    clear_to_end_of_line();
    for (int c = 0; c < 42; ++c) ASSERT_EQ(cell(24, c), (platform::Cell{'x', 0x1E})) << "column " << c;
    for (int c = 42; c < 80; ++c) ASSERT_EQ(cell(24, c), (platform::Cell{' ', kAttrNormal})) << "column " << c;
    EXPECT_EQ(row(23), std::string(80, 'x')) << "the row above is untouched";
    EXPECT_EQ(cursor_row(), 24);
    EXPECT_EQ(cursor_column(), 42);
}

// The arguments are the number of lines, top row, bottom row, left column, right column and the
// attribute. With rows and columns mixed up, the window would miss the two words printed here.
TEST_F(ScreenServicesTest, ScrollWindowsTakeTheirArgumentsInRowsThenColumnsOrder) {
    set_cursor(5, 10);
    print_at_cursor("top");
    set_cursor(6, 10);
    print_at_cursor("low");
    // Window rows 5..6, columns 10..12: one line up brings "low" to row 5.
    scroll_window_up(1, 5, 6, 10, 12, kAttrNormal);
    EXPECT_EQ(row(5), std::string(10, ' ') + "low");
    EXPECT_TRUE(platform::screen().row_is_blank(6));
    scroll_window_down(1, 5, 6, 10, 12, kAttrNormal);
    EXPECT_TRUE(platform::screen().row_is_blank(5));
    EXPECT_EQ(row(6), std::string(10, ' ') + "low");
}

TEST_F(ScreenServicesTest, PrintAtCursorFormatsAndWritesAsATeletype) {
    set_cursor(3, 5);
    // The text is " -12|ab|beef", 12 characters from column 5, so the cursor ends at column 17.
    print_at_cursor("%4d|%s|%x", -12, "ab", 0xBEEF);
    EXPECT_EQ(row(3), "      -12|ab|beef");
    EXPECT_EQ(cursor_column(), 17);
    // The line feed also takes the cursor back to column 0, as "next" starts at the left edge of
    // row 4.
    print_at_cursor("\nnext");
    EXPECT_EQ(row(4), "next");
}

// The number as the C library's "%*d" gives it, the same columns and the
// cursor left after it.
TEST_F(ScreenServicesTest, NumberAtCursorIsWhatPercentStarDPrints) {
    struct Case {
        int value;
        std::uint8_t width;
    };
    // Covers numbers wider than their field, which are printed whole (100 in 2 takes three
    // columns), width 0, and both ends of int. The lowest int is written as a subtraction because
    // 2147483648 does not fit in an int.
    const Case cases[] = {
        {0, 4},    {7, 2},     {15, 2},      {100, 2},          {614, 4},         {2047, 4},
        {12345, 4}, {-1, 2},   {-12, 4},     {-123, 2},         {5, 0},           {0, 1},
        {2147483647, 4},       {-2147483647 - 1, 12},           {42, kMaxNumberWidth},
    };
    for (const Case& c : cases) {
        char expected[40];
        std::snprintf(expected, sizeof expected, "%*d", c.width, c.value);
        set_cursor(7, 3);
        // Each case reuses row 7, so what a longer number left behind has to go first.
        clear_to_end_of_line();
        print_number_at_cursor(c.value, c.width);
        EXPECT_EQ(row(7), std::string(3, ' ') + expected) << c.value << " in " << int(c.width);
        // 12345 in a field of 4 takes five columns, so the cursor ends at 3 + 5 = 8.
        EXPECT_EQ(cursor_column(), 3 + std::strlen(expected)) << c.value << " in " << int(c.width);
    }
    // Wider than the widest: the widest.
    set_cursor(8, 0);
    // 30 is cut down to kMaxNumberWidth, so the 9 stands in the last column of a field that wide.
    print_number_at_cursor(9, 30);
    EXPECT_EQ(row(8), std::string(kMaxNumberWidth - 1, ' ') + "9");
}

TEST_F(ScreenServicesTest, PrintAtCursorWritesACharacterZeroAndRingsForBel) {
    set_cursor(2, 2);
    // The zero lies inside the formatted text, so printing must not stop there as at the end of a
    // C string; the z behind it proves that.
    print_at_cursor("%c%c", 0, 'z');
    EXPECT_EQ(cell(2, 2).character, 0);
    EXPECT_EQ(cell(2, 3).character, 'z');
    EXPECT_EQ(cursor_column(), 4);
    print_at_cursor("%c", 7);
    EXPECT_EQ(bells(), 1u);
    EXPECT_EQ(cursor_column(), 4) << "BEL does not move the cursor";
}

TEST_F(ScreenServicesTest, PrintAtCursorOnTheLastRowScrollsTheScreen) {
    set_cursor(0, 0);
    print_at_cursor("first");
    set_cursor(24, 0);
    // The line feed on row 24 moves everything up one row, so "bottom" ends on row 23 and "first"
    // is lost.
    print_at_cursor("bottom\n");
    EXPECT_EQ(row(23), "bottom");
    EXPECT_EQ(row(0), "") << "the top row scrolled away";
}

// --- keys -----------------------------------------------------------------------

struct KeyCase {
    const char* script;
    // What read_key has to return: the character, or for a key without one 128 plus its scan code,
    // so Up with scan code 0x48 gives 128 + 72 = 200.
    std::uint16_t code;
};

class ReadKeyTest : public ScreenServicesTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ReadKeyTest, GivesTheCharacterOr128PlusTheScanCode) {
    keys(GetParam().script);
    EXPECT_EQ(read_key(), GetParam().code);
}

// GoogleTest finds this through the namespace of KeyCase and prints the script instead of the raw
// bytes of the struct.
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.script; }

INSTANTIATE_TEST_SUITE_P(Keys, ReadKeyTest,
                         ::testing::Values(KeyCase{"{Up}", key::Up}, KeyCase{"a", 97},
                                           KeyCase{"{Enter}", key::Enter}, KeyCase{"{Esc}", key::Esc},
                                           KeyCase{"{Bksp}", key::Backspace}, KeyCase{"{Down}", key::Down},
                                           KeyCase{"{Left}", key::Left}, KeyCase{"{Right}", key::Right},
                                           KeyCase{"{Ins}", key::Ins}, KeyCase{"{Del}", key::Del},
                                           // F10: scan 0x44, 128 + 68
                                           KeyCase{"{F10}", 196}),
                         [](const auto& test_case) {
                             // GoogleTest does not accept braces in a test name, so "{Up}" becomes
                             // "Up".
                             std::string name;
                             for (const char c : std::string(test_case.param.script)) {
                                 // The cast matters because std::isalnum is undefined for a
                                 // negative char.
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             }
                             return name;
                         });

TEST_F(ScreenServicesTest, ReadKeyTakesBothHalvesOfAnExtendedKey) {
    // An extended key reaches a character read as a 0 followed by its scan code; if read_key took
    // only the first half, the second read would give 0x48 instead of x.
    keys("{Up}x");
    EXPECT_EQ(read_key(), key::Up);
    EXPECT_EQ(read_key(), 'x') << "the scan code of Up was not left behind";
}

TEST_F(ScreenServicesTest, ReadBiosKeyGivesTheCharacterAndStoresTheScanCode) {
    keys("a{Up}");
    // Starts with a value that neither key produces, so the comparison shows that the scan code
    // was stored.
    std::uint16_t scan = 0xFFFF;
    EXPECT_EQ(read_bios_key(scan), 'a');
    EXPECT_EQ(scan, 0x1E);
    // An extended key has no character; only the scan code, here 0x48, tells that it was Up.
    EXPECT_EQ(read_bios_key(scan), 0);
    EXPECT_EQ(scan, 0x48);
}

TEST_F(ScreenServicesTest, KeyWaitingAndReadCharSeeTheConsole) {
    EXPECT_EQ(key_waiting(), 0);
    platform::keyboard().type_key('k', 0x25);
    // The test holds only for zero or not zero; the exact value for a waiting key is left open.
    EXPECT_NE(key_waiting(), 0);
    EXPECT_EQ(read_char(), 'k');
    // Reading took the key out of the buffer, whereas asking for it had left it there.
    EXPECT_EQ(key_waiting(), 0);
}

// --- the key prompt and the message line ---------------------------------------------

TEST_F(ScreenServicesTest, KeyPromptAcceptsAnyKeyWithoutMark) {
    keys("x");
    wait_any_key();
    EXPECT_EQ(row(23), "  PRESS ANY KEY TO CONTINUE :");
    // The key that answers the prompt is used up and cannot answer the next one by accident.
    EXPECT_EQ(platform::keyboard().waiting(), 0);
}

TEST_F(ScreenServicesTest, EscAtTheKeyPromptPrintsTheFatalMarkBehindItAndReturns) {
    keys("{Esc}");
    // -1 is what run_to_exit gives when the call returned and the program did not end.
    EXPECT_EQ(run_to_exit([] { wait_any_key(); }), -1) << "the program goes on";
    EXPECT_EQ(row(23), "  PRESS ANY KEY TO CONTINUE :      FATAL ERROR");
    // The colon is in column 28 and the mark starts in column 32, so three columns lie between
    // them.
    EXPECT_EQ(row(23).substr(32), "   FATAL ERROR");
}

TEST_F(ScreenServicesTest, KeyPromptAndFatalMarkWriteTheirTrailingBlanks) {
    set_cursor(23, 0);
    // A full row of x makes written blanks visible: any column the prompt or the mark skips keeps
    // its x.
    print_at_cursor("%s", std::string(80, 'x').c_str());
    keys("{Esc}");
    wait_any_key();
    // Column 0 keeps its x because the prompt starts at column 1. The mark ends with two blanks in
    // columns 46 and 47, which leaves 32 x behind it and the cursor at column 48.
    EXPECT_EQ(row(23), "x PRESS ANY KEY TO CONTINUE :      FATAL ERROR  " + std::string(32, 'x'));
    EXPECT_EQ(platform::screen().cursor_column(), 48);
}

TEST_F(ScreenServicesTest, ExtendedKeyAtTheKeyPromptLeavesItsScanCodeForTheNextRead) {
    keys("{Down}");
    wait_any_key();
    // The prompt reads a single character, the 0 of the extended key, so the scan code 0x50 comes
    // out of the next read.
    EXPECT_EQ(read_char(), 0x50);
}

TEST_F(ScreenServicesTest, MessageStandsOnRow24WhileTheKeyIsAwaited) {
    // No key: the run ends at the prompt, with the message still showing.
    EXPECT_EQ(run_to_exit([] { show_message("100% done %d"); }), platform::kExitKeyScriptUsedUp);
    // The percent signs appear as given: the message is printed as text and not used as a format.
    EXPECT_EQ(row(24), std::string(42, ' ') + "100% done %d");
    EXPECT_EQ(row(23), "  PRESS ANY KEY TO CONTINUE :");
}

TEST_F(ScreenServicesTest, MessageGoesAfterTheKeyAndThePromptStays) {
    set_cursor(24, 0);
    print_at_cursor("left part of row 24, kept");
    // Old text to the right of column 42 has to go along with the message, while the part left of
    // it is kept.
    set_cursor(24, 50);
    print_at_cursor("old text");
    keys("y");
    show_message("Format complete");
    EXPECT_EQ(row(24), "left part of row 24, kept");
    EXPECT_EQ(row(23), "  PRESS ANY KEY TO CONTINUE :");
    EXPECT_EQ(cursor_row(), 24);
    EXPECT_EQ(cursor_column(), 42);
}

// --- pushing a key back ----------------------------------------------------------------

class PushKeyBackTest : public ScreenServicesTest {
protected:
    static std::uint16_t word(std::uint16_t offset) { return pc::bios_data_read_word(offset); }
    // Sets the ring directly, in offsets into the BIOS data area. Equal head and tail mean an
    // empty ring, and each key takes one word, so positions move in steps of 2.
    static void set_ring(std::uint16_t head, std::uint16_t tail) {
        pc::bios_data_write_word(pc::kBdaKeyboardHead, head);
        pc::bios_data_write_word(pc::kBdaKeyboardTail, tail);
    }
};

TEST_F(PushKeyBackTest, AtTheLastSlotStoresTheKeyThereAndWrapsTheTail) {
    // An empty ring whose next free slot is the last one, so the tail has to wrap after one key.
    set_ring(0x3C, 0x3C);
    EXPECT_EQ(push_key_back('7', 0x08), 0);
    // The scan code goes into the high byte and the character into the low one: 0x08 and '7'
    // (0x37) give 0x0837.
    EXPECT_EQ(word(0x3C), 0x0837);
    EXPECT_EQ(word(pc::kBdaKeyboardTail), pc::kBdaKeyboardStart);
    EXPECT_EQ(word(pc::kBdaKeyboardHead), 0x3C);
    EXPECT_EQ(read_key(), '7');
}

TEST_F(PushKeyBackTest, WithFifteenKeysWaitingRefusesAndStoresNothing) {
    // From 0x2A, fifteen keys take the tail round the end of the ring to 0x28, the slot just
    // before the head. One more key would make tail equal head, which reads as empty, so one of
    // the sixteen slots stays unused.
    set_ring(0x2A, 0x2A);
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(platform::keyboard().type_key('a', 0x1E));
    const std::uint16_t tail = word(pc::kBdaKeyboardTail);
    const std::uint16_t slot_at_tail = word(tail);
    EXPECT_EQ(push_key_back('z', 0x2C), 1);
    EXPECT_EQ(word(pc::kBdaKeyboardTail), tail);
    // A refusal must not touch the free slot either, not just leave the tail where it was.
    EXPECT_EQ(word(tail), slot_at_tail);
    EXPECT_EQ(platform::keyboard().waiting(), 15);
}

TEST_F(PushKeyBackTest, FourteenKeysWaitingStillLeaveRoomForOne) {
    for (int i = 0; i < 14; ++i) ASSERT_TRUE(platform::keyboard().type_key('a', 0x1E));
    EXPECT_EQ(push_key_back('z', 0x2C), 0);
    // The fifteenth key is the last one the ring can take.
    EXPECT_EQ(platform::keyboard().waiting(), 15);
}

TEST_F(PushKeyBackTest, PushedKeyIsTheNextKeyReadAndComesBehindWaitingOnes) {
    // The character 0 with scan code 0x48 is stored as one word and comes back as a whole extended
    // key.
    EXPECT_EQ(push_key_back(0, 0x48), 0);
    EXPECT_EQ(read_key(), key::Up);
    platform::keyboard().type_key('a', 0x1E);
    // Goes in at the tail, so the a typed before it is read first.
    push_key_back('b', 0x30);
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(read_key(), 'b');
}

TEST_F(PushKeyBackTest, PutsTheInterruptFlagBackAsItWas) {
    ASSERT_TRUE(platform::interrupts_enabled());
    push_key_back('a', 0x1E);
    EXPECT_TRUE(platform::interrupts_enabled());
    // With interrupts off before the call, a service that simply switched them on at its end would
    // be caught.
    pc::save_interrupts_and_disable();
    push_key_back('a', 0x1E);
    EXPECT_FALSE(platform::interrupts_enabled()) << "interrupts came back on though they were off";
    // Switches interrupts back on, so that the state left behind is the one the test began with.
    pc::restore_interrupts(true);
}

// --- putting a key back in front -------------------------------------------------

using PushKeyFrontTest = PushKeyBackTest;

TEST_F(PushKeyFrontTest, KeyComesBeforeKeysTypedAhead) {
    platform::keyboard().type_key('2', 0x03);
    platform::keyboard().type_key(0x0D, 0x1C);
    // Goes in at the head, so it is read before the 2 and the Enter already waiting; push_key_back
    // would have put it behind them.
    EXPECT_EQ(push_key_front('1', 0x02), 0);
    EXPECT_EQ(read_key(), '1');
    EXPECT_EQ(read_key(), '2');
    EXPECT_EQ(read_key(), key::Enter);
}

TEST_F(PushKeyFrontTest, IntoAnEmptyBufferIsTheNextKeyRead) {
    EXPECT_EQ(push_key_front(0, 0x48), 0);
    // Head and tail were equal, and stepping the head back by one slot leaves exactly one key
    // waiting.
    EXPECT_EQ(platform::keyboard().waiting(), 1);
    EXPECT_EQ(read_key(), key::Up);
}

TEST_F(PushKeyFrontTest, AtTheFirstSlotWrapsTheHeadToTheLastSlot) {
    // One key waits in the first slot, with the head on it, so stepping back by 2 would leave the
    // ring; the head has to go round to the last slot, 0x3C.
    set_ring(pc::kBdaKeyboardStart, pc::kBdaKeyboardStart + 2);
    pc::bios_data_write_word(pc::kBdaKeyboardStart, 0x1E61);  // an 'a' waiting
    EXPECT_EQ(push_key_front('7', 0x08), 0);
    EXPECT_EQ(word(pc::kBdaKeyboardHead), 0x3C);
    EXPECT_EQ(word(0x3C), 0x0837);
    EXPECT_EQ(read_key(), '7');
    EXPECT_EQ(read_key(), 'a');
}

TEST_F(PushKeyFrontTest, WithFifteenKeysWaitingRefusesAndStoresNothing) {
    set_ring(0x2A, 0x2A);
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(platform::keyboard().type_key('a', 0x1E));
    const std::uint16_t head = word(pc::kBdaKeyboardHead);
    // With the head at 0x2A this is 0x28, the one free slot, where the tail stands after fifteen
    // keys. Taking it would make head equal tail and the full ring look empty.
    const std::uint16_t slot_before_head = word(static_cast<std::uint16_t>(head - 2));
    EXPECT_EQ(push_key_front('z', 0x2C), 1);
    EXPECT_EQ(word(pc::kBdaKeyboardHead), head);
    EXPECT_EQ(word(static_cast<std::uint16_t>(head - 2)), slot_before_head);
    EXPECT_EQ(platform::keyboard().waiting(), 15);
    // The first of the waiting keys is still the next one read.
    EXPECT_EQ(read_key(), 'a');
}

TEST_F(PushKeyFrontTest, PutsTheInterruptFlagBackAsItWas) {
    push_key_front('a', 0x1E);
    EXPECT_TRUE(platform::interrupts_enabled());
    // The same rule as for push_key_back: the flag is put back as found, on after the first call
    // and off after the second.
    pc::save_interrupts_and_disable();
    push_key_front('a', 0x1E);
    EXPECT_FALSE(platform::interrupts_enabled()) << "interrupts came back on though they were off";
    pc::restore_interrupts(true);
}

}  // namespace
}  // namespace quarnex
