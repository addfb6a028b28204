// Every protocol slip the machine knows, provoked once: each must be recorded
// with a plain description, and the machine must go on as the hardware would.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "port/port_backend.h"
#include "tests/support/sim_fixture.h"

namespace quarnex::test {
namespace {

// Runs tables of deliberate slips, each on a machine of its own, and holds the helpers that the
// DMA entries share. An entry must cause its expected violations and no others, so the steps
// around the slip have to keep the other rules, such as turning interrupts off around POS
// accesses.
class ViolationsTest : public SimMachineTest {
protected:
    // The text in what appears only in failure messages, while recorded is matched against the
    // violations' descriptions, so rewording a description in the simulator means changing the
    // phrase here.
    struct Slip {
        const char* what;
        std::function<void()> act;
        const char* recorded;  // a phrase of the violation's description
        // Both the number of violations that mention the phrase and the machine's total. It is
        // above one where a slip breaks the same rule several times, such as 4 for a function byte
        // and three address bytes.
        std::size_t count = 1;
    };

    void run(const std::vector<Slip>& slips) {
        expect_violations();
        for (const Slip& slip : slips) {
            // A new machine for each entry keeps one slip's records out of the next one's count.
            // It also means that nothing is prepared: each act must bring the adapter to the state
            // it needs.
            build(default_config());
            slip.act();
            // This count proves that the right slip was recorded, and the total below proves that
            // nothing else was. Both are EXPECTs, so a failing entry does not stop the rest of the
            // table.
            EXPECT_EQ(violations_mentioning(slip.recorded), slip.count)
                << slip.what << "\nrecorded:\n" << machine().violation_report();
            EXPECT_EQ(machine().violations().size(), slip.count)
                << slip.what << "\nrecorded:\n" << machine().violation_report();
        }
    }

    void send_words(std::span<const std::uint8_t> bytes) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            pc::port_write_word(0x320, static_cast<std::uint16_t>(bytes[i] | bytes[i + 1] << 8));
        }
    }

    // A format command accepted and armed for its DMA data phase.
    void format_armed_for_dma() {
        // First half of a DMA case: the caller sets up the channel after this and then calls
        // request_data_and_expect_failure().
        prepare();
        ASSERT_EQ(command(ccb(kFormat, 0, 0, 0, 17)), 0x00);
        // The table for 17 sectors is 43 words long, so a properly programmed channel would carry
        // a count of 42.
        const auto table = id_table(0, 0, 17);
        std::copy(table.begin(), table.end(), buffer());
        // The DMA cases write 0x65 here where the programmed transfers write 0x64; the data
        // request that follows, 0x10, is the same for both.
        pc::port_write_byte(0x322, 0x65);
    }
    // Ends the data phase: the adapter refuses the channel and fails the command.
    void request_data_and_expect_failure() {
        // The channel must be set up, rightly or wrongly, before this request, because the request
        // opens the data phase.
        pc::port_write_byte(0x324, 0x10);
        EXPECT_EQ(run_until_interrupt(), 0x80);
        EXPECT_EQ(read_ssb_bytes()[2], 0x40);
        // The ID table is waiting in the buffer, so a track that is still unformatted shows that
        // it was not used.
        EXPECT_FALSE(drive0().track_formatted(0, 0));
    }
};

