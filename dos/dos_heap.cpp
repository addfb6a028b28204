// The two heap blocks, carved from the program's own segment above its stack
// (the linker script places them). Whether they are there at all is decided
// by the top of memory DOS gave the program.
#include <cstddef>
#include <cstdint>

#include "dos/dos_heap_layout.h"
#include "dos/program_segment.h"
#include "pc/pc_services.h"

extern "C" std::uint8_t __heap_start[];

namespace quarnex::platform {
namespace {

bool g_slot_taken[dos::kHeapSlots] = {};

std::uint16_t slot_offset(std::size_t slot) {
    return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(__heap_start) +
                                      slot * dos::kHeapSlotBytes);
}

bool slot_in_memory(std::size_t slot) {
    const std::uint32_t end = static_cast<std::uint32_t>(slot_offset(slot)) + dos::kHeapSlotBytes;
    return (end + 15) / 16 <= dos::paragraphs_available();
}

bool slot_crosses_dma_boundary(std::size_t slot) {
    const std::uint32_t first = static_cast<std::uint32_t>(dos::program_segment()) * 16 + slot_offset(slot);
    return dos::crosses_64k_boundary(first, dos::kHeapSlotBytes);
}

// The first free slot in memory, one that no DMA boundary crosses if there
// is such a slot.
std::size_t choose_slot() {
    std::size_t chosen = dos::kHeapSlots;
    for (std::size_t slot = 0; slot < dos::kHeapSlots; ++slot) {
        if (g_slot_taken[slot] || !slot_in_memory(slot)) continue;
        if (!slot_crosses_dma_boundary(slot)) return slot;
        if (chosen == dos::kHeapSlots) chosen = slot;
    }
    return chosen;
}

}  // namespace

// The DMA controller cannot carry a transfer across a 64 KB physical
// boundary, and the format buffer is the block DMA reads from. Start-up asks
// for the format buffer first, so the first block handed out is one that no
// boundary crosses. Two disjoint 16 KB slots inside one 64 KB segment cannot
// both contain a boundary (see dos/dos_heap_layout.h), so wherever DOS loads
// the program there is always such a block for it.
std::uint8_t* dos_allocate(std::size_t bytes) {
    if (bytes == 0 || bytes > dos::kHeapSlotBytes) return nullptr;
    const std::size_t slot = choose_slot();
    if (slot == dos::kHeapSlots) return nullptr;
    g_slot_taken[slot] = true;
    return __heap_start + slot * dos::kHeapSlotBytes;
}

}  // namespace quarnex::platform
