// The PC BIOS's video services for an 80 x 25 colour text mode, page 0, as a
// real PC gives them: the screen is the character and attribute bytes at
// B800:0000 and the cursor is the BIOS data area's word at 0040:0050 (column
// in the low byte, row in the high byte). Written from the BIOS's documented
// behaviour, not from the host's screen model, so that comparing the two
// proves something.
#pragma once

#include <cstdint>

#include "tests/dos_harness/guest_memory.h"

namespace quarnex::test::dos {

inline constexpr std::uint32_t kVideoMemory = 0xB8000;
inline constexpr std::uint32_t kVideoMemoryBytes = 0x8000;  // the colour adapter's 32 KB
inline constexpr std::uint32_t kBiosData = 0x400;
inline constexpr int kTextRows = 25;
inline constexpr int kTextColumns = 80;

class BiosVideo {
public:
    explicit BiosVideo(GuestMemory& memory) : memory_(memory) {}

    // Mode 3 as the BIOS leaves it after start-up: every cell a blank with
    // attribute 07, the cursor at the top left, the mode's fields in the data area.
    void power_on();

    std::uint8_t cursor_row() const { return memory_.byte(kBiosData + 0x51); }
    std::uint8_t cursor_column() const { return memory_.byte(kBiosData + 0x50); }
    std::uint16_t cursor_type() const { return memory_.word(kBiosData + 0x60); }

    // int 10h AH=02h: kept as given, even off the screen.
    void set_cursor(std::uint8_t row, std::uint8_t column);
    // int 10h AH=06h / 07h: lines == 0, or at least the window's height,
    // blanks the window.
    void scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                   std::uint8_t bottom, std::uint8_t right);
    void scroll_down(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                     std::uint8_t bottom, std::uint8_t right);
    // int 10h AH=09h: `count` copies from the cursor on, the cursor stays.
    void write_character(std::uint8_t character, std::uint8_t attribute, std::uint16_t count);
    // int 10h AH=0Eh, the path DOS's console output takes: true for BEL
    // (the caller beeps; nothing moves).
    bool teletype(std::uint8_t character);

    std::uint8_t character_at(int row, int column) const { return memory_.byte(cell(row, column)); }
    std::uint8_t attribute_at(int row, int column) const { return memory_.byte(cell(row, column) + 1); }

private:
    static std::uint32_t cell(int row, int column) {
        return kVideoMemory + static_cast<std::uint32_t>(row * kTextColumns + column) * 2;
    }
    void line_feed();
    void scroll(bool up, std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                std::uint8_t bottom, std::uint8_t right);

    GuestMemory& memory_;
};

}  // namespace quarnex::test::dos
