/*
 * Turns a raw dump of an 80 by 25 text screen, character byte then attribute byte for each cell,
 * into UTF-8 rows and flat arrays indexed by row * 80 + column.
 */
#include "tests/support/video_memory.h"

#include <cstdio>

#include "platform/cp437.h"

namespace quarnex::test {

std::optional<VideoScreen> decode_video_memory(std::string_view dump) {
    if (dump.size() < kVideoMemoryBytes) return std::nullopt;
    VideoScreen screen;
    for (int row = 0; row < 25; ++row) {
        std::string text;
        std::size_t kept = 0;  // length up to the last non-blank cell
        for (int column = 0; column < 80; ++column) {
            const std::size_t cell = static_cast<std::size_t>(row * 80 + column) * 2;
            const auto code = static_cast<std::uint8_t>(dump[cell]);
            text += platform::cp437_to_utf8(code);
            // Counts UTF-8 bytes, not columns, so the resize below cuts trailing blanks without
            // splitting a character.
            if (!platform::cp437_is_blank(code)) kept = text.size();
            screen.codes.push_back(code);
            screen.attributes.push_back(static_cast<std::uint8_t>(dump[cell + 1]));
        }
        text.resize(kept);
        screen.rows.push_back(text);
    }
    // The cursor bytes are optional: without both, the cursor fields keep their initial values.
    if (dump.size() >= kVideoMemoryBytes + 2) {
        screen.cursor_column = static_cast<std::uint8_t>(dump[kVideoMemoryBytes]);
        screen.cursor_row = static_cast<std::uint8_t>(dump[kVideoMemoryBytes + 1]);
    }
    return screen;
}

// Cell 165 is listed as (2, 5), row first; an empty result means no cell differs.
std::string cells_not_in_attribute(const VideoScreen& screen, std::uint8_t attribute) {
    std::string out;
    for (std::size_t cell = 0; cell < screen.attributes.size(); ++cell) {
        if (screen.attributes[cell] == attribute) continue;
        char text[40];
        std::snprintf(text, sizeof text, "(%zu, %zu)=0x%02X ", cell / 80, cell % 80, screen.attributes[cell]);
        out += text;
    }
    return out;
}

std::uint8_t code_at(const VideoScreen& screen, int row, int column) {
    // A column of 80 lands in the next row; an index past the last cell gives 0.
    const auto cell = static_cast<std::size_t>(row * 80 + column);
    return cell < screen.codes.size() ? screen.codes[cell] : 0;
}

}  // namespace quarnex::test
