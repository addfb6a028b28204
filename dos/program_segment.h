// The one segment the program lives in: DOS loads a .COM with CS, DS, ES and
// SS all at its program segment prefix, so code, data, stack and both heap
// blocks are offsets within it.
#pragma once

#include <cstdint>

namespace quarnex::dos {

// The program's segment (DS).
std::uint16_t program_segment();
// Bytes of the program segment prefix at offset 0 of the segment, read
// through the segment register so that the compiler sees no access to a
// fixed low address.
std::uint8_t psp_byte(std::uint16_t offset);
std::uint16_t psp_word(std::uint16_t offset);
// Paragraphs of memory from the program's segment up to the top of memory
// that DOS gave the program (the word at offset 2 of the prefix).
std::uint32_t paragraphs_available();

}  // namespace quarnex::dos
