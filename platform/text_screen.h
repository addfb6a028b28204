// A model of display page 0 of the PC's 80 x 25 text screen: a character and
// an attribute byte per cell, and a cursor. It holds exactly the behaviour of
// the BIOS video services and of the console's teletype output.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace quarnex::platform {

inline constexpr int kScreenRows = 25;
inline constexpr int kScreenColumns = 80;

struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = 0x07;
    bool operator==(const Cell&) const = default;
};

class TextScreen {
public:
    // Kept as given, even off the screen, as the BIOS keeps it: page 0 is
    // linear memory, so a column past 79 writes into the next row, and a cell
    // past the last one is not on the page (the write is dropped).
    void set_cursor(std::uint8_t row, std::uint8_t column);
    std::uint8_t cursor_row() const { return cursor_row_; }
    std::uint8_t cursor_column() const { return cursor_column_; }

    // BIOS scroll services: lines == 0 or >= the window's height blanks the
    // window; nothing outside it changes; the cursor stays.
    void scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                   std::uint8_t left, std::uint8_t bottom, std::uint8_t right);
    void scroll_down(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                     std::uint8_t left, std::uint8_t bottom, std::uint8_t right);

    // One cell at the cursor; the cursor does not move.
    void write_character(std::uint8_t character, std::uint8_t attribute);

    // Teletype output of one character at the cursor, keeping the cell's
    // attribute. Returns true when the character was BEL (the caller rings
    // the bell; the cursor does not move).
    bool teletype(std::uint8_t character);

    const Cell& cell(int row, int column) const { return cells_[row][column]; }
    // The row as UTF-8 (code page 437 glyphs), trailing blanks trimmed.
    std::string row_text(int row) const;
    // Every cell of the row shows as a blank (0x00, 0x20 or 0xFF), whatever
    // its attribute.
    bool row_is_blank(int row) const;
    // Changes whenever a cell or the cursor changes, so a front end can tell
    // whether it has anything new to draw.
    std::uint64_t generation() const { return generation_; }

private:
    Cell* cell_at_cursor();  // nullptr when the cursor is off the page
    void next_row();         // teletype line feed, scrolling at the last row

    std::array<std::array<Cell, kScreenColumns>, kScreenRows> cells_{};
    std::uint8_t cursor_row_ = 0;
    std::uint8_t cursor_column_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace quarnex::platform
