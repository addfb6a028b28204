#include "platform/screen_text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text_screen.h"

namespace quarnex {
using namespace platform;
namespace {

void write_at(TextScreen& screen, int row, int column, const std::string& text) {
    screen.set_cursor(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
    for (const char c : text) screen.teletype(static_cast<std::uint8_t>(c));
}

std::string lines(int count) { return std::string(static_cast<std::size_t>(count), '\n'); }

TEST(ScreenText, KeptRowsAreAll25LinesWithTrailingBlanksTrimmed) {
    TextScreen screen;
    write_at(screen, 0, 2, "top   ");
    write_at(screen, 24, 0, "end");
    EXPECT_EQ(screen_text(screen, BlankRows::Kept), "  top\n" + lines(23) + "end\n");
}

TEST(ScreenText, DroppedRowsLeaveOutTheBlankOnesOnly) {
    TextScreen screen;
    write_at(screen, 3, 0, "three");
    write_at(screen, 17, 79, "x");
    EXPECT_EQ(screen_text(screen, BlankRows::Dropped), "three\n" + std::string(79, ' ') + "x\n");
}

// 0x00 and 0xFF look blank on the PC: inside a row they come out as plain
// spaces, at its end they are trimmed like spaces, and a row of nothing
// else counts as blank.
TEST(ScreenText, BlankLookingCodesAreSpacesAndTrimmed) {
    TextScreen screen;
    write_at(screen, 0, 0, std::string("a\xFF") + '\0' + "b\xFF");
    write_at(screen, 1, 0, "\xFF\xFF");
    EXPECT_EQ(screen.row_text(0), "a  b");
    EXPECT_EQ(screen_text(screen, BlankRows::Dropped), "a  b\n");
}

TEST(ScreenText, GlyphsComeOutAsUtf8) {
    TextScreen screen;
    write_at(screen, 0, 0, "\x10 \xC4\xB0\x01");
    EXPECT_EQ(screen.row_text(0), "\u25BA \u2500\u2591\u263A");
}

// The widest screen there is: every cell a three-byte glyph.
TEST(ScreenText, AFullScreenOfThreeByteGlyphsFillsTheCapacityExactly) {
    TextScreen screen;
    for (int row = 0; row < kScreenRows; ++row) {
        for (int column = 0; column < kScreenColumns; ++column) {
            screen.set_cursor(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
            screen.write_character(0xB0, 0x07);
        }
    }
    const std::string text = screen_text(screen, BlankRows::Kept);
    EXPECT_EQ(text.size(), kScreenTextCapacity);
    EXPECT_EQ(text.substr(0, 3), "\u2591");
    EXPECT_EQ(text.back(), '\n');
}

}  // namespace
}  // namespace quarnex
