// A slot's POS registers: its eight POS bytes read into the program state,
// and bit 3 of POS register 2 cleared in the card before a track is
// formatted.
#pragma once

#include <cstdint>

namespace quarnex {

void read_pos_bytes(std::uint8_t slot);
void clear_pos_bit3(std::uint8_t slot);

}  // namespace quarnex
