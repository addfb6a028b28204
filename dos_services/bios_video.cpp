// BIOS video services on display page 0 (interrupt 0x10). Some BIOSes lose
// BP in the scroll services, and some SI and DI, so each call keeps BP
// itself and the scroll calls give up SI and DI.
#include <cstdint>

#include "pc/pc_services.h"

namespace quarnex {
namespace {

constexpr std::uint16_t kPage0 = 0x0000;  // BH = 0

// Packs two byte registers into their 16-bit register: row 24 and column 63 become 0x183F, so DH =
// 24 and DL = 63.
std::uint16_t pair(std::uint8_t high, std::uint8_t low) {
    return static_cast<std::uint16_t>(high << 8 | low);
}

}  // namespace

void pc::video_set_cursor(std::uint8_t row, std::uint8_t column) {
    std::uint16_t ax = 0x0200;
    // The push moves SP, which is harmless to the operands because they are all bound to
    // registers, not to stack slots.
    asm volatile("push %%bp\n\tint $0x10\n\tpop %%bp"
                 : "+a"(ax)
                 : "b"(kPage0), "d"(pair(row, column))
                 : "cc", "memory");
}

void pc::video_get_cursor(std::uint8_t& row, std::uint8_t& column) {
    std::uint16_t ax = 0x0300;
    // Function 3 also returns the cursor shape in CX, so CX must be declared as an output even
    // though the value is dropped.
    std::uint16_t cx = 0;
    std::uint16_t dx = 0;
    asm volatile("push %%bp\n\tint $0x10\n\tpop %%bp"
                 : "+a"(ax), "=c"(cx), "=d"(dx)
                 : "b"(kPage0)
                 : "cc", "memory");
    row = static_cast<std::uint8_t>(dx >> 8);
    column = static_cast<std::uint8_t>(dx & 0xFF);
}

namespace {

// Shared by both directions; only the function number in AH differs. BH holds the attribute for
// the blanked lines, and a line count of 0 blanks the whole window. All four registers are
// read-write operands, so the compiler does not rely on their old values after the call.
void scroll(std::uint8_t function, std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
            std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    std::uint16_t ax = pair(function, lines);
    std::uint16_t bx = pair(attribute, 0);
    std::uint16_t cx = pair(top, left);
    std::uint16_t dx = pair(bottom, right);
    asm volatile("push %%bp\n\tint $0x10\n\tpop %%bp"
                 : "+a"(ax), "+b"(bx), "+c"(cx), "+d"(dx)
                 :
                 : "esi", "edi", "cc", "memory");
}

}  // namespace

void pc::video_scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                         std::uint8_t bottom, std::uint8_t right) {
    scroll(0x06, lines, attribute, top, left, bottom, right);
}

void pc::video_scroll_down(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top, std::uint8_t left,
                           std::uint8_t bottom, std::uint8_t right) {
    scroll(0x07, lines, attribute, top, left, bottom, right);
}

// Function 9 writes CX copies, here one, and leaves the cursor where it was, so a caller has to
// move it itself.
void pc::video_write_character(std::uint8_t character, std::uint8_t attribute) {
    std::uint16_t ax = pair(0x09, character);
    std::uint16_t cx = 1;
    asm volatile("push %%bp\n\tint $0x10\n\tpop %%bp"
                 : "+a"(ax), "+c"(cx)
                 : "b"(pair(0, attribute))
                 : "cc", "memory");
}

}  // namespace quarnex
