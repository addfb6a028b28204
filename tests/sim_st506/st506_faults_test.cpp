// Injected faults, each through the ports as the program would meet it.
#include <gtest/gtest.h>

#include "port/port_backend.h"
#include "tests/support/sim_fixture.h"

namespace quarnex::test {
namespace {

using sim::AdapterState;
using sim::FaultKind;
using sim::FaultSpec;
using Trigger = sim::FaultTrigger;

// Nothing is prepared before a test body runs, since with_fault() builds a new machine and the
// count of commands starts with it. A test that then calls prepare() spends command 1 on the
// initialise, so the first command of its own is number 2.
class FaultsTest : public SimMachineTest {
protected:
    void with_fault(const char* spec) {
        const auto parsed = sim::parse_fault_spec(spec);
        ASSERT_TRUE(parsed) << parsed.error();
        sim::MachineConfig config = default_config();
        config.faults.push_back(*parsed);
        build(config);
    }
    // Limit for the polls that are meant to run out; with a short one they could pass just because
    // the adapter had not got there yet.
    static constexpr int kLongWait = 2000;
};

TEST_F(FaultsTest, NeverReadyFromStartKeepsTheResetBusy) {
    with_fault("never-ready");
    pc::port_write_byte(0x322, 0xC0);
    pc::port_write_byte(0x322, 0x00);
    // Status stays at 0x01, a bit inside the mask 0x15, so the masked value does not become 0 and
    // the poll runs out.
    EXPECT_FALSE(poll_until(0x15, 0x00, kLongWait));
    EXPECT_EQ(status(), 0x01);
    EXPECT_EQ(machine().adapter().state(), AdapterState::Hung);
}

TEST_F(FaultsTest, NeverReadyFromTheNthCommandOn) {
    with_fault("never-ready@2");
    prepare();  // the initialise command is command 1
    ASSERT_TRUE(wait_ready());
    // The block is sent without command(), which returns an interrupt status; here no interrupt
    // will come.
    send_block(0x80, ccb(kVerify, 0, 0, 1, 1));
    EXPECT_FALSE(poll_until(0x02, 0x02, kLongWait)) << "no interrupt";
    EXPECT_FALSE(wait_ready());
    // A reset does not bring it back.
    pc::port_write_byte(0x322, 0xC0);
    pc::port_write_byte(0x322, 0x00);
    EXPECT_FALSE(poll_until(0x15, 0x00, kLongWait));
    EXPECT_TRUE(drive0().accesses().empty());
}

TEST_F(FaultsTest, NoDrqWithoutTriggerLosesTheFirstBlockAndTheNextOneWorks) {
    with_fault("no-drq");
    reset();
    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, 0x40);
    EXPECT_FALSE(poll_until(0x10, 0x10, kLongWait));
    EXPECT_TRUE(wait_ready()) << "the request is dropped; the adapter is idle";
    // The lost request used the fault up, so the configuration block goes through now.
    configure();
    EXPECT_TRUE(machine().adapter().configuration(0).has_value());
}

TEST_F(FaultsTest, NoDrqAtAFormatCommandLosesItsDataPhase) {
    with_fault("no-drq@2");
    prepare();
    // prepare() took number 1, so this is command 2. It is accepted as usual; the request that
    // goes missing is the one of its data phase.
    ASSERT_EQ(command(ccb(kFormat, 0, 0, 0, 17)), 0x00);
    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, 0x10);
    EXPECT_FALSE(poll_until(0x10, 0x10, kLongWait));
    EXPECT_FALSE(drive0().track_formatted(0, 0));
    // The command is dropped; the next one runs normally.
    const auto table = id_table(0, 0, 17);
    EXPECT_EQ(format_by_pio(0, 0, table), 0x00);
    EXPECT_TRUE(drive0().track_formatted(0, 0));
}

TEST_F(FaultsTest, NoDrqOnADmaDataPhaseMeansNoTransferAndNoInterrupt) {
    with_fault("no-drq@0/1");
    prepare();
    ASSERT_EQ(command(ccb(kFormat, 0, 1, 0, 17)), 0x00);
    pc::port_write_byte(0x322, 0x65);
    // The table's 85 bytes make 43 words, and the DMA controller takes the number of transfers
    // less one: 42.
    program_dma(3, buffer_address(), 42);
    pc::port_write_byte(0x324, 0x10);
    EXPECT_FALSE(poll_until(0x02, 0x02, kLongWait));
    EXPECT_FALSE(drive0().track_formatted(0, 1));
    EXPECT_TRUE(wait_ready());
}

TEST_F(FaultsTest, NoInterruptForTheNthCommand) {
    with_fault("no-interrupt@3");
    prepare();
    const auto table = id_table(2, 0, 17);
    ASSERT_EQ(format_by_pio(2, 0, table), 0x00);  // command 2
    ASSERT_TRUE(wait_ready());
    send_block(0x80, ccb(kVerify, 2, 0, 1, 17));  // command 3
    EXPECT_FALSE(poll_until(0x02, 0x02, kLongWait));
    EXPECT_EQ(drive0().accesses().size(), 1u + 17u) << "the verify ran; only its interrupt is lost";
    EXPECT_EQ(command(ccb(kVerify, 2, 0, 1, 17)), 0x00);
}