TEST_F(ViolationsTest, AdapterProtocolSlips) {
    run({
        {"a data word with no DRQ",
         [&] {
             // prepare() leaves the adapter idle with the initialise command done and no violation
             // recorded; the exact totals in run() depend on that.
             prepare();
             pc::port_write_word(0x320, 0x1234);
         },
         "data word written with no DRQ"},
        {"a data word read with no DRQ",
         [&] {
             prepare();
             EXPECT_EQ(pc::port_read_word(0x320), 0xFFFF);
         },
         "data word read with no DRQ"},
        {"a CCB one word short, then the program polls",
         [&] {
             prepare();
             pc::port_write_byte(0x322, 0x64);
             pc::port_write_byte(0x324, 0x80);
             // Without this wait the words could arrive before DRQ and be recorded as stray data
             // instead of as a short block.
             ASSERT_TRUE(wait_drq());
             pc::port_write_word(0x320, 0x0027);
             pc::port_write_word(0x320, 0x0100);
             // Polling while a word is still owed ends the block, and the adapter becomes ready
             // again. The single command counted below is the one prepare() sent.
             EXPECT_TRUE(wait_ready()) << "the adapter drops the part block";
             EXPECT_EQ(machine().commands(), 1u) << "only the initialise command arrived";
         },
         "CCB of 3 words cut short after 2"},
        {"an SSB read only in part",
         [&] {
             prepare();
             pc::port_write_byte(0x322, 0x64);
             pc::port_write_byte(0x324, 0x20);
             ASSERT_TRUE(wait_drq());
             // One of seven words is taken, then a new attention ends the exchange. That attention
             // is not a second slip, since the total stays at one.
             pc::port_read_word(0x320);
             pc::port_write_byte(0x322, 0x64);
         },
         "SSB of 7 words cut short after 1"},
        {"a CSB one word too long",
         [&] {
             // Starts from reset() because this block belongs right after one; once prepare() has
             // run, attention 0x40 is itself a slip, as a later entry shows.
             reset();
             send_block(0x40, kDefaultCsb);
             // The block is complete, so DRQ has gone and the extra word counts as a stray one. It
             // does no harm to the initialisation, which still ends with 0x00.
             pc::port_write_word(0x320, 0x0000);
             EXPECT_EQ(run_until_interrupt(), 0x00);
         },
         "data word written with no DRQ"},
        {"an ID table cut short",
         [&] {
             prepare();
             ASSERT_EQ(command(ccb(kFormat, 0, 0, 0, 17)), 0x00);
             pc::port_write_byte(0x322, 0x64);
             pc::port_write_byte(0x324, 0x10);
             const auto table = id_table(0, 0, 17);
             send_pio_words(std::span(table).first(84));  // 42 of 43 words
             // The status read comes after the table has stopped short, like the polls after the
             // short CCB. Even one missing word must leave the track unformatted.
             status();
             EXPECT_FALSE(drive0().track_formatted(0, 0));
         },
         "ID table of 43 words cut short after 42"},
        {"a request while the interrupt is pending unread",
         [&] {
             reset();
             send_block(0x40, kDefaultCsb);
             // Waits for bit 1 to be set; the next wait is for bits 0, 2 and 4 (0x15) to clear.
             // The second is needed because a request made earlier would be recorded as one made
             // while busy.
             ASSERT_TRUE(poll_until(0x02, 0x02));
             // Ready again, but the interrupt still unread: polls leave it pending.
             ASSERT_TRUE(poll_until(0x15, 0x00));
             pc::port_write_byte(0x322, 0x64);
             pc::port_write_byte(0x324, 0x20);
         },
         "request written while an interrupt is pending unread"},
        {"an attention while busy",
         [&] {
             prepare();
             pc::port_write_byte(0x322, 0x64);
             pc::port_write_byte(0x324, 0x80);
             pc::port_write_byte(0x322, 0x64);  // still busy before DRQ
         },
         "attention 0x64 while the adapter is busy"},
        {"a request while busy",
         [&] {
             // There is no prepare() here: these two writes leave the adapter busy by themselves,
             // so the request that follows at once is the only slip.
             pc::port_write_byte(0x322, 0xC0);
             pc::port_write_byte(0x322, 0x00);
             pc::port_write_byte(0x324, 0x80);
         },
         "request 0x80 while the adapter is busy"},
        {"the next exchange started before the adapter is ready again",
         [&] {
             prepare();
             // A command that fails is not a violation, so the total counts just the early
             // attention.
             EXPECT_EQ(command(ccb(kVerify, 0, 0, 1, 1)), 0x80);  // unformatted: fails
             // No wait for ready: the adapter is still busy after its interrupt.
             pc::port_write_byte(0x322, 0x64);
         },
         "attention 0x64 while the adapter is busy"},
        {"a request with no attention first",
         [&] {
             prepare();
             pc::port_write_byte(0x324, 0x80);
         },
         "request 0x80 not expected in this state"},
        {"an unknown attention code",
         [&] {
             prepare();
             pc::port_write_byte(0x322, 0x66);
         },
         "unknown attention code 0x66"},
        {"attention 0x40 without a reset",
         [&] {
             prepare();
             pc::port_write_byte(0x322, 0x40);
         },
         "attention 0x40 not expected in this state"},
        {"a command unknown to the adapter",
         [&] {
             prepare();
             // An unknown command ends with 0xC0, not with the 0x80 of a known command that fails,
             // and is recorded as well.
             EXPECT_EQ(command(ccb(0x35, 0, 0, 1, 1)), 0xC0);
         },
         "command 0x35 unknown to the adapter"},
        {"a request byte with two block bits",
         [&] {
             prepare();
             pc::port_write_byte(0x322, 0x64);
             // 0xC0 is 0x80 and 0x40 together, and a request may name only one block.
             pc::port_write_byte(0x324, 0xC0);
         },
         "more than one block bit"},
        {"a request byte with no block bit",
         [&] {
             prepare();
             pc::port_write_byte(0x322, 0x64);
             // 0x04 is the drive bit, as in the 0x14 used below; none of the block bits 0x80,
             // 0x40, 0x20 and 0x10 is set.
             pc::port_write_byte(0x324, 0x04);
         },
         "no block bit"},
        {"a data request for the other drive",
         [&] {
             prepare();
             ASSERT_EQ(command(ccb(kFormat, 0, 0, 0, 17)), 0x00);
             pc::port_write_byte(0x322, 0x64);
             // 0x14 is the data request 0x10 with the bit for drive 1 added. The slip is recorded,
             // yet the adapter takes the table and the format ends with 0x00.
             pc::port_write_byte(0x324, 0x14);
             send_pio_words(id_table(0, 0, 17));
             EXPECT_EQ(run_until_interrupt(), 0x00);
         },
         "data request for drive 1 after a command for drive 0"},
        {"a data request outside a data phase",
         [&] {
             prepare();
             // These two writes would be right after an accepted format command; here no command
             // has opened a data phase.
             pc::port_write_byte(0x322, 0x64);
             pc::port_write_byte(0x324, 0x10);
         },
         "request 0x10 not expected in this state"},
        {"the status register polled with interrupts disabled",
         [&] {
             prepare();
             pc::disable_interrupts();
             for (int i = 0; i < 50; ++i) status();  // one stretch: recorded once
             pc::enable_interrupts();
         },
         "status register polled with interrupts left disabled"},
    });
}

