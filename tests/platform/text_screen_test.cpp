/*
 * Checks a model of an 80 by 25 text screen made of character and attribute cells, a cursor and a
 * generation counter. Direct writes put one cell at the cursor and leave the cursor alone, while
 * teletype output advances it, obeys control codes and scrolls at the bottom. Most scroll checks
 * start from a screen whose rows each have their own letter and attribute, so a cell's content
 * tells which row it came from.
 */
#include "platform/text_screen.h"

#include <gtest/gtest.h>

#include <string>

namespace quarnex {
using namespace platform;
namespace {

// Writes row r as the letter 'A' + r in every cell, attribute 0x10 + r, so
// each row can be told apart after a scroll.
TextScreen numbered_screen() {
    // Built with write_character because it neither moves the cursor nor scrolls; teletype would
    // scroll the page after filling the last cell. Row 24 ends up as 'Y' with attribute 0x28.
    TextScreen s;
    for (int r = 0; r < kScreenRows; ++r) {
        for (int c = 0; c < kScreenColumns; ++c) {
            s.set_cursor(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(c));
            s.write_character(static_cast<std::uint8_t>('A' + r), static_cast<std::uint8_t>(0x10 + r));
        }
    }
    // A position away from home, so that ScrollTest can tell an untouched cursor from a reset one.
    s.set_cursor(3, 4);
    return s;
}

// The cell numbered_screen put in every column of row r; the expected value wherever a row is
// unmoved or moved whole.
Cell original(int r) { return Cell{static_cast<std::uint8_t>('A' + r), static_cast<std::uint8_t>(0x10 + r)}; }

TEST(TextScreenTest, StartsBlankInNormalAttributeWithCursorHome) {
    TextScreen s;
    EXPECT_EQ(s.cursor_row(), 0);
    EXPECT_EQ(s.cursor_column(), 0);
    for (int r = 0; r < kScreenRows; ++r) {
        EXPECT_TRUE(s.row_is_blank(r));
        for (int c = 0; c < kScreenColumns; ++c) EXPECT_EQ(s.cell(r, c), (Cell{' ', 0x07}));
    }
}

struct ScrollCase {
    const char* name;
    bool up;
    std::uint8_t lines, top, left, bottom, right;
    // For every cell inside the window: the source row it must hold (-1: blank).
    int (*source)(int row, int top, int bottom, int lines);
};

// Scrolling up fills a row from lines further down. With window rows 5 to 12 and 3 lines, row 9
// takes row 12, while row 10 would need row 13, outside the window, and so goes blank.
int up_source(int r, int, int bottom, int lines) { return r + lines <= bottom ? r + lines : -1; }
// The mirror image: with window rows 14 to 20 and 2 lines, row 16 takes row 14, and row 15 goes
// blank.
int down_source(int r, int top, int, int lines) { return r - lines >= top ? r - lines : -1; }
// Needed for a line count of zero, which clears the whole window; up_source would wrongly expect
// each row to stay where it is.
int blank_source(int, int, int, int) { return -1; }

class ScrollTest : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(ScrollTest, MovesOnlyTheWindowAndBlanksIncomingRows) {
    const ScrollCase& k = GetParam();
    TextScreen s = numbered_screen();
    const auto generation = s.generation();
    // Lies outside the 0x10 to 0x28 used by numbered_screen, so a blanked cell can't be mistaken
    // for a moved one.
    constexpr std::uint8_t kFill = 0x4E;
    if (k.up) {
        s.scroll_up(k.lines, kFill, k.top, k.left, k.bottom, k.right);
    } else {
        s.scroll_down(k.lines, kFill, k.top, k.left, k.bottom, k.right);
    }
    EXPECT_GT(s.generation(), generation);
    EXPECT_EQ(s.cursor_row(), 3);
    EXPECT_EQ(s.cursor_column(), 4);
    for (int r = 0; r < kScreenRows; ++r) {
        for (int c = 0; c < kScreenColumns; ++c) {
            // All four window edges are inclusive, so top 5 and bottom 12 make eight rows.
            const bool inside = r >= k.top && r <= k.bottom && c >= k.left && c <= k.right;
            Cell want = original(r);
            if (inside) {
                const int from = k.source(r, k.top, k.bottom, k.lines);
                want = from < 0 ? Cell{' ', kFill} : original(from);
            }
            // ASSERT rather than EXPECT: it stops at the first wrong cell instead of reporting up
            // to 2000 of them.
            ASSERT_EQ(s.cell(r, c), want) << "row " << r << " column " << c;
        }
    }
}

void PrintTo(const ScrollCase& c, std::ostream* out) { *out << c.name; }

// The cases sit on both sides of the window's height. For rows 5 to 12, height 8, scrolling 7
// still keeps one row (row 5 takes row 12), while 8 or 200 leaves only blanks.
INSTANTIATE_TEST_SUITE_P(
    Windows, ScrollTest,
    ::testing::Values(
        ScrollCase{"UpOneFullScreen", true, 1, 0, 0, 24, 79, up_source},
        ScrollCase{"UpThreeInWindow", true, 3, 5, 10, 12, 30, up_source},
        ScrollCase{"UpZeroBlanks", true, 0, 11, 0, 24, 79, blank_source},
        ScrollCase{"UpHeightBlanks", true, 8, 5, 10, 12, 30, blank_source},
        ScrollCase{"UpMoreThanHeightBlanks", true, 200, 5, 10, 12, 30, blank_source},
        ScrollCase{"UpOneRowWindowBlanksRestOfLine", true, 1, 24, 42, 24, 79, blank_source},
        ScrollCase{"UpHeightMinusOne", true, 7, 5, 10, 12, 30, up_source},
        ScrollCase{"DownOneFullScreen", false, 1, 0, 0, 24, 79, down_source},
        ScrollCase{"DownTwoInWindow", false, 2, 14, 3, 20, 60, down_source},
        ScrollCase{"DownZeroBlanks", false, 0, 14, 3, 20, 60, blank_source},
        ScrollCase{"DownHeightBlanks", false, 7, 14, 3, 20, 60, blank_source},
        ScrollCase{"SingleCell", false, 1, 9, 9, 9, 9, blank_source}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(TextScreenTest, ScrollWindowPastTheScreenEdgeIsClippedToIt) {
    TextScreen s = numbered_screen();
    // Bottom 30 and right 200 are cut to 24 and 79. Row 20 then takes row 21, row 24 goes blank,
    // and column 69, just left of the window, keeps its cell.
    s.scroll_up(1, 0x07, 20, 70, 30, 200);
    EXPECT_EQ(s.cell(20, 70), original(21));
    EXPECT_EQ(s.cell(24, 79), (Cell{' ', 0x07}));
    EXPECT_EQ(s.cell(20, 69), original(20));
}

TEST(TextScreenTest, InvertedWindowChangesNothing) {
    TextScreen s = numbered_screen();
    const TextScreen before = s;
    // First the bottom lies above the top, then the right edge lies left of the left one.
    // Comparing text is enough to show a move, since every row has its own letter.
    s.scroll_up(1, 0x07, 10, 0, 5, 79);
    s.scroll_down(1, 0x07, 0, 40, 24, 39);
    for (int r = 0; r < kScreenRows; ++r) EXPECT_EQ(s.row_text(r), before.row_text(r));
}

TEST(TextScreenTest, WriteCharacterChangesOneCellAndKeepsCursor) {
    TextScreen s;
    s.set_cursor(13, 20);
    s.write_character('C', 0x70);
    EXPECT_EQ(s.cell(13, 20), (Cell{'C', 0x70}));
    EXPECT_EQ(s.cell(13, 21), Cell{});
    EXPECT_EQ(s.cell(13, 19), Cell{});
    EXPECT_EQ(s.cursor_row(), 13);
    EXPECT_EQ(s.cursor_column(), 20);
}

TEST(TextScreenTest, WriteCharacterPastColumn79LandsOnTheNextRowsStart) {
    TextScreen s;
    // The cursor may sit outside the screen, and the cell is found by linear offset: 4 * 80 + 80 =
    // 400, which is row 5, column 0. For row 24 the same sum gives 2000, one past the last cell,
    // 1999.
    s.set_cursor(4, 80);
    s.write_character('X', 0x07);
    EXPECT_EQ(s.cell(5, 0).character, 'X');
    s.set_cursor(24, 80);  // past the last cell of the page: dropped
    s.write_character('Y', 0x07);
    for (int r = 0; r < kScreenRows; ++r) {
        for (int c = 0; c < kScreenColumns; ++c) EXPECT_NE(s.cell(r, c).character, 'Y');
    }
}

TEST(TextScreenTest, TeletypeBelowTheScreenWritesNothingAndComesBackOnTheLastRow) {
    TextScreen s;
    s.set_cursor(30, 10);
    s.teletype('a');
    for (int r = 0; r < kScreenRows; ++r) EXPECT_TRUE(s.row_is_blank(r)) << "row " << r;
    // The line feed brings the row back to 24 and the column to 0, which is why the next character
    // stands alone at the start of the row.
    s.teletype('\n');
    EXPECT_EQ(s.cursor_row(), 24);
    s.teletype('b');
    EXPECT_EQ(s.row_text(24), "b");
}

TEST(TextScreenTest, TeletypeKeepsTheCellsAttributeAndAdvances) {
    TextScreen s;
    s.set_cursor(2, 5);
    s.write_character(' ', 0x70);
    // teletype returns whether the bell should ring, so a printable character gives false. It
    // takes no attribute and keeps the 0x70 already in the cell.
    EXPECT_FALSE(s.teletype('Q'));
    EXPECT_EQ(s.cell(2, 5), (Cell{'Q', 0x70}));
    EXPECT_EQ(s.cursor_row(), 2);
    EXPECT_EQ(s.cursor_column(), 6);
}

struct CursorCase {
    const char* name;
    std::uint8_t row, column;
    std::uint8_t character;
    std::uint8_t want_row, want_column;
};

class TeletypeCursorTest : public ::testing::TestWithParam<CursorCase> {};

TEST_P(TeletypeCursorTest, MovesTheCursor) {
    const CursorCase& k = GetParam();
    TextScreen s;
    s.set_cursor(k.row, k.column);
    s.teletype(k.character);
    EXPECT_EQ(s.cursor_row(), k.want_row);
    EXPECT_EQ(s.cursor_column(), k.want_column);
}

void PrintTo(const CursorCase& c, std::ostream* out) { *out << c.name; }

// A line feed also returns to column 0, so no carriage return is needed before it. The last two
// cases stay on row 24 because the screen scrolls instead of the cursor moving down.
INSTANTIATE_TEST_SUITE_P(
    Moves, TeletypeCursorTest,
    ::testing::Values(CursorCase{"PrintableMidRow", 7, 10, 'a', 7, 11},
                      CursorCase{"WrapAfterColumn79", 7, 79, 'a', 8, 0},
                      CursorCase{"LineFeedGoesToColumn0", 7, 33, '\n', 8, 0},
                      CursorCase{"CarriageReturn", 7, 33, '\r', 7, 0},
                      CursorCase{"Backspace", 7, 33, 0x08, 7, 32},
                      CursorCase{"BackspaceStopsAtColumn0", 7, 0, 0x08, 7, 0},
                      CursorCase{"BellStays", 7, 33, 0x07, 7, 33},
                      CursorCase{"LineFeedOnLastRowStays", 24, 50, '\n', 24, 0},
                      CursorCase{"WrapOnLastRowStays", 24, 79, 'z', 24, 0}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(TextScreenTest, BellAsksToRingAndChangesNoCell) {
    TextScreen s;
    s.set_cursor(1, 1);
    EXPECT_TRUE(s.teletype(0x07));
    EXPECT_TRUE(s.row_is_blank(1));
}

TEST(TextScreenTest, BackspaceDoesNotErase) {
    TextScreen s;
    s.teletype('a');
    // Backspace only moves the cursor left; erasing takes a space written over the character
    // afterwards.
    s.teletype(0x08);
    EXPECT_EQ(s.row_text(0), "a");
}

// The wrap happens after the cell in column 79 is filled, so 'y' lands there and 'z' starts row 4.
TEST(TextScreenTest, WrapAtColumn79WritesTheLastCellFirst) {
    TextScreen s;
    s.set_cursor(3, 78);
    s.teletype('x');
    s.teletype('y');
    s.teletype('z');
    EXPECT_EQ(s.cell(3, 78).character, 'x');
    EXPECT_EQ(s.cell(3, 79).character, 'y');
    EXPECT_EQ(s.cell(4, 0).character, 'z');
}

TEST(TextScreenTest, NewRowOnRow24ScrollsTheWholeScreenWithABlankNormalRow) {
    TextScreen s = numbered_screen();
    s.set_cursor(24, 79);
    s.teletype('!');
    // Stops at row 22 because row 23 is no longer uniform: its last cell holds the '!' that was
    // written at row 24 before the scroll.
    for (int r = 0; r < 23; ++r) EXPECT_EQ(s.cell(r, 40), original(r + 1)) << "row " << r;
    // The '!' kept the attribute of the cell it replaced, 0x10 + 24 = 0x28, and moved up with it.
    EXPECT_EQ(s.cell(23, 79), (Cell{'!', original(24).attribute}));
    EXPECT_EQ(s.cell(23, 0), original(24));
    // The incoming row uses the normal attribute 0x07, not the 0x28 of the row that was there.
    for (int c = 0; c < kScreenColumns; ++c) EXPECT_EQ(s.cell(24, c), (Cell{' ', 0x07}));
    EXPECT_EQ(s.cursor_row(), 24);
    EXPECT_EQ(s.cursor_column(), 0);
}

TEST(TextScreenTest, LineFeedOnRow24Scrolls) {
    TextScreen s;
    s.set_cursor(24, 0);
    s.teletype('L');
    s.teletype('\n');
    EXPECT_EQ(s.row_text(23), "L");
    EXPECT_TRUE(s.row_is_blank(24));
}

TEST(TextScreenTest, RowTextUsesGlyphsAndTrimsTrailingBlanks) {
    TextScreen s;
    s.set_cursor(5, 0);
    // Mixes both kinds of blank-looking code with glyphs. The 0x00 before the '.' must show as a
    // space, while the final 0xFF and 0x00 must be trimmed. 0x10 isn't among the control codes
    // teletype acts on, so it is stored and shown as an arrow.
    for (const std::uint8_t c : {std::uint8_t{0x10}, std::uint8_t{' '}, std::uint8_t{'O'},
                                 std::uint8_t{'K'}, std::uint8_t{0xC4}, std::uint8_t{0x00},
                                 std::uint8_t{'.'}, std::uint8_t{0xFF}, std::uint8_t{0x00}}) {
        s.teletype(c);
    }
    EXPECT_EQ(s.row_text(5), "\u25BA OK\u2500 .");
    EXPECT_FALSE(s.row_is_blank(5));
}

TEST(TextScreenTest, RowOfBlankLookingCodesIsBlankWhateverTheAttribute) {
    TextScreen s;
    s.set_cursor(9, 3);
    // 0x70 differs from the normal attribute, yet blankness is judged on the characters alone.
    s.write_character(0xFF, 0x70);
    s.set_cursor(9, 4);
    s.write_character(0x00, 0x70);
    EXPECT_TRUE(s.row_is_blank(9));
    EXPECT_EQ(s.row_text(9), "");
}

TEST(TextScreenTest, GenerationChangesWithEveryChange) {
    TextScreen s;
    auto last = s.generation();
    // Each call compares with the previous call and then moves the mark, so every check covers
    // just the one operation before it.
    const auto changed = [&] {
        const bool yes = s.generation() != last;
        last = s.generation();
        return yes;
    };
    s.set_cursor(1, 1);
    EXPECT_TRUE(changed());
    s.write_character('a', 0x07);
    EXPECT_TRUE(changed());
    s.teletype('b');
    EXPECT_TRUE(changed());
    s.scroll_up(1, 0x07, 0, 0, 24, 79);
    EXPECT_TRUE(changed());
    s.scroll_down(1, 0x07, 0, 0, 24, 79);
    EXPECT_TRUE(changed());
    // A carriage return alters no cell, only the cursor, and that alone must count as a change.
    s.teletype('\r');
    EXPECT_TRUE(changed());
}

}  // namespace
}  // namespace quarnex