// A format raises its first interrupt before the data, so losing it ends the command there: the
// adapter is Idle and not AwaitingData. A verify, by contrast, has done its work by the time its
// interrupt is lost.
TEST_F(FaultsTest, NoInterruptOnAFormatDropsTheCommandBeforeItsData) {
    with_fault("no-interrupt@2");
    prepare();
    ASSERT_TRUE(wait_ready());
    send_block(0x80, ccb(kFormat, 0, 0, 0, 17));
    EXPECT_FALSE(poll_until(0x02, 0x02, kLongWait));
    EXPECT_EQ(machine().adapter().state(), AdapterState::Idle);
}

TEST_F(FaultsTest, CardRemovedAtTheNthCommandEmptiesTheSlotAndFloatsThePorts) {
    with_fault("card-removed@2");
    prepare();
    ASSERT_TRUE(wait_ready());
    send_block(0x80, ccb(kVerify, 0, 0, 1, 1));
    EXPECT_EQ(status(), 0xFF);
    EXPECT_EQ(interrupt_status(), 0xFF);
    EXPECT_EQ(pc::port_read_word(0x320), 0xFFFF);
    pc::port_write_byte(0x322, 0xC0);  // taken by nobody
    EXPECT_EQ(status(), 0xFF);
    // Port 0x96 puts a slot into setup, where 0x100 and 0x101 give the card's ID; 0xFF in both
    // means an empty slot. Interrupts stay off until 0x00 ends the setup, so no handler can run
    // while a slot is in that state.
    pc::disable_interrupts();
    pc::port_write_byte(0x96, 0x0B);
    EXPECT_EQ(pc::port_read_byte(0x100), 0xFF);
    EXPECT_EQ(pc::port_read_byte(0x101), 0xFF);
    pc::port_write_byte(0x96, 0x00);
    pc::enable_interrupts();
    EXPECT_TRUE(drive0().accesses().empty());
    // Power-on puts the card back and the fault waits for its trigger again.
    machine().power_on();
    EXPECT_EQ(status(), 0x00);
    prepare();
    EXPECT_TRUE(wait_ready());
}

TEST_F(FaultsTest, StatusEndsTheChosenCommandWithThatInterruptStatus) {
    struct Row {
        const char* spec;
        std::uint8_t interrupt_status, ssb0, ssb1, ssb2;
    };
    const Row rows[] = {
        {"status=0x82@3", 0x82, 0x00, 0x40, 0x00},
        {"status=0x01@3", 0x01, 0x80, 0x00, 0x00},
        {"status=0xA0@3", 0xA0, 0x00, 0x00, 0x40},
        {"status=0x80@3", 0x80, 0x00, 0x01, 0x00},
        {"status=0x04@3", 0x04, 0x00, 0x00, 0x20},
    };
    for (const Row& row : rows) {
        // A new machine for each row starts the count again: initialise 1, format 2, verify 3, the
        // number the rows name. The sense bits follow from the injected status, 0x82 giving the
        // data ECC bit 0x40 and 0x04 the retry bit 0x20.
        with_fault(row.spec);
        prepare();
        ASSERT_EQ(format_by_pio(9, 2, id_table(9, 2, 17)), 0x00) << row.spec;
        EXPECT_EQ(command(ccb(kVerify, 9, 2, 4, 1)), row.interrupt_status) << row.spec;
        const auto ssb = read_ssb_bytes();
        EXPECT_EQ(ssb[0], row.ssb0) << row.spec;
        EXPECT_EQ(ssb[1], row.ssb1) << row.spec;
        EXPECT_EQ(ssb[2], row.ssb2) << row.spec;
        EXPECT_EQ(ssb[3], 9) << row.spec;
        EXPECT_EQ(ssb[4], 2) << row.spec;
        EXPECT_EQ(command(ccb(kVerify, 9, 2, 4, 1)), 0x00) << row.spec << ": once only";
    }
}

TEST_F(FaultsTest, StatusAtAPositionHitsTheFirstCommandThereAndOnAFormatItsFinalAnswer) {
    with_fault("status=0x80@5/1");
    prepare();
    // Cylinder 5 matches but head 0 does not, so the fault is still waiting for the next format.
    EXPECT_EQ(format_by_pio(5, 0, id_table(5, 0, 17)), 0x00);
    // The format is accepted as usual; the injected status is its final answer.
    EXPECT_EQ(command(ccb(kFormat, 5, 1, 0, 17)), 0x00);
    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, 0x10);
    send_pio_words(id_table(5, 1, 17));
    EXPECT_EQ(run_until_interrupt(), 0x80);
    EXPECT_EQ(format_by_pio(5, 1, id_table(5, 1, 17)), 0x00);
}

TEST_F(FaultsTest, StatusWithoutTriggerHitsTheFirstCommand) {
    with_fault("status=0xC0");
    // reset() and configure() are called one by one because prepare() would send an initialise of
    // its own and use the fault up before the first command checked here.
    reset();
    configure();  // a configuration block is not a command
    EXPECT_EQ(command(ccb(kInitialise, 0, 0, 0, 0, 0)), 0xC0);
    EXPECT_EQ(command(ccb(kInitialise, 0, 0, 0, 0, 0)), 0x00);
}

}  // namespace
}  // namespace quarnex::test
