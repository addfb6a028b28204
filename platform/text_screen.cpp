/*
 * Holds the cell grid and cursor and changes them as video and teletype calls ask. Windows are
 * clipped before scrolling, and character writes go through cell_at_cursor, which turns the cursor
 * into a linear position and may find no cell. Teletype output builds on both: it writes at the
 * cursor, advances it, and scrolls the full screen when it would leave the last row.
 */
#include "platform/text_screen.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/screen_text.h"

namespace quarnex::platform {
namespace {

constexpr int kLastRow = kScreenRows - 1;
constexpr int kLastColumn = kScreenColumns - 1;
constexpr std::uint8_t kTeletypeScrollAttribute = 0x07;

}  // namespace

void TextScreen::set_cursor(std::uint8_t row, std::uint8_t column) {
    cursor_row_ = row;
    cursor_column_ = column;
    ++generation_;
}

namespace {

// A window as the BIOS takes it: edges past the screen are pulled onto it; a
// window whose top is below its bottom (or left right of its right) is empty.
struct Window {
    int top, left, bottom, right;
    bool empty() const { return top > bottom || left > right; }
    int height() const { return bottom - top + 1; }
};

Window clip(std::uint8_t top, std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    // Only the far edges need pulling in: a top of 30 stays 30 while bottom becomes at most 24, so
    // such a window counts as empty.
    return Window{top, left, std::min<int>(bottom, kLastRow), std::min<int>(right, kLastColumn)};
}

}  // namespace

void TextScreen::scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                           std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    const Window w = clip(top, left, bottom, right);
    if (w.empty()) return;
    const int shift = (lines == 0 || lines >= w.height()) ? w.height() : lines;
    // Runs top down so that each source row, which lies below, is read before it is overwritten.
    for (int r = w.top; r <= w.bottom; ++r) {
        for (int c = w.left; c <= w.right; ++c) {
            cells_[r][c] = (r + shift <= w.bottom) ? cells_[r + shift][c] : Cell{' ', attribute};
        }
    }
    ++generation_;
}

void TextScreen::scroll_down(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                             std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    const Window w = clip(top, left, bottom, right);
    if (w.empty()) return;
    const int shift = (lines == 0 || lines >= w.height()) ? w.height() : lines;
    // Bottom up here, because the source rows lie above; top down would copy rows already
    // replaced.
    for (int r = w.bottom; r >= w.top; --r) {
        for (int c = w.left; c <= w.right; ++c) {
            cells_[r][c] = (r - shift >= w.top) ? cells_[r - shift][c] : Cell{' ', attribute};
        }
    }
    ++generation_;
}

Cell* TextScreen::cell_at_cursor() {
    // Page 0 is 80 x 25 cells of linear memory: a column past 79 is the next
    // row's start, and anything past the last cell is not on this page.
    const int index = cursor_row_ * kScreenColumns + cursor_column_;
    // Row 3, column 85 gives 325, which is row 4, column 5; row 24, column 80 gives 2000 and has
    // no cell.
    if (index >= kScreenRows * kScreenColumns) return nullptr;
    return &cells_[index / kScreenColumns][index % kScreenColumns];
}

void TextScreen::write_character(std::uint8_t character, std::uint8_t attribute) {
    if (Cell* cell = cell_at_cursor()) {
        *cell = Cell{character, attribute};
        ++generation_;
    }
}

void TextScreen::next_row() {
    cursor_column_ = 0;
    // The comparison also catches a cursor set below the screen, which is brought back to the last
    // row before the scroll.
    if (cursor_row_ >= kLastRow) {
        cursor_row_ = kLastRow;
        scroll_up(1, kTeletypeScrollAttribute, 0, 0, kLastRow, kLastColumn);
    } else {
        ++cursor_row_;
    }
}

bool TextScreen::teletype(std::uint8_t character) {
    switch (character) {
    case 0x07:
        // Returns before the generation count below, as a bell changes nothing to draw.
        return true;
    case 0x08:
        if (cursor_column_ > 0) --cursor_column_;
        break;
    case '\r':
        cursor_column_ = 0;
        break;
    case '\n':
        next_row();
        break;
    default:
        if (Cell* cell = cell_at_cursor()) cell->character = character;
        // The wrap comes at once: a character in column 79 of the last row scrolls the screen
        // straight away, not when the next one arrives.
        if (++cursor_column_ > kLastColumn) next_row();
        break;
    }
    ++generation_;
    return false;
}

std::string TextScreen::row_text(int row) const {
    char text[kScreenColumns * 3];
    return std::string(text, write_row_text(*this, row, text));
}

bool TextScreen::row_is_blank(int row) const {
    return std::all_of(cells_[row].begin(), cells_[row].end(),
                       [](const Cell& cell) { return cp437_is_blank(cell.character); });
}

}  // namespace quarnex::platform
