// The two heap blocks, carved from the program's data segment above its
// stack (the linker script places them). Whether they are there at all is decided
// by the top of memory DOS gave the program.
#include <cstddef>
#include <cstdint>

#include "dos_services/dos_heap_layout.h"
#include "dos_services/program_segment.h"
#include "pc/pc_services.h"

extern "C" std::uint8_t __heap_start[];

namespace quarnex {
namespace {

bool g_slot_taken[dos_services::kHeapSlots] = {};

dos_services::HeapPlace heap_place() {
    return {dos_services::data_segment(), static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(__heap_start)),
            dos_services::paragraphs_available()};
}

}  // namespace

// The DMA controller cannot carry a transfer across a 64 KB physical
// boundary, and the format buffer is the block DMA reads from. Start-up asks
// for the format buffer first, so the first block handed out is one that no
// boundary crosses. Two disjoint 16 KB slots inside one 64 KB segment cannot
// both contain a boundary (see dos_services/dos_heap_layout.h), so wherever DOS loads
// the program there is always such a block for it.
std::uint8_t* pc::dos_allocate(std::size_t bytes) {
    if (bytes == 0 || bytes > dos_services::kHeapSlotBytes) return nullptr;
    const std::size_t slot = dos_services::choose_slot(heap_place(), g_slot_taken);
    if (slot == dos_services::kHeapSlots) return nullptr;
    g_slot_taken[slot] = true;
    return __heap_start + slot * dos_services::kHeapSlotBytes;
}

}  // namespace quarnex