// A proper transfer uses channel 3, the buffer's address, a count of 42 and the default mode. The
// first six entries each change or leave out one part of that and expect the command to fail. The
// last four write only to the DMA controller and start no command.
TEST_F(ViolationsTest, DmaSlipsFailTheCommandAndReadNothing) {
    run({
        {"another channel unmasked while the adapter's is masked",
         [&] {
             format_armed_for_dma();
             // The address and count are right, so the channel is the only thing wrong.
             program_dma(5, buffer_address(), 42);
             request_data_and_expect_failure();
         },
         "DMA channel 5 unmasked, but the adapter's channel is 3"},
        {"the adapter's channel never unmasked",
         [&] {
             format_armed_for_dma();
             request_data_and_expect_failure();
         },
         "the adapter's DMA channel 3 is still masked"},
        {"a count that does not match the command",
         [&] {
             format_armed_for_dma();
             program_dma(3, buffer_address(), 84);  // bytes minus one instead of words minus one
             request_data_and_expect_failure();
         },
         "DMA transfer count 84 does not match the command's 43 words minus one"},
        {"a mode other than 16-bit memory to device",
         [&] {
             format_armed_for_dma();
             program_dma(3, buffer_address(), 42, 0x48);
             request_data_and_expect_failure();
         },
         "DMA channel mode 0x48"},
        {"an address outside the program's buffers",
         [&] {
             format_armed_for_dma();
             // The 43 words are 86 bytes. Starting 40 bytes before offset 16384, they run 46 bytes
             // past it.
             program_dma(3, buffer_address() + 16384 - 40, 42);
             request_data_and_expect_failure();
         },
         "reaches outside the program's buffers"},
        {"unmasked without an address",
         [&] {
             format_armed_for_dma();
             // Programs channel 3 by hand, since program_dma() would also set the address. The low
             // digit of each byte written to 0x18 is the channel, and the bytes for that function
             // follow at 0x1A: the mode, then the count 42 with its low byte first. 0xA3 unmasks
             // the channel without the address function 0x23 ever being used.
             pc::port_write_byte(0x18, 0x73);
             pc::port_write_byte(0x1A, 0x44);
             pc::disable_interrupts();
             pc::port_write_byte(0x18, 0x43);
             pc::port_write_byte(0x1A, 42);
             pc::port_write_byte(0x1A, 0);
             pc::enable_interrupts();
             pc::port_write_byte(0x18, 0xA3);
             request_data_and_expect_failure();
         },
         "unmasked without its memory address"},
        {"address programmed with interrupts enabled",
         [&] {
             // The function byte and the three address bytes are recorded one by one, which makes
             // four.
             pc::port_write_byte(0x18, 0x23);
             pc::port_write_byte(0x1A, 0x00);
             pc::port_write_byte(0x1A, 0x00);
             pc::port_write_byte(0x1A, 0x01);
         },
         "DMA address or count programmed with interrupts enabled", 4},
        {"an unsupported DMA function",
         [&] { pc::port_write_byte(0x18, 0x93); },
         "unsupported DMA extended function"},
        {"an execute byte with no function",
         [&] { pc::port_write_byte(0x1A, 0x44); },
         "DMA execute byte with no function waiting"},
        {"an address left with two of its three bytes",
         [&] {
             pc::disable_interrupts();
             pc::port_write_byte(0x18, 0x23);
             pc::port_write_byte(0x1A, 0x00);
             pc::port_write_byte(0x1A, 0x00);
             // The count function arrives while the address still lacks its third byte. Interrupts
             // are off throughout, so the replacement is the only slip, and the two bytes already
             // written do not count as an address.
             pc::port_write_byte(0x18, 0x43);
             pc::enable_interrupts();
             EXPECT_FALSE(machine().dma().channel(3).address_set);
         },
         "DMA function replaced before all its bytes"},
    });
}

