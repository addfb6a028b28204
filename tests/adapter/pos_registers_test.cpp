/*
 * Checks reading and changing a slot's POS registers by comparing the whole list of port events,
 * so that an extra, missing or reordered access fails. Both routines keep the same frame:
 * interrupts off, slot selected, registers accessed from 0x100 up, slot deselected, interrupts on
 * again.
 */
#include "adapter/pos_registers.h"

#include "tests/adapter/adapter_fixture.h"

namespace quarnex::test {
namespace {

using PosRegistersTest = AdapterTest;

TEST_F(PosRegistersTest, PosBytesAreReadWithTheSlotSelectedAndInterruptsOff) {
    ports.insert_card(6, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17});
    read_pos_bytes(6);
    std::vector<PortEvent> expected{{Access::DisableInterrupts, 0, 0, true},
                                    {Access::WriteByte, kPosSetupPort, 0x0E, true}};
    // Register 0x100 + i answers 0x10 + i, so bytes read in another order would show.
    for (std::uint16_t i = 0; i < 8; ++i) {
        expected.push_back({Access::ReadByte, static_cast<std::uint16_t>(0x100 + i),
                            static_cast<std::uint16_t>(0x10 + i), true});
    }
    expected.push_back({Access::WriteByte, kPosSetupPort, 0x00, true});
    expected.push_back({Access::EnableInterrupts, 0, 0, false});
    EXPECT_EQ(ports.events(), expected) << describe(ports.events());
    EXPECT_EQ(state.adapter_settings.pos_bytes,
              (std::array<std::uint8_t, 8>{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
}

TEST_F(PosRegistersTest, ClearingPosBit3KeepsTheOtherBits) {
    // Byte 2 is 0x0D, binary 1101; without bit 3 it becomes 0101, or 0x05, with bits 0 and 2 kept.
    ports.insert_card(6, {0xFD, 0xDF, 0x0D, 0x03, 0, 0, 0, 0});
    clear_pos_bit3(6);
    const std::vector<PortEvent> expected{
        {Access::DisableInterrupts, 0, 0, true},
        {Access::WriteByte, kPosSetupPort, 0x0E, true},
        {Access::ReadByte, 0x102, 0x0D, true},
        {Access::WriteByte, 0x102, 0x05, true},
        {Access::WriteByte, kPosSetupPort, 0x00, true},
        {Access::EnableInterrupts, 0, 0, false},
    };
    EXPECT_EQ(ports.events(), expected) << describe(ports.events());
    EXPECT_EQ(ports.card(6)->at(2), 0x05);
}

}  // namespace
}  // namespace quarnex::test
