// POS slots and cards, and system control port A with the activity light.
#include <gtest/gtest.h>

#include <array>

#include "port/port_backend.h"
#include "tests/support/sim_fixture.h"

namespace quarnex::test {
namespace {

class SystemPortsTest : public SimMachineTest {
protected:
    // Reads a slot's eight POS bytes the way the program does.
    std::array<std::uint8_t, 8> pos_bytes(std::uint8_t slot) {
        std::array<std::uint8_t, 8> bytes{};
        // The slot stays selected over several port accesses, so interrupts are held off until it
        // is deselected.
        pc::disable_interrupts();
        // Bit 3 turns setup on and the low three bits choose the slot: slot 3 gives 0x0B. Slot 0
        // gives 0x08, which keeps it distinct from the 0x00 that ends setup.
        pc::port_write_byte(0x96, static_cast<std::uint8_t>((slot & 7) | 0x08));
        for (std::uint16_t i = 0; i < 8; ++i) bytes[i] = pc::port_read_byte(static_cast<std::uint16_t>(0x100 + i));
        pc::port_write_byte(0x96, 0x00);
        pc::enable_interrupts();
        return bytes;
    }
    // Reads byte 2, clears bit 3 and writes the rest back unchanged, so 0x09 becomes 0x01. The
    // slot is not masked here, so callers pass 0 to 7.
    void clear_bit3(std::uint8_t slot) {
        pc::disable_interrupts();
        pc::port_write_byte(0x96, static_cast<std::uint8_t>(slot | 0x08));
        const std::uint8_t value = pc::port_read_byte(0x102);
        pc::port_write_byte(0x102, value & 0xF7);
        pc::port_write_byte(0x96, 0x00);
        pc::enable_interrupts();
    }
};

constexpr std::array<std::uint8_t, 8> kEmptySlot = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

TEST_F(SystemPortsTest, TheAdapterCardSitsInSlotThreeAndEveryOtherSlotReadsEmpty) {
    for (std::uint8_t slot = 0; slot < 8; ++slot) {
        const auto bytes = pos_bytes(slot);
        if (slot == 3) {
            // The first two bytes are the card's ID, low byte first; bytes 2 and 3 are its
            // settings.
            EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{0xFD, 0xDF, 0x01, 0x03, 0, 0, 0, 0}));
        } else {
            EXPECT_EQ(bytes, kEmptySlot) << "slot " << int{slot};
        }
    }
}

TEST_F(SystemPortsTest, SlotLevelByteTwoAndATwinCardAreConfigurable) {
    sim::MachineConfig config = default_config();
    config.adapter_slot = 6;
    config.pos2 = 0x0D;
    // The low four bits of 0x15 give level 5; the upper four must not leak into the channel
    // number.
    config.pos3 = 0x15;
    // The twin answers with the same two ID bytes in another slot, so only its settings tell the
    // cards apart.
    config.twin_slot = 2;
    config.twin_pos2 = 0x00;
    config.twin_pos3 = 0x07;
    build(config);
    EXPECT_EQ(pos_bytes(6), (std::array<std::uint8_t, 8>{0xFD, 0xDF, 0x0D, 0x15, 0, 0, 0, 0}));
    EXPECT_EQ(pos_bytes(2), (std::array<std::uint8_t, 8>{0xFD, 0xDF, 0x00, 0x07, 0, 0, 0, 0}));
    EXPECT_EQ(pos_bytes(3), kEmptySlot);
    // The adapter takes its DMA channel from the low four bits of its own byte 3.
    EXPECT_EQ(machine().adapter().arbitration_level(), 5);
    prepare();
    const auto table = id_table(0, 0, 17);
    EXPECT_EQ(format_by_dma(0, 0, table), 0x00);
    EXPECT_FALSE(machine().dma().channel(5).address_set) << "the transfer ran on channel 5";
}

// Two clears in a row show that the written value is kept and that clearing an already clear bit
// changes nothing.
TEST_F(SystemPortsTest, PosByteTwoKeepsWhatTheProgramWritesWhenOnlyBitThreeChanges) {
    sim::MachineConfig config = default_config();
    config.pos2 = 0x09;
    build(config);
    clear_bit3(3);
    EXPECT_EQ(pos_bytes(3)[2], 0x01);
    clear_bit3(3);
    EXPECT_EQ(pos_bytes(3)[2], 0x01);
    // An empty slot takes the write and keeps nothing.
    clear_bit3(4);
    // The empty slot read 0xFF, so 0xF7 was written to it, and it must still read 0xFF.
    EXPECT_EQ(pos_bytes(4), kEmptySlot);
    // Power-on puts the card back as configured.
    machine().power_on();
    EXPECT_EQ(pos_bytes(3)[2], 0x09);
}

TEST_F(SystemPortsTest, SetupValueSelectsTheSlotInItsLowBits) {
    sim::MachineConfig config = default_config();
    config.adapter_slot = 6;
    build(config);
    pc::disable_interrupts();
    // 0x0E is binary 1110: bit 3 is set and the low bits 110 make 6.
    pc::port_write_byte(0x96, 0x0E);
    EXPECT_EQ(machine().pos().selected_slot(), 6);
    EXPECT_EQ(pc::port_read_byte(0x100), 0xFD);
    pc::port_write_byte(0x96, 0x00);
    EXPECT_FALSE(machine().pos().selected_slot().has_value());
    pc::enable_interrupts();
}

TEST_F(SystemPortsTest, ActivityLightIsBitSevenAndTheOtherBitsKeepTheirPowerOnValue) {
    EXPECT_EQ(machine().port_a().value(), 0x02);
    EXPECT_FALSE(machine().activity_light());
    set_light(true);
    EXPECT_TRUE(machine().activity_light());
    EXPECT_EQ(machine().port_a().value(), 0x82);
    // The light is already on, so this call must not raise the count; the two changes counted
    // below are the first switch-on and the one after the switch-off.
    set_light(true);
    set_light(false);
    EXPECT_FALSE(machine().activity_light());
    EXPECT_EQ(machine().port_a().value(), 0x02);
    set_light(true);
    EXPECT_EQ(machine().port_a().light_switched_on(), 2u) << "counts off-to-on changes only";

    // Starting from 0x00 shows that bit 1 in the earlier values came from the power-on setting and
    // is not added by switching the light.
    sim::MachineConfig config = default_config();
    config.port_a = 0x00;
    build(config);
    set_light(true);
    EXPECT_EQ(machine().port_a().value(), 0x80);
}

}  // namespace
}  // namespace quarnex::test
