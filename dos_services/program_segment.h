// The program's two segments: DOS loads a .COM with CS, DS, ES and SS at its
// program segment prefix; the start-up code leaves CS there (the code), puts
// DS, ES and SS on the data segment (data, stack and both heap blocks are
// offsets in it) and keeps the prefix's segment in FS, which the compiler's
// code never uses.
#pragma once

#include <cstdint>

namespace quarnex::dos_services {

// The data segment (DS): a data object's physical address is this * 16 plus
// its offset.
std::uint16_t data_segment();
// The program segment prefix's segment (FS).
std::uint16_t prefix_segment();
// Bytes of the program segment prefix, read through FS.
std::uint8_t psp_byte(std::uint16_t offset);
std::uint16_t psp_word(std::uint16_t offset);
// Paragraphs of memory from the data segment up to the top of memory that
// DOS gave the program (the word at offset 2 of the prefix).
std::uint32_t paragraphs_available();

}  // namespace quarnex::dos_services
