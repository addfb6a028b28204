// Where QUARNEX.COM's two heap blocks come from, and which one start-up's
// first request (the format buffer, the block DMA reads) is given, for
// every segment DOS may load the program at.
#include "dos_services/dos_heap_layout.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

using quarnex::dos_services::choose_slot;
using quarnex::dos_services::crosses_64k_boundary;
using quarnex::dos_services::HeapPlace;
using quarnex::dos_services::kHeapSlots;

constexpr std::uint32_t kWholeSegment = 0x1000;  // paragraphs

struct Range {
    std::uint32_t first;
    std::uint32_t bytes;
    bool crosses;
};

TEST(DmaBoundary, OnlyAByteAfterTheFirstOnACountsAsCrossing) {
    const Range cases[] = {
        {0x0FFFF, 1, false},       // the last byte below a boundary
        {0x0FFFF, 2, true},        // its neighbour lies above it
        {0x10000, 0x4000, false},  // starting on the boundary itself
        {0x0C000, 0x4000, false},  // ending right below it
        {0x0C001, 0x4000, true},
        {0x9C000, 0x4000, false},  // ending right below 0xA0000
        {0x1E000, 0x4000, true},   // 0x20000 in the middle
    };
    for (const Range& r : cases)
        EXPECT_EQ(crosses_64k_boundary(r.first, r.bytes), r.crosses) << std::hex << r.first << " + " << r.bytes;
}

struct Placement {
    std::uint16_t segment;
    std::size_t first_choice;
};

// The slots start at offset 0x7E80: slot 0 covers 0x7E80..0xBE7F, slot 1
// 0xBE80..0xFE7F of the segment.
TEST(HeapSlots, TheFirstBlockIsTheOneNoBoundaryCrosses) {
    const Placement cases[] = {
        {0x1618, 1},  // slot 0 at physical 0x1E000..0x21FFF holds 0x20000
        {0x1218, 0},  // slot 1 at physical 0x1E000..0x21FFF holds 0x20000
        {0x1818, 0},  // slot 0 starts on 0x20000: nothing is crossed
        {0x1000, 0},  // no boundary inside the segment after its first byte
    };
    for (const Placement& p : cases) {
        const HeapPlace place{p.segment, 0x7E80, kWholeSegment};
        bool taken[kHeapSlots] = {};
        EXPECT_EQ(choose_slot(place, taken), p.first_choice) << std::hex << p.segment;
        taken[p.first_choice] = true;
        EXPECT_EQ(choose_slot(place, taken), 1 - p.first_choice) << std::hex << p.segment;
        taken[1 - p.first_choice] = true;
        EXPECT_EQ(choose_slot(place, taken), kHeapSlots);
    }
}

// Two disjoint 16 KB slots in one 64 KB segment: at most one holds the one
// boundary the segment can have, so the first block never crosses one,
// wherever the program is loaded and wherever in the segment the heap starts
// (as long as both slots lie inside it, which the image check holds).
TEST(HeapSlots, EveryLoadSegmentGivesTheFirstBlockOneNoBoundaryCrosses) {
    for (const std::uint16_t heap_offset : {0x0100, 0x7E80, 0x7FF0, 0x8000}) {
        for (std::uint32_t segment = 0; segment <= 0xFFFF; ++segment) {
            const HeapPlace place{static_cast<std::uint16_t>(segment), heap_offset, kWholeSegment};
            const bool none_taken[kHeapSlots] = {};
            const std::size_t slot = choose_slot(place, none_taken);
            ASSERT_LT(slot, kHeapSlots);
            const std::uint32_t first = segment * 16 + heap_offset + static_cast<std::uint32_t>(slot) * 16384;
            ASSERT_FALSE(crosses_64k_boundary(first, 16384))
                << "segment " << std::hex << segment << ", heap at " << heap_offset;
        }
    }
}

struct Memory {
    std::uint32_t paragraphs;
    int blocks;
};

// The top of memory DOS gives decides how many blocks there are: both need
// the segment up to 0xFE80 (0xFE8 paragraphs), the first up to 0xBE80.
TEST(HeapSlots, TheTopOfMemoryDecidesHowManyBlocksThereAre) {
    const Memory cases[] = {{kWholeSegment, 2}, {0xFE8, 2}, {0xFE7, 1}, {0xBE8, 1}, {0xBE7, 0}, {0, 0}};
    for (const Memory& m : cases) {
        const HeapPlace place{0x1000, 0x7E80, m.paragraphs};
        bool taken[kHeapSlots] = {};
        int blocks = 0;
        for (std::size_t slot; (slot = choose_slot(place, taken)) != kHeapSlots; ++blocks) taken[slot] = true;
        EXPECT_EQ(blocks, m.blocks) << std::hex << m.paragraphs;
    }
}

// With memory for the first slot only, the first block is that slot, even
// when a boundary crosses it: the second request then fails, and start-up
// reports the missing memory rather than using a block DMA cannot read.
TEST(HeapSlots, TheOnlySlotInMemoryIsGivenWhateverItCrosses) {
    const HeapPlace place{0x1618, 0x7E80, 0xBE8};
    bool taken[kHeapSlots] = {};
    EXPECT_EQ(choose_slot(place, taken), 0u);
    taken[0] = true;
    EXPECT_EQ(choose_slot(place, taken), kHeapSlots);
}

}  // namespace
