/*
 * Tests the emulated DOS heap: allocation under a size limit, and translation between host
 * pointers and physical addresses. The heap is shared by the whole process, so each test starts
 * and ends with a reset that frees the blocks and restores the default size. Translation is
 * checked in both directions, and a pointer or range that does not lie within a single allocated
 * block has to give an empty result.
 */
#include "platform/dos_heap.h"

#include <gtest/gtest.h>

namespace quarnex {
using namespace platform;
namespace {

class DosHeapTest : public ::testing::Test {
protected:
    void SetUp() override { reset_dos_heap(); }
    void TearDown() override { reset_dos_heap(); }
};

TEST_F(DosHeapTest, BlocksAreParagraphAlignedInConventionalMemory) {
    std::uint8_t* a = pc::dos_allocate(16384);
    std::uint8_t* b = pc::dos_allocate(100);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const auto pa = physical_address_of(a);
    const auto pb = physical_address_of(b);
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(*pa % 16, 0u);
    EXPECT_EQ(*pb % 16, 0u);
    EXPECT_GE(*pb, *pa + 16384);  // no overlap
    // 0xA0000 is 640 KB, the end of conventional memory.
    EXPECT_LT(*pb + 100, 0xA0000u);
    EXPECT_EQ(*pa, 0x12350u);  // one header paragraph above the heap's base
}

TEST_F(DosHeapTest, DefaultSizeGivesBothBuffersAndMore) {
    EXPECT_NE(pc::dos_allocate(16384), nullptr);
    EXPECT_NE(pc::dos_allocate(16384), nullptr);
    EXPECT_NE(pc::dos_allocate(16384), nullptr);
}

TEST_F(DosHeapTest, SizeLimitMakesTheSecondBufferFail) {
    // The first block takes 16384 bytes plus a 16-byte header, 16400 in all. The 3600 bytes left
    // are too few for a second one but enough for 1000 bytes.
    set_dos_heap_size(20000);
    EXPECT_NE(pc::dos_allocate(16384), nullptr);
    EXPECT_EQ(pc::dos_allocate(16384), nullptr);
    EXPECT_NE(pc::dos_allocate(1000), nullptr);  // what is left can still be had
}

TEST_F(DosHeapTest, LimitCountsTheBlockHeaders) {
    set_dos_heap_size(16384);
    EXPECT_EQ(pc::dos_allocate(16384), nullptr);
    set_dos_heap_size(16384 + 16);
    EXPECT_NE(pc::dos_allocate(16384), nullptr);
}

TEST_F(DosHeapTest, ResetFreesEverythingAndRestoresTheDefault) {
    set_dos_heap_size(0);
    EXPECT_EQ(pc::dos_allocate(16), nullptr);
    reset_dos_heap();
    std::uint8_t* a = pc::dos_allocate(16384);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(physical_address_of(a), 0x12350u);
}

TEST_F(DosHeapTest, ZeroBytesAndHugeRequestsGetNothing) {
    EXPECT_EQ(pc::dos_allocate(0), nullptr);
    // With the limit as high as it can be set, the refusals below must come from the size of
    // memory itself, and adding a header to the largest size must not wrap to a small one.
    set_dos_heap_size(~std::size_t{0});
    EXPECT_EQ(pc::dos_allocate(1024 * 1024), nullptr);
    EXPECT_EQ(pc::dos_allocate(~std::size_t{0}), nullptr);
}

TEST_F(DosHeapTest, PhysicalAddressRoundTrips) {
    std::uint8_t* a = pc::dos_allocate(16384);
    ASSERT_NE(a, nullptr);
    a[1234] = 0x5A;
    const auto address = physical_address_of(a + 1234);
    ASSERT_TRUE(address);
    const auto span = resolve_physical(*address, 1);
    ASSERT_TRUE(span);
    EXPECT_EQ(span->data(), a + 1234);
    EXPECT_EQ((*span)[0], 0x5A);
    const auto whole = resolve_physical(*physical_address_of(a), 16384);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->data(), a);
    EXPECT_EQ(whole->size(), 16384u);
}

TEST_F(DosHeapTest, RangesReachingOutsideABlockResolveToNothing) {
    // 100 is not a multiple of 16, so 12 bytes of padding follow the block before the next
    // paragraph starts.
    std::uint8_t* a = pc::dos_allocate(100);
    std::uint8_t* b = pc::dos_allocate(100);
    ASSERT_TRUE(a && b);
    const std::uint32_t pa = *physical_address_of(a);
    const std::uint32_t pb = *physical_address_of(b);
    EXPECT_FALSE(resolve_physical(pa, 101));        // one byte past the block
    EXPECT_FALSE(resolve_physical(pa + 100, 1));    // the padding after it
    EXPECT_FALSE(resolve_physical(pa - 16, 16));    // its header
    // Both ends of this range lie in allocated blocks; only what is between them does not.
    EXPECT_FALSE(resolve_physical(pa, pb - pa + 1));  // spanning two blocks
    EXPECT_FALSE(resolve_physical(0x00000, 16));
    EXPECT_FALSE(resolve_physical(0xFFFFFF, 1));
    // An end found by plain addition would wrap round to pa + 49, which is inside the block.
    EXPECT_FALSE(resolve_physical(pa + 50, ~std::size_t{0}));  // length overflow
    EXPECT_TRUE(resolve_physical(pa + 99, 1));
}

TEST_F(DosHeapTest, PointersOutsideBlocksHaveNoAddress) {
    std::uint8_t* a = pc::dos_allocate(100);
    ASSERT_NE(a, nullptr);
    int local = 0;
    EXPECT_FALSE(physical_address_of(&local));
    // One past the end is a valid C++ pointer but not a byte of the block.
    EXPECT_FALSE(physical_address_of(a + 100));
    EXPECT_FALSE(physical_address_of(a - 1));
    EXPECT_FALSE(physical_address_of(nullptr));
}

}  // namespace
}  // namespace quarnex