TEST_F(ViolationsTest, SystemPortSlips) {
    run({
        {"a POS slot left selected when interrupts come back on",
         [&] {
             pc::disable_interrupts();
             // 0x0B is 0x08 with slot number 3 in the low bits. The value read next shows that a
             // card answers in that slot.
             pc::port_write_byte(0x96, 0x0B);
             EXPECT_EQ(pc::port_read_byte(0x100), 0xFD);
             pc::enable_interrupts();
             // Interrupts go off again before the slot is released, because a POS access with them
             // on would add another violation.
             pc::disable_interrupts();
             pc::port_write_byte(0x96, 0x00);
             pc::enable_interrupts();
         },
         "interrupts enabled with POS slot 3 still selected for setup"},
        {"POS byte read with no slot selected",
         [&] {
             pc::disable_interrupts();
             EXPECT_EQ(pc::port_read_byte(0x100), 0xFF);
             pc::enable_interrupts();
         },
         "POS byte read with no slot selected"},
        {"POS byte written with no slot selected",
         [&] {
             pc::disable_interrupts();
             pc::port_write_byte(0x102, 0x01);
             pc::enable_interrupts();
         },
         "POS byte written with no slot selected"},
        {"POS select with interrupts enabled",
         [&] {
             // The select, the read and the release are each recorded, which makes three.
             pc::port_write_byte(0x96, 0x0B);
             pc::port_read_byte(0x100);
             pc::port_write_byte(0x96, 0x00);
         },
         "POS access with interrupts enabled", 3},
        {"POS byte 2 written with its enable bit cleared",
         [&] {
             pc::disable_interrupts();
             pc::port_write_byte(0x96, 0x0B);
             // The slot is selected and interrupts are off, so the value written is the only slip.
             pc::port_write_byte(0x102, 0x00);
             pc::port_write_byte(0x96, 0x00);
             pc::enable_interrupts();
         },
         "POS byte 2 write changes bits other than bit 3"},
        {"port A written with other bits changed",
         [&] {
             pc::disable_interrupts();
             pc::port_write_byte(0x92, 0x80);  // drops bit 1, which read 1
             pc::enable_interrupts();
             EXPECT_EQ(machine().port_a().value(), 0x80) << "the write still lands";
         },
         "port A write changes bits other than the activity light"},
        {"port A read-modify-write with interrupts enabled",
         [&] { pc::port_write_byte(0x92, static_cast<std::uint8_t>(pc::port_read_byte(0x92) | 0x80)); },
         "port A read-modify-write with interrupts enabled", 2},
        {"a byte access to the word data port",
         [&] {
             prepare();
             EXPECT_EQ(pc::port_read_byte(0x320), 0xFF);
         },
         "byte read of a word port"},
        {"a word access to a byte port",
         [&] {
             prepare();
             // As a byte, 0x64 would be an attention and would take the adapter out of Idle.
             pc::port_write_word(0x322, 0x0064);
             EXPECT_EQ(machine().adapter().state(), sim::AdapterState::Idle) << "the access is not taken";
         },
         "word write to a byte port"},
        {"an access to an unclaimed port",
         [&] { EXPECT_EQ(pc::port_read_byte(0x3F6), 0xFF); },
         "byte read of a port nothing answers"},
        {"a physical address of memory not from the DOS heap",
         [&] {
             // An array on the stack stands for any memory outside the DOS heap; the result for it
             // is 0.
             std::uint8_t local[16]{};
             EXPECT_EQ(pc::physical_address(local), 0u);
         },
         "not a DOS heap block"},
    });
}

TEST_F(ViolationsTest, NoAdapterLeavesItsPortsUnclaimed) {
    expect_violations();
    sim::MachineConfig config = default_config();
    config.adapter_present = false;
    build(config);
    pc::disable_interrupts();
    // Selects slots 0 to 7 in turn with 0x08 to 0x0F. Each one is released before the next, and
    // interrupts stay off for the whole loop.
    for (std::uint8_t slot = 0; slot < 8; ++slot) {
        pc::port_write_byte(0x96, static_cast<std::uint8_t>(0x08 | slot));
        EXPECT_EQ(pc::port_read_byte(0x100), 0xFF) << int{slot};
        EXPECT_EQ(pc::port_read_byte(0x101), 0xFF) << int{slot};
        pc::port_write_byte(0x96, 0x00);
    }
    pc::enable_interrupts();
    // Reading an empty slot that was properly selected is no violation, even though it gives 0xFF.
    // This must be checked before the next read, which does record one.
    EXPECT_TRUE(machine().violations().empty()) << machine().violation_report();
    EXPECT_EQ(pc::port_read_byte(0x322), 0xFF);
    EXPECT_EQ(violations_mentioning("port nothing answers"), 1u);
}

}  // namespace
}  // namespace quarnex::test
