// Where the DOS program keeps its two 16 KB heap blocks, counted from its
// program segment prefix: the heap starts at __heap_start of the data
// segment, which begins __data_paragraph paragraphs above the prefix (both
// symbols of the ELF file the .COM was made from, beside it, of the same
// name: QUARNEX.elf; $QUARNEX_DOS_ELF names it otherwise). The blocks are
// back to back from there.
#pragma once

#include <cstdint>
#include <string>

#include "state/program_state.h"

namespace quarnex::test {

struct HeapLayout {
    bool known = false;
    std::string problem;  // why not, when not known
    std::uint32_t block_offset[2] = {0, 0};  // bytes from the program segment prefix
    std::uint32_t block_bytes = kHeapBlockBytes;
};

HeapLayout heap_layout(const std::string& com_path);

// The load segment that puts the 64 KB boundary 0x20000 `into` bytes after
// the start of block `block`: S = (0x20000 - offset - into) / 16, rounded down.
std::uint16_t segment_with_boundary_inside(const HeapLayout& layout, int block, std::uint32_t into);

}  // namespace quarnex::test
