/*
 * Turns the cells of the text screen into UTF-8 lines in a buffer the caller provides. Each row is
 * cut after its last visible glyph and then encoded cell by cell; the string version wraps the
 * same code.
 */
#include "platform/screen_text.h"

#include "platform/cp437.h"
#include "platform/utf8.h"

namespace quarnex::platform {

std::size_t write_row_text(const TextScreen& screen, int row, char* out) {
    int end = kScreenColumns;
    while (end > 0 && cp437_is_blank(screen.cell(row, end - 1).character)) --end;
    std::size_t length = 0;
    for (int column = 0; column < end; ++column) {
        const std::uint8_t code = screen.cell(row, column).character;
        // Every blank-looking code comes out as a plain space, so a dump of
        // the screen compares as ordinary text.
        length += encode_utf8(cp437_is_blank(code) ? U' ' : cp437_to_unicode(code), out + length);
    }
    return length;
}

std::size_t write_screen_text(const TextScreen& screen, BlankRows rows, char* out) {
    std::size_t length = 0;
    for (int row = 0; row < kScreenRows; ++row) {
        // A dropped row leaves no newline either, so an all-blank screen gives length 0 here.
        if (rows == BlankRows::Dropped && screen.row_is_blank(row)) continue;
        length += write_row_text(screen, row, out + length);
        out[length++] = '\n';
    }
    return length;
}

std::string screen_text(const TextScreen& screen, BlankRows rows) {
    // Sized for the largest screen first, as the writer does no bounds check, then cut to the
    // length used.
    std::string text(kScreenTextCapacity, '\0');
    text.resize(write_screen_text(screen, rows, text.data()));
    return text;
}

}  // namespace quarnex::platform
