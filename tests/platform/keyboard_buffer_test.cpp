/*
 * Checks a ring of key presses that can be reached both through key calls and as raw words at
 * fixed offsets. type_key stores at the tail and advances it, take reads at the head and advances
 * that, and equal head and tail mean empty. The tests move or read both pointers through
 * write_word and read_word, so they pin the memory layout as well as the order of the keys.
 */
#include "platform/keyboard_buffer.h"

#include <gtest/gtest.h>

namespace quarnex {
using namespace platform;
namespace {

TEST(KeyboardBufferTest, PowerOnHeadAndTailAtTheRingStart) {
    const KeyboardBuffer kb;
    EXPECT_EQ(kb.read_word(pc::kBdaKeyboardHead), 0x1E);
    EXPECT_EQ(kb.read_word(pc::kBdaKeyboardTail), 0x1E);
    EXPECT_TRUE(kb.empty());
    EXPECT_EQ(kb.waiting(), 0);
}

TEST(KeyboardBufferTest, KeysComeOutInOrderAsScanTimes256PlusCharacter) {
    KeyboardBuffer kb;
    ASSERT_TRUE(kb.type_key('a', 0x1E));
    ASSERT_TRUE(kb.type_key(0, 0x48));
    // 0x1E is by coincidence both the first slot's offset and the scan code used for 'a': 0x1E *
    // 256 + 0x61 = 0x1E61.
    EXPECT_EQ(kb.read_word(0x1E), 0x1E61);  // stored in the slot at the old tail
    EXPECT_EQ(kb.read_word(pc::kBdaKeyboardTail), 0x22);
    EXPECT_EQ(kb.waiting(), 2);
    EXPECT_EQ(kb.take(), 0x1E61);
    EXPECT_EQ(kb.take(), 0x4800);
    EXPECT_TRUE(kb.empty());
    EXPECT_EQ(kb.read_word(pc::kBdaKeyboardHead), 0x22);
}

TEST(KeyboardBufferTest, TailAtLastSlotStoresThereAndWrapsToTheStart) {
    KeyboardBuffer kb;
    // Both pointers go to the last slot, 0x1E + 15 * 2 = 0x3C, so the ring is empty and the next
    // advance must wrap.
    kb.write_word(pc::kBdaKeyboardHead, 0x3C);
    kb.write_word(pc::kBdaKeyboardTail, 0x3C);
    ASSERT_TRUE(kb.type_key('z', 0x2C));
    EXPECT_EQ(kb.read_word(0x3C), 0x2C7A);
    EXPECT_EQ(kb.read_word(pc::kBdaKeyboardTail), 0x1E);
    EXPECT_EQ(kb.waiting(), 1);
    EXPECT_EQ(kb.take(), 0x2C7A);
    EXPECT_EQ(kb.read_word(pc::kBdaKeyboardHead), 0x1E);
    EXPECT_TRUE(kb.empty());
}

TEST(KeyboardBufferTest, HoldsFifteenKeysAndLosesTheSixteenth) {
    KeyboardBuffer kb;
    // Sixteen slots hold only fifteen keys, because a sixteenth would bring the tail round to the
    // head, which reads as empty.
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(kb.type_key(static_cast<std::uint8_t>('a' + i), 0x10)) << "key " << i;
    }
    EXPECT_EQ(kb.waiting(), 15);
    const std::uint16_t tail = kb.read_word(pc::kBdaKeyboardTail);
    const std::uint16_t last_slot = kb.read_word(tail);
    EXPECT_FALSE(kb.type_key('!', 0x02));
    EXPECT_EQ(kb.read_word(pc::kBdaKeyboardTail), tail);
    EXPECT_EQ(kb.read_word(tail), last_slot);  // nothing stored in the free slot
    for (int i = 0; i < 15; ++i) EXPECT_EQ(kb.take() & 0xFF, 'a' + i);
    EXPECT_TRUE(kb.empty());
}

TEST(KeyboardBufferTest, FullRingWithHeadInTheMiddleCountsAcrossTheWrap) {
    KeyboardBuffer kb;
    kb.write_word(pc::kBdaKeyboardHead, 0x2A);
    kb.write_word(pc::kBdaKeyboardTail, 0x2A);
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(kb.type_key('k', 0x25));
    // Fifteen two-byte steps from 0x2A reach 0x48; less the ring's 32 bytes that is 0x28, one slot
    // behind the head.
    EXPECT_EQ(kb.read_word(pc::kBdaKeyboardTail), 0x28);
    EXPECT_EQ(kb.waiting(), 15);
    EXPECT_FALSE(kb.type_key('k', 0x25));
    kb.take();
    EXPECT_TRUE(kb.type_key('k', 0x25));
}

TEST(KeyboardBufferTest, TakeOnEmptyBufferGivesZeroAndKeepsTheHead) {
    KeyboardBuffer kb;
    EXPECT_EQ(kb.take(), 0);
    EXPECT_EQ(kb.read_word(pc::kBdaKeyboardHead), 0x1E);
}

TEST(KeyboardBufferTest, WordsPastTheModelledBytesAreNotReachable) {
    KeyboardBuffer kb;
    kb.write_word(0x3E, 0xBEEF);
    EXPECT_EQ(kb.read_word(0x3E), 0xBEEF);
    kb.write_word(0x3F, 0x1234);  // the high byte falls outside
    EXPECT_EQ(kb.read_word(0x3F), 0x0034);
    kb.write_word(0x200, 0xFFFF);
    EXPECT_EQ(kb.read_word(0x200), 0);
}

}  // namespace
}  // namespace quarnex
