// The heap's two slots: 16,384 bytes each, back to back from a paragraph
// boundary above the stack, all inside the program's 64 KB segment.
//
// A segment spans the physical bytes [16 * S, 16 * S + 0x10000): exactly
// 64 KB, so at most one multiple of 0x10000 lies strictly inside it. A block
// crosses a DMA boundary only when such a multiple lies strictly inside the
// block, and the two slots do not overlap, so at most one of them crosses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnex::dos {

inline constexpr std::size_t kHeapSlots = 2;
inline constexpr std::size_t kHeapSlotBytes = 16384;

// True when [first, first + bytes) holds a 64 KB boundary after its first
// byte, which the DMA controller's 16-bit address counter cannot carry over.
constexpr bool crosses_64k_boundary(std::uint32_t first, std::uint32_t bytes) {
    return bytes != 0 && (first >> 16) != ((first + bytes - 1) >> 16);
}

}  // namespace quarnex::dos
