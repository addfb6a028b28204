// The PC's text screen as a real machine holds it: the 4000 bytes of video
// memory at B800:0000 (character, attribute, row by row), saved by a program
// inside an emulator, read back for the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnex::test {

inline constexpr std::size_t kVideoMemoryBytes = 4000;

struct VideoScreen {
    std::vector<std::string> rows;         // 25 rows, code page 437 glyphs as UTF-8, trailing blanks trimmed
    std::vector<std::uint8_t> codes;       // 2000 cells, row by row: the character codes
    std::vector<std::uint8_t> attributes;  // the same cells' attributes
    // The cursor of page 0 as the BIOS data area holds it (0040:0050), when
    // the dump carries it: -1 otherwise.
    int cursor_row = -1;
    int cursor_column = -1;
};

// Decodes a dump of the 4000 bytes, optionally followed by the BIOS cursor
// word (column, then row); nullopt when the dump is shorter.
std::optional<VideoScreen> decode_video_memory(std::string_view dump);

// The cells whose attribute is not `attribute`, as "(row, column)=0xNN",
// empty when there are none.
std::string cells_not_in_attribute(const VideoScreen& screen, std::uint8_t attribute);

// The character code at a cell.
std::uint8_t code_at(const VideoScreen& screen, int row, int column);

}  // namespace quarnex::test
