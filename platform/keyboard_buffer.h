// The BIOS keyboard buffer in the BIOS data area, laid out as
// pc/pc_services.h gives it: head word at 0x1A, tail word at 0x1C, sixteen
// two-byte slots at 0x1E..0x3D holding scan * 256 + char.
#pragma once

#include <array>
#include <cstdint>

#include "pc/pc_services.h"

namespace quarnex::platform {

class KeyboardBuffer {
public:
    KeyboardBuffer();
    // What the BIOS keyboard interrupt does with a key: append it at the tail.
    // Returns false (the key is lost) when the buffer is full.
    bool type_key(std::uint8_t character, std::uint8_t scan_code);
    bool empty() const;
    int waiting() const;  // number of keys in the buffer
    // Removes the key at the head: scan * 256 + char. Precondition: !empty().
    std::uint16_t take();

    std::uint16_t read_word(std::uint16_t offset) const;
    void write_word(std::uint16_t offset, std::uint16_t value);

private:
    std::array<std::uint8_t, 0x40> bytes_{};  // offsets 0x00..0x3F of segment 0x40
};

}  // namespace quarnex::platform
