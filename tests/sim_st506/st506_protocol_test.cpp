// The adapter's port protocol driven byte by byte through the port layer:
// reset, the control block exchanges, the interrupt status, drives.
#include <gtest/gtest.h>

#include "port/port_backend.h"
#include "tests/support/sim_fixture.h"

namespace quarnex::test {
namespace {

using sim::AdapterState;

// Plays the host's side of the adapter by hand: control bytes and status polls at 0x322, attention
// bytes at 0x324, block words at 0x320. An exchange runs in a fixed order: control 0x64, an
// attention byte naming the block, status polls until DRQ, the words, then polls until the
// interrupt, whose status byte gives the result. A drive has to be configured after a reset before
// it takes commands, so the tests go through reset() and configure(), or prepare(), first. Results
// are checked both through the ports and by looking into the simulated machine and its recording
// drives.
class AdapterProtocolTest : public SimMachineTest {};

TEST_F(AdapterProtocolTest, ResetIsBusyForAFewPollsThenReadyAndDoneOnAttention40) {
    pc::port_write_byte(0x322, 0xC0);
    // This poll, made while reset is still held, does not use up any of the three counted below;
    // the countdown starts when 0x00 releases the reset.
    EXPECT_EQ(status() & 0x01, 0x01);
    pc::port_write_byte(0x322, 0x00);
    // The default reset lasts three polls: two read busy, the third ready.
    EXPECT_EQ(status(), 0x01);
    EXPECT_EQ(status(), 0x01);
    EXPECT_EQ(status(), 0x00);
    // The status register reads 0x00 both here and in Idle, so only state() can show that the host
    // still owes the 0x40 write.
    EXPECT_EQ(machine().adapter().state(), AdapterState::AwaitingResetDone);
    pc::port_write_byte(0x322, 0x40);
    EXPECT_EQ(machine().adapter().state(), AdapterState::Idle);
    EXPECT_EQ(status(), 0x00);
}

TEST_F(AdapterProtocolTest, DefaultCsbConfiguresTheDriveAndRaisesASuccessInterrupt) {
    reset();
    ASSERT_TRUE(wait_ready());
    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, 0x40);
    // DRQ comes after a few polls, not at once.
    EXPECT_EQ(status() & 0x10, 0x00);
    ASSERT_TRUE(wait_drq());
    // The 14 bytes go out in pairs, the even byte in the low half. 0x3201 carries bytes 01 32,
    // which is 0x132 = 306, the precompensation cylinder; 0x6702 carries 02 67, 0x267 = 615
    // cylinders; 0x0411 carries 17 sectors and 4 heads.
    const std::uint16_t words[] = {0x8300, 0x0B04, 0x1B0D, 0x0000, 0x3201, 0x6702, 0x0411};
    for (std::uint16_t w : words) pc::port_write_word(0x320, w);
    EXPECT_EQ(status() & 0x10, 0x00) << "DRQ must drop once the block is in";
    EXPECT_EQ(run_until_interrupt(), 0x00);

