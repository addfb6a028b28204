// Where the DOS program keeps its two 16 KB heap blocks inside its segment:
// read from the symbol __heap_start of the ELF file the .COM was made from
// (beside it, of the same name: QUARNEX.elf; $QUARNEX_DOS_ELF names it
// otherwise). The blocks are back to back from there.
#pragma once

#include <cstdint>
#include <string>

namespace quarnex::test {

struct HeapLayout {
    bool known = false;
    std::string problem;  // why not, when not known
    std::uint32_t block_offset[2] = {0, 0};  // offsets in the program's segment
    std::uint32_t block_bytes = 16384;
};

HeapLayout heap_layout(const std::string& com_path);

// The load segment that puts the 64 KB boundary 0x20000 `into` bytes after
// the start of block `block`: S = (0x20000 - offset - into) / 16, rounded down.
std::uint16_t segment_with_boundary_inside(const HeapLayout& layout, int block, std::uint32_t into);

}  // namespace quarnex::test
