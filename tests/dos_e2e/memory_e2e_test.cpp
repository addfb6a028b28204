// Too little memory: DOS gives the program less than it needs (the top of
// memory at offset 2 of its prefix), the host build a smaller DOS heap
// (--dos-heap); either way the program says "INSUFFICENT MEMORY" on a
// screen of its own and ends with status 1, and the DOS program touches no
// byte above the top it was given (the harness refuses a write to any).
// And the start-up's stack, where DOS's would lie in the format buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dos_e2e/heap_layout.h"
#include "tests/dos_e2e/side_by_side.h"

namespace quarnex {
namespace {

using test::SideBySide;
using test::Step;

// Two blocks handed out in one slot show on no screen and in no image of any
// job: the second block, the read buffer, is allocated at start-up and no
// operation reads into it or writes from it, so nothing the program does
// could overlap it with the format buffer. What does show it is how much
// memory start-up takes: with room for one block only, the second request
// must fail as the first one's slot is taken (RoomForOneBlock).
//
// How much memory DOS gives, counted from the program segment prefix: one
// paragraph short of the top of the stack, of the first block's end, of the
// second block's end (from the program's own symbols: the heap starts right
// above the stack in the data segment). The host's heap holds as many blocks
// as fit.
struct Room {
    const char* name;
    int blocks_that_fit;  // 0 or 1
    bool below_the_stack;   // not even the image and its stack fit
};

void PrintTo(const Room& r, std::ostream* out) { *out << r.name; }

class TooLittleMemory : public ::testing::TestWithParam<Room> {};

TEST_P(TooLittleMemory, EndsLikeTheHostWithASmallerHeap) {
    const Room& room = GetParam();
    const test::HeapLayout layout = test::heap_layout(test::dos::dos_com_path());
    ASSERT_TRUE(layout.known) << layout.problem;
    // Block k ends at offset_k + 16384; a block fits when its end is at or
    // below the top. One paragraph short of the next block's end.
    const std::uint32_t heap_start_paragraphs = layout.block_offset[0] / 16;
    const std::uint32_t block_paragraphs = layout.block_bytes / 16;
    std::uint16_t paragraphs = 0;
    if (room.below_the_stack) paragraphs = static_cast<std::uint16_t>(heap_start_paragraphs - 1);
    else paragraphs = static_cast<std::uint16_t>(heap_start_paragraphs + (room.blocks_that_fit + 1) * block_paragraphs - 1);

    SideBySide sides({"--cylinders=40", "--heads=2"});
    ASSERT_EQ(sides.problem(), "");
    Step s = test::step("", {"0", "40", "2"});
    s.host_options = {"--dos-heap=" + std::to_string(room.blocks_that_fit * layout.block_bytes)};
    s.paragraphs = paragraphs;
    SCOPED_TRACE("top of memory " + std::to_string(paragraphs) + " paragraphs above the program's segment");
    const SideBySide::Outcome o = sides.run_and_compare(s);
    EXPECT_EQ(o.dos.exit_status, 1);
    EXPECT_NE(o.dos.screen.find(" INSUFFICENT MEMORY"), std::string::npos) << o.dos.screen;
}

INSTANTIATE_TEST_SUITE_P(Rooms, TooLittleMemory,
                         ::testing::Values(Room{"NoRoomForTheStack", 0, true}, Room{"NoRoomForABlock", 0, false},
                                           Room{"RoomForOneBlock", 1, false}),
                         [](const ::testing::TestParamInfo<Room>& p) { return std::string(p.param.name); });

// DOS starts a .COM with its stack at the top of its 64 KB or, given less
// memory, at the top of memory (SP = top - 2). Here the top of memory is the
// end of the second heap block, and the program is loaded where a 64 KB
// boundary runs 32 bytes into the first block, so the format buffer is the
// second block (the first would straddle the boundary) and DOS's stack lies
// inside it, at its top. A surface test of 32 sectors a track fills all of
// the buffer's 16,384 bytes with its pattern and writes them by DMA: were the
// stack left where DOS put it, the pattern and the program's return
// addresses would overwrite each other.
TEST(TheStartUpStack, LeavesTheFormatBufferDosPutTheStackIn) {
    const test::HeapLayout layout = test::heap_layout(test::dos::dos_com_path());
    ASSERT_TRUE(layout.known) << layout.problem;
    const std::uint16_t segment = test::segment_with_boundary_inside(layout, 0, 32);
    const std::uint32_t top = layout.block_offset[1] + layout.block_bytes;  // bytes from the prefix
    ASSERT_EQ(top % 16, 0u);
    const std::uint32_t base = segment * 16u;
    const std::uint32_t first_block = base + layout.block_offset[0];
    const std::uint32_t format_buffer = base + layout.block_offset[1];
    const std::uint32_t dos_stack = base + top - 2;  // SP as DOS sets it, top of memory below 64 KB
    ASSERT_LT(top, 0x10000u) << "the blocks end past the prefix's 64 KB: DOS's stack would be at FFFE";
    ASSERT_NE(first_block >> 16, (first_block + layout.block_bytes - 1) >> 16) << "no boundary in the first block";
    ASSERT_GE(dos_stack, format_buffer);
    ASSERT_LT(dos_stack, format_buffer + layout.block_bytes);

    SideBySide sides({"--cylinders=3", "--heads=2"});
    ASSERT_EQ(sides.problem(), "");
    Step s = test::step("F{Enter}xS{Enter}", {"0", "3", "2", "32", "306", "1", "0", "0", "n", "d"});
    s.paragraphs = static_cast<std::uint16_t>(top / 16);
    const SideBySide::Outcome o = sides.run_and_compare(s, segment);
    // The surface test's writes went by DMA from the whole buffer, DOS's stack included.
    bool whole_buffer = false;
    for (const test::dos::DmaTransfer& t : o.dos.dma_transfers)
        if (t.address == format_buffer && t.bytes == layout.block_bytes) whole_buffer = true;
    EXPECT_TRUE(whole_buffer) << "no DMA transfer of the whole format buffer";
}

}  // namespace
}  // namespace quarnex