    const auto& configuration = machine().adapter().configuration(0);
    ASSERT_TRUE(configuration.has_value());
    EXPECT_EQ(configuration->csb, kDefaultCsb);
    EXPECT_EQ(configuration->precomp_cylinder, 306);
    EXPECT_EQ(configuration->cylinders, 615);
    EXPECT_EQ(configuration->sectors_per_track, 17);
    EXPECT_EQ(configuration->heads, 4);
    // Configuration is kept per drive, so setting up drive 0 must leave drive 1 empty.
    EXPECT_FALSE(machine().adapter().configuration(1).has_value());
}

TEST_F(AdapterProtocolTest, InitialiseSucceedsOnAConfiguredDrive) {
    reset();
    configure();
    EXPECT_EQ(command(ccb(kInitialise, 0, 0, 0, 0, 0)), 0x00);
    // Only the initialise is counted; the configuration block sent before it is not a command.
    EXPECT_EQ(machine().commands(), 1u);
    EXPECT_EQ(read_ssb_bytes()[2] & 0x40, 0x00);
}

TEST_F(AdapterProtocolTest, ResetLosesTheConfigurationAndCommandsAreThenRejected) {
    prepare();
    reset();
    EXPECT_FALSE(machine().adapter().configuration(0).has_value());
    // 0xA0 means the command was refused outright, unlike the 0x80 that ends a command which was
    // accepted and then failed.
    EXPECT_EQ(command(ccb(kVerify, 0, 0, 1, 17)), 0xA0);
    const auto ssb = read_ssb_bytes();
    EXPECT_EQ(ssb[2], 0x40) << "adapter error, bad state";
    // Never reset at all: the same.
    build(default_config());
    EXPECT_EQ(command(ccb(kInitialise, 0, 0, 0, 0, 0)), 0xA0);
}

TEST_F(AdapterProtocolTest, InterruptStatusIsAcknowledgedByReadingButStaysReadable) {
    reset();
    configure();
    ASSERT_TRUE(wait_ready());
    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, 0x80);
    ASSERT_TRUE(wait_drq());
    const auto block = ccb(kVerify, 0, 0, 1, 1);  // unformatted track: fails
    // Six bytes make three words. The shift binds tighter than the OR, so block[i + 1] alone moves
    // to the high half. Sending the block by hand leaves the interrupt pending, so the first
    // interrupt_status() below is the read that acknowledges it.
    for (std::size_t i = 0; i < 6; i += 2) pc::port_write_word(0x320, static_cast<std::uint16_t>(block[i] | block[i + 1] << 8));
    ASSERT_TRUE(poll_until(0x02, 0x02));
    EXPECT_EQ(interrupt_status(), 0x80);
    EXPECT_EQ(status() & 0x02, 0x00) << "reading the interrupt status acknowledges it";
    EXPECT_EQ(interrupt_status(), 0x80) << "the value stays until the next interrupt";
    EXPECT_TRUE(wait_ready());
}

TEST_F(AdapterProtocolTest, SsbComesOutAsSevenWordsEvenByteLowAndEndsWithAnInterrupt) {
    prepare();
    // Cylinder 0x265 has bits 8-9 = 2 and bit 10 clear; the SSB packs them in byte 4.
    EXPECT_EQ(command(ccb(kVerify, 0x265, 3, 7, 1)), 0x80);
    ASSERT_TRUE(wait_ready());
    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, 0x20);
    ASSERT_TRUE(wait_drq());
    const std::uint16_t first = pc::port_read_word(0x320);
    EXPECT_EQ(first & 0xFF, 0x00) << "byte 0 in the low half";
    EXPECT_EQ(first >> 8, 0x01) << "byte 1 (ID not found) in the high half";
    const std::uint16_t second = pc::port_read_word(0x320);
    EXPECT_EQ(second & 0xFF, 0x00);   // byte 2
    EXPECT_EQ(second >> 8, 0x65);     // byte 3: cylinder bits 0-7
    const std::uint16_t third = pc::port_read_word(0x320);
    EXPECT_EQ(third & 0xFF, 0x43);    // byte 4: head 3, cylinder bits 8-9 (10b) in bits 5-6
    EXPECT_EQ(third >> 8, 0x07);      // byte 5: the sector
    // The SSB is 14 bytes: three words were read above and these four are the rest. All seven have
    // to be taken before the closing interrupt comes.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pc::port_read_word(0x320), 0x0000);
    EXPECT_EQ(run_until_interrupt(), 0x00);
    // Reading the SSB again gives the same block.
    const auto again = read_ssb_bytes();
    EXPECT_EQ(again[1], 0x01);
    EXPECT_EQ(again[5], 0x07);
}

TEST_F(AdapterProtocolTest, SsbPacksCylinderBitTenInBitFour) {
    // Cylinder 0x4A5 is 1189, beyond the 615 cylinders of the default configuration, so bit 10 can
    // only be tested on a larger drive.
    RecordingDrive& big = attach_memory_drive(1, sim::Geometry{1224, 8, sim::kMfmBytesPerTrack});
    (void)big;
    reset();
    std::array<std::uint8_t, 14> csb = kDefaultCsb;
    // Bytes 10 and 11 hold the cylinder count high byte first: 0x04C8 = 1224. Byte 13 is the head
    // count, raised to 8 so that head 6 exists.
    csb[10] = 0x04;  // 1224 cylinders
    csb[11] = 0xC8;
    csb[13] = 8;
    configure(1, csb);
    // 0x4A5: bit 10 set, bits 8-9 = 0.
    EXPECT_EQ(command(ccb(kVerify, 0x4A5, 6, 2, 1), 1), 0x80);
    const auto ssb = read_ssb_bytes(1);
    EXPECT_EQ(ssb[3], 0xA5);
    // Head 6 in the low bits plus 0x10 for cylinder bit 10; bits 5-6 stay clear because cylinder
    // bits 8-9 are 0.
    EXPECT_EQ(ssb[4], 0x16);
    EXPECT_EQ(ssb[5], 2);
}

