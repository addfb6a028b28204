// The heap's two slots: kHeapBlockBytes (16,384) each, back to back from a
// paragraph boundary above the stack, all inside the program's 64 KB data
// segment.
//
// A segment spans the physical bytes [16 * S, 16 * S + 0x10000): exactly
// 64 KB, so at most one multiple of 0x10000 lies strictly inside it. A block
// crosses a DMA boundary only when such a multiple lies strictly inside the
// block, and the two slots do not overlap, so at most one of them crosses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "state/program_state.h"

namespace quarnex::dos_services {

inline constexpr std::size_t kHeapSlots = 2;
inline constexpr std::size_t kHeapSlotBytes = kHeapBlockBytes;

// True when [first, first + bytes) holds a 64 KB boundary after its first
// byte, which the DMA controller's 16-bit address counter cannot carry over.
constexpr bool crosses_64k_boundary(std::uint32_t first, std::uint32_t bytes) {
    return bytes != 0 && (first >> 16) != ((first + bytes - 1) >> 16);
}

// Where the heap is: the program's segment, the offset of the first slot in
// it, and the paragraphs from the segment to the top of memory DOS gave.
struct HeapPlace {
    std::uint16_t segment;
    std::uint16_t first_slot_offset;
    std::uint32_t paragraphs_available;
};

constexpr std::uint32_t slot_offset(const HeapPlace& place, std::size_t slot) {
    return place.first_slot_offset + static_cast<std::uint32_t>(slot * kHeapSlotBytes);
}

constexpr bool slot_in_memory(const HeapPlace& place, std::size_t slot) {
    return (slot_offset(place, slot) + kHeapSlotBytes + 15) / 16 <= place.paragraphs_available;
}

constexpr bool slot_crosses_dma_boundary(const HeapPlace& place, std::size_t slot) {
    return crosses_64k_boundary(static_cast<std::uint32_t>(place.segment) * 16 + slot_offset(place, slot),
                                kHeapSlotBytes);
}

// The slot the next block comes from: the first free one in memory that no
// DMA boundary crosses, else the first free one in memory; kHeapSlots when
// none is left.
constexpr std::size_t choose_slot(const HeapPlace& place, const bool (&taken)[kHeapSlots]) {
    std::size_t chosen = kHeapSlots;
    for (std::size_t slot = 0; slot < kHeapSlots; ++slot) {
        if (taken[slot] || !slot_in_memory(place, slot)) continue;
        if (!slot_crosses_dma_boundary(place, slot)) return slot;
        if (chosen == kHeapSlots) chosen = slot;
    }
    return chosen;
}

}  // namespace quarnex::dos_services
