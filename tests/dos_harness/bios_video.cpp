#include "tests/dos_harness/bios_video.h"

#include <algorithm>

namespace quarnex::test::dos {

void BiosVideo::power_on() {
    for (std::uint32_t at = 0; at < kVideoMemoryBytes; at += 2) {
        memory_.set_byte(kVideoMemory + at, ' ');
        memory_.set_byte(kVideoMemory + at + 1, 0x07);
    }
    memory_.set_byte(kBiosData + 0x49, 0x03);          // video mode
    memory_.set_word(kBiosData + 0x4A, kTextColumns);  // columns
    memory_.set_word(kBiosData + 0x4C, 0x1000);        // bytes a page
    memory_.set_word(kBiosData + 0x4E, 0x0000);        // page 0 starts the memory
    for (std::uint32_t page = 0; page < 8; ++page) memory_.set_word(kBiosData + 0x50 + 2 * page, 0);
    memory_.set_word(kBiosData + 0x60, 0x0607);  // cursor lines 6 to 7
    memory_.set_byte(kBiosData + 0x62, 0);       // active page
    memory_.set_word(kBiosData + 0x63, 0x03D4);  // colour CRT controller
    memory_.set_byte(kBiosData + 0x84, kTextRows - 1);
}

void BiosVideo::set_cursor(std::uint8_t row, std::uint8_t column) {
    memory_.set_byte(kBiosData + 0x50, column);
    memory_.set_byte(kBiosData + 0x51, row);
}

// Edges past the screen are taken as its last row or column, as the
// EGA/VGA BIOS clamps them; a window turned inside out moves nothing.
void BiosVideo::scroll(bool up, std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                       std::uint8_t bottom, std::uint8_t right) {
    const int last_row = std::min<int>(bottom, kTextRows - 1);
    const int last_column = std::min<int>(right, kTextColumns - 1);
    if (top > last_row || left > last_column) return;
    const int height = last_row - top + 1;
    const int moved = (lines == 0 || lines >= height) ? 0 : height - lines;
    // Rows that receive a copy, nearest the direction of travel first, so
    // that no source row is overwritten before it is copied.
    for (int i = 0; i < height; ++i) {
        const int row = up ? top + i : last_row - i;
        const int from = up ? row + lines : row - lines;
        for (int column = left; column <= last_column; ++column) {
            const std::uint32_t to = cell(row, column);
            if (i < moved) {
                memory_.set_word(to, memory_.word(cell(from, column)));
            } else {
                memory_.set_byte(to, ' ');
                memory_.set_byte(to + 1, attribute);
            }
        }
    }
}

void BiosVideo::scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                          std::uint8_t bottom, std::uint8_t right) {
    scroll(true, lines, attribute, top, left, bottom, right);
}

void BiosVideo::scroll_down(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                            std::uint8_t bottom, std::uint8_t right) {
    scroll(false, lines, attribute, top, left, bottom, right);
}

// The cells follow each other in memory: copies past a row's end go on at
// the next row's start, and past the screen into the rest of the video
// memory, which shows nothing.
void BiosVideo::write_character(std::uint8_t character, std::uint8_t attribute, std::uint16_t count) {
    std::uint32_t at = static_cast<std::uint32_t>(cursor_row() * kTextColumns + cursor_column()) * 2;
    for (std::uint16_t i = 0; i < count && at < kVideoMemoryBytes; ++i, at += 2) {
        memory_.set_byte(kVideoMemory + at, character);
        memory_.set_byte(kVideoMemory + at + 1, attribute);
    }
}

// At the bottom row the screen moves up one line; the new line takes the
// attribute of the cell under the cursor, as the BIOS reads it back before
// it scrolls.
void BiosVideo::line_feed() {
    const std::uint8_t row = cursor_row();
    if (row < kTextRows - 1) {
        set_cursor(static_cast<std::uint8_t>(row + 1), cursor_column());
        return;
    }
    const std::uint32_t at = static_cast<std::uint32_t>(row * kTextColumns + cursor_column()) * 2;
    const std::uint8_t attribute = at < kVideoMemoryBytes ? memory_.byte(kVideoMemory + at + 1) : 0x07;
    scroll_up(1, attribute, 0, 0, kTextRows - 1, kTextColumns - 1);
}

bool BiosVideo::teletype(std::uint8_t character) {
    const std::uint8_t row = cursor_row();
    const std::uint8_t column = cursor_column();
    switch (character) {
    case 0x07:
        return true;
    case 0x08:
        if (column > 0) set_cursor(row, static_cast<std::uint8_t>(column - 1));
        return false;
    case 0x0D:
        set_cursor(row, 0);
        return false;
    case 0x0A:
        line_feed();
        return false;
    default:
        break;
    }
    // The character alone: the cell keeps its attribute.
    const std::uint32_t at = static_cast<std::uint32_t>(row * kTextColumns + column) * 2;
    if (at < kVideoMemoryBytes) memory_.set_byte(kVideoMemory + at, character);
    if (column + 1 < kTextColumns) {
        set_cursor(row, static_cast<std::uint8_t>(column + 1));
    } else {
        set_cursor(row, 0);
        line_feed();
    }
    return false;
}

}  // namespace quarnex::test::dos