TEST_F(AdapterProtocolTest, DrivesAreSelectedByRequestBitsTwoAndThree) {
    RecordingDrive& second = attach_memory_drive(1);
    reset();
    configure(0);
    configure(1);
    EXPECT_TRUE(machine().adapter().configuration(1).has_value());
    EXPECT_EQ(command(ccb(kVerify, 5, 1, 1, 1), 1), 0x80);
    // Both directions are checked: the first verify must reach drive 1 alone, the second drive 0
    // alone. The 0x80 answers do not matter here, since a failed verify is still recorded as an
    // access.
    EXPECT_TRUE(drive0().accesses().empty());
    ASSERT_EQ(second.accesses().size(), 1u);
    EXPECT_EQ(second.accesses()[0], (RecordingDrive::Access{'V', 5, 1, 1}));
    EXPECT_EQ(command(ccb(kVerify, 6, 2, 3, 1), 0), 0x80);
    ASSERT_EQ(drive0().accesses().size(), 1u);
    EXPECT_EQ(drive0().accesses()[0], (RecordingDrive::Access{'V', 6, 2, 3}));
}

TEST_F(AdapterProtocolTest, AnAbsentDriveAnswersNotReady) {
    reset();
    for (std::uint8_t drive : {1, 2, 3}) {
        // Without this the command would be refused with 0xA0 for the missing configuration, and
        // the absent drive would never be what is tested.
        configure(drive);
        EXPECT_EQ(command(ccb(kInitialise, 0, 0, 0, 0, 0), drive), 0x01) << int{drive};
        const auto ssb = read_ssb_bytes(drive);
        EXPECT_EQ(ssb[0], 0x80) << "drive not ready, drive " << int{drive};
        EXPECT_EQ(command(ccb(kVerify, 0, 0, 1, 1), drive), 0x01) << int{drive};
    }
}

TEST_F(AdapterProtocolTest, BusyDrqAndInterruptComeAfterTheConfiguredNumberOfPolls) {
    sim::MachineConfig config = default_config();
    // The first three numbers are the polls for reset, DRQ and interrupt. They differ from one
    // another so that a mixed-up delay shows as a wrong count.
    config.timing = sim::AdapterTiming{6, 5, 7, 4, 3};
    build(config);
    pc::port_write_byte(0x322, 0xC0);
    pc::port_write_byte(0x322, 0x00);
    const std::uint64_t start = machine().status_polls();
    ASSERT_TRUE(wait_ready());
    // The poll that finds the adapter ready is included: a delay of 6 means five busy reads and a
    // sixth that is ready.
    EXPECT_EQ(machine().status_polls() - start, 6u);
    pc::port_write_byte(0x322, 0x40);

    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, 0x40);
    const std::uint64_t before_drq = machine().status_polls();
    ASSERT_TRUE(wait_drq());
    EXPECT_EQ(machine().status_polls() - before_drq, 5u);
    for (std::size_t i = 0; i < 14; i += 2) {
        pc::port_write_word(0x320, static_cast<std::uint16_t>(kDefaultCsb[i] | kDefaultCsb[i + 1] << 8));
    }
    // Taken after the last word, because the interrupt delay runs from the moment the block is
    // complete.
    const std::uint64_t before_interrupt = machine().status_polls();
    EXPECT_EQ(run_until_interrupt(), 0x00);
    EXPECT_EQ(machine().status_polls() - before_interrupt, 7u);
}

TEST_F(AdapterProtocolTest, WithNoDelayEverythingIsVisibleOnTheFirstPoll) {
    sim::MachineConfig config = default_config();
    config.timing = sim::AdapterTiming{0, 0, 0, 0, 0};
    build(config);
    pc::port_write_byte(0x322, 0xC0);
    pc::port_write_byte(0x322, 0x00);
    EXPECT_EQ(status(), 0x00);
    pc::port_write_byte(0x322, 0x40);
    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, 0x40);
    // Exactly 0x10: DRQ is up and busy is already gone, with no poll in between.
    EXPECT_EQ(status(), 0x10);
}

}  // namespace
}  // namespace quarnex::test
