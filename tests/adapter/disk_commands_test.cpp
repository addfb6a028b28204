/*
 * Runs the format, verify, write, bad-sector and sense-read commands against simulated ports and
 * checks what the adapter is sent, in which order, and what is returned. A command goes through
 * ready, DRQ, its six-byte block and an interrupt whose outcome decides whether data follows;
 * format and write then have a second phase that ends in another interrupt. Tests queue one status
 * per poll and one outcome per read of the interrupt status, so the queues mirror that path, and a
 * queue that runs dry leaves the adapter busy. The last group covers state that outlives a
 * command: after a wait has timed out, the next command first initialises the disk again.
 */
#include "adapter/disk_commands.h"

#include <algorithm>
#include <vector>
#include <ostream>

#include "adapter/control_blocks.h"
#include "adapter/waits.h"
#include "tests/adapter/adapter_fixture.h"
#include "tests/support/case_names.h"

namespace quarnex::test {
namespace {

// Starts from a drive position whose fields are easy to tell apart in the command block, with a
// matching card in slot 2. The helpers cut the port record into command block, light writes and
// data words.
class DiskCommandTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        // Byte 2 is 0x0D, which is usable and has bit 3 set, so a format that clears the bit
        // leaves a visible 0x05. Format searches for the card again by itself, which is why one
        // has to be present.
        ports.insert_card(2, {0xFD, 0xDF, 0x0D, 0x03, 0, 0, 0, 0});
        state.adapter_settings.dma_arbitration_level = 3;
        DriveParameters& d = state.drive_parameters;
        d.current_cylinder = 0x2A5;
        d.current_head = 3;
        d.current_sector = 1;
        d.sector_count = 17;
        // Starting at 1 keeps the first bytes different from zeroed memory; the value wraps to 0
        // at index 255.
        for (std::size_t i = 0; i < kHeapBlockBytes; ++i) state.format_buffer[i] = static_cast<std::uint8_t>(i + 1);
    }
    // The command block is the first three words sent.
    std::vector<std::uint8_t> sent_ccb() const {
        auto bytes = ports.word_write_bytes(kDataPort);
        // Taking the minimum keeps a short record short. A plain resize to 6 would pad it with
        // zeros that look like sent bytes.
        bytes.resize(std::min<std::size_t>(bytes.size(), 6));
        return bytes;
    }
    std::vector<std::uint8_t> light_writes() const { return ports.byte_writes(kPortA); }
    // Index in the record of the first read of the interrupt status.
    std::size_t first_outcome_read() const {
        const auto& ev = ports.events();
        for (std::size_t i = 0; i < ev.size(); ++i) {
            if (ev[i].access == Access::ReadByte && ev[i].port == kInterruptStatusPort) return i;
        }
        // With no outcome read, the result is one past the last event, for which data_words_after
        // counts 0.
        return ev.size();
    }
    std::size_t data_words_after(std::size_t index) const {
        const auto& ev = ports.events();
        return static_cast<std::size_t>(std::count_if(ev.begin() + static_cast<long>(index), ev.end(),
                                                      [](const PortEvent& e) {
                                                          return e.access == Access::WriteWord && e.port == kDataPort;
                                                      }));
    }
};

struct CcbCase {
    const char* name;
    // The commands take no arguments; everything they send comes from the shared state set up by
    // the fixture.
    CompletionCode (*command)();
    std::vector<std::uint8_t> ccb;
};

class CommandBlock : public DiskCommandTest, public ::testing::WithParamInterface<CcbCase> {};

// Byte 1 holds the head in its high half and the top of the cylinder in its low half: head 3 and
// cylinder 0x2A5 give 0x32, then 0xA5. Byte 3 is the sector and byte 5 the count, 17 or 0x11.
// Format sends sector 0 although the current sector is 1.
TEST_P(CommandBlock, CarriesTheCommandAndTheCurrentPosition) {
    ports.queue(kStatusPort, {kReady, kDrq});  // then busy: the command times out, the block is out
    keys("{Poll=2}{Esc}x");
    GetParam().command();
    EXPECT_EQ(sent_ccb(), GetParam().ccb);
}

// Without a printer, GoogleTest would show the case as raw bytes, here mostly pointers.
void PrintTo(const CcbCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Commands, CommandBlock,
    ::testing::Values(CcbCase{"format", format_track, {0xF5, 0x32, 0xA5, 0x00, 0x02, 0x11}},
                      CcbCase{"verify", verify_sectors, {0x27, 0x32, 0xA5, 0x01, 0x02, 0x11}},
                      CcbCase{"write", write_sectors, {0x95, 0x32, 0xA5, 0x01, 0x02, 0x11}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// Option 1 ends up in the low half of the command byte, turning write's 0x95 into 0x98. Cylinder
// 0x0FFF and head 15 are the largest values that fit their fields and fill bytes 1 and 2
// completely.
TEST_F(DiskCommandTest, CommandBlockUsesTheOptionFields) {
    DriveParameters& d = state.drive_parameters;
    d.ccb_option_1 = 0x08;
    d.ccb_option_2 = 0x00;
    d.ccb_option_3 = 0x00;
    d.ccb_option_4 = 0x00;
    d.current_cylinder = 0x0FFF;
    d.current_head = 15;
    d.current_sector = 9;
    d.sector_count = 2;
    ports.queue(kStatusPort, {kReady, kDrq, kInterrupt});
    // An outcome of 0x84 ends the write before its data phase, so only the block needs to be
    // provided for.
    ports.queue(kInterruptStatusPort, {0x84});
    EXPECT_EQ(write_sectors(), completion::TerminationError);
    EXPECT_EQ(sent_ccb(), (std::vector<std::uint8_t>{0x98, 0xFF, 0xFF, 0x09, 0x02, 0x02}));
}

// --- format_track --------------------------------------------------------------

class FormatTrack : public DiskCommandTest, public ::testing::WithParamInterface<TransferMode> {};

TEST_P(FormatTrack, SendsTheIdTableOnlyAfterTheCommandWasAccepted) {
    state.adapter_settings.data_mode = GetParam();
    const bool pio = GetParam() == TransferMode::PioWord;
    // The first three statuses serve the command and the rest the table. Programmed I/O waits for
    // DRQ before sending the table; the DMA path polls only for the closing interrupt.
    if (pio) {
        ports.queue(kStatusPort, {kReady, kDrq, kInterrupt, kDrq, kInterrupt});
    } else {
        ports.queue(kStatusPort, {kReady, kDrq, kInterrupt, kInterrupt});
    }
    // The first outcome accepts the command and the second is the final result; both 0x00 and 0x04
    // count as success.
    ports.queue(kInterruptStatusPort, {0x00, 0x04});
    ASSERT_EQ(format_track(), completion::Success);

    EXPECT_EQ(sent_ccb(), (std::vector<std::uint8_t>{0xF5, 0x32, 0xA5, 0x00, 0x02, 0x11}));
    const std::size_t answer = first_outcome_read();
    // The 85 table bytes travel as 43 words, and the last word carries one byte from beyond the
    // table. The comparison below therefore skips the 6 block bytes and stops after 85.
    EXPECT_EQ(data_words_after(answer), pio ? 43u : 0u);
    if (pio) {
        auto bytes = ports.word_write_bytes(kDataPort);
        const std::vector<std::uint8_t> table(bytes.begin() + 6, bytes.begin() + 6 + 85);
        EXPECT_EQ(table, std::vector<std::uint8_t>(state.format_buffer, state.format_buffer + 85));
    } else {
        // Mode, then the address low byte first, then the count: 43 words minus one is 42, or
        // 0x002A, sent as 0x2A, 0x00.
        EXPECT_EQ(ports.byte_writes(kDmaExecutePort), (std::vector<std::uint8_t>{0x44, 0x50, 0x23, 0x01, 0x2A, 0x00}));
    }
    EXPECT_EQ(light_writes(), (std::vector<std::uint8_t>{0x80, 0x00}));
    EXPECT_EQ(ports.reads_of(kInterruptStatusPort), 2u);
    EXPECT_EQ(ports.card(2)->at(2), 0x05) << "POS bit 3 cleared before the command";
}

// The three words are the command block alone. The light is untouched because it goes on only
// after the command has been accepted.
TEST_P(FormatTrack, ARefusedCommandSendsNoTable) {
    state.adapter_settings.data_mode = GetParam();
    ports.queue(kStatusPort, {kReady, kDrq, kInterrupt});
    ports.queue(kInterruptStatusPort, {0xA0});
    EXPECT_EQ(format_track(), completion::CommandRejected);
    EXPECT_EQ(ports.word_writes(kDataPort).size(), 3u);
    EXPECT_TRUE(ports.byte_writes(kDmaFunctionPort).empty());
    EXPECT_TRUE(light_writes().empty());
}

INSTANTIATE_TEST_SUITE_P(Modes, FormatTrack, ::testing::Values(TransferMode::PioWord, TransferMode::DmaWord),
                         [](const auto& test_case) {
                             return std::string(test_case.param == TransferMode::PioWord ? "Pio" : "Dma");
                         });

TEST_F(DiskCommandTest, FormatClearsPosBit3OfTheSlotItFindsBeforeSendingTheCommand) {
    ports.queue(kStatusPort, {kReady, kDrq, kInterrupt});
    // A refused command is enough here, since only what happens before the block matters.
    ports.queue(kInterruptStatusPort, {0x84});
    format_track();
    const auto& ev = ports.events();
    const auto pos_write = std::find_if(ev.begin(), ev.end(), [](const PortEvent& e) {
        return e.access == Access::WriteByte && e.port == 0x102;
    });
    const auto first_word = std::find_if(ev.begin(), ev.end(), [](const PortEvent& e) {
        return e.access == Access::WriteWord;
    });
    ASSERT_NE(pos_write, ev.end());
    EXPECT_LT(pos_write, first_word);
    // The search writes a select and a deselect for slots 0, 1 and 2, which are entries 0 to 5.
    // Entry 6 is therefore the separate selection made to clear the bit.
    EXPECT_EQ(ports.byte_writes(kPosSetupPort).at(6), 0x0A) << "slot 2 selected again for the bit";
}

// The adapter gone since start-up: after "POS ID Not found" the command ends
// as Aborted and nothing goes to the adapter, so a whole-disk format stops.
TEST_F(DiskCommandTest, FormatWithTheAdapterGoneSendsNothingAndAborts) {
    ports.remove_card(2);
    // One key is enough: format shows only the search message, not the second one that the
    // start-up check adds.
    keys("x");
    EXPECT_EQ(format_track(), completion::Aborted);
    for (const auto& [port, value] : ports.writes()) {
        EXPECT_TRUE(port == kPosSetupPort) << "write to port " << std::hex << port;
    }
    EXPECT_EQ(ports.status_reads(), 0u);
}

TEST_F(DiskCommandTest, FormatWithTheAdapterGoneShowsTheSearchMessage) {
    ports.remove_card(2);
    EXPECT_EQ(run_to_exit([] { format_track(); }), platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(message_line(), "POS ID Not found");
}

// A DMA channel above 7 cannot be programmed. Refused once the adapter had
// accepted the command, the adapter would be left waiting for the data, and
// an operation that goes on (marking does, entry after entry) would send its
// next command into the middle of this one.
struct UnprogrammableChannelCase {
    const char* name;
    // Verify is not among the cases because it has no data phase and so never needs a channel.
    CompletionCode (*command)();
};

void PrintTo(const UnprogrammableChannelCase& c, std::ostream* out) { *out << c.name; }

class UnprogrammableChannel : public DiskCommandTest,
                              public ::testing::WithParamInterface<UnprogrammableChannelCase> {};

TEST_P(UnprogrammableChannel, IsRefusedBeforeTheAdapterHearsOfTheCommand) {
    state.adapter_settings.data_mode = TransferMode::DmaWord;
    state.adapter_settings.dma_arbitration_level = 9;
    // No key: the run stops at the message, before anything else happens.
    EXPECT_EQ(run_to_exit([] { GetParam().command(); }), platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(message_line(), "DMA channel above 7: choose PIO");
    EXPECT_EQ(ports.status_reads(), 0u);
    // A write to 0x102 would fail this loop too, so format has to refuse before it clears POS bit
    // 3, not merely before it sends the block.
    for (const auto& [port, value] : ports.writes()) {
        EXPECT_TRUE(port == kPosSetupPort) << "write to port " << std::hex << port;
    }
}

TEST_P(UnprogrammableChannel, AbortsOnceTheMessageIsAcknowledged) {
    state.adapter_settings.data_mode = TransferMode::DmaWord;
    // 8 is the lowest level that cannot be a channel, so this also pins the boundary.
    state.adapter_settings.dma_arbitration_level = 8;
    keys("x");
    EXPECT_EQ(GetParam().command(), completion::Aborted);
    EXPECT_EQ(ports.status_reads(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Commands, UnprogrammableChannel,
                         ::testing::Values(UnprogrammableChannelCase{"format", format_track},
                                           UnprogrammableChannelCase{"write", write_sectors}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(DiskCommandTest, UnprogrammableChannelDoesNotStopProgrammedIo) {
    state.adapter_settings.data_mode = TransferMode::PioWord;
    // The same level that stops DMA must not matter here, because programmed I/O uses no channel.
    state.adapter_settings.dma_arbitration_level = 9;
    ports.queue(kStatusPort, {kReady, kDrq, kInterrupt, kDrq, kInterrupt});
    ports.queue(kInterruptStatusPort, {0x00, 0x04});
    EXPECT_EQ(format_track(), completion::Success);
}

TEST_F(DiskCommandTest, FormatLeavesTheLightOnWhenTheTableFails) {
    state.adapter_settings.data_mode = TransferMode::PioWord;
    // The command itself succeeds. In the table's DRQ wait the first read shows no DRQ and the
    // next shows the interrupt, so the outcome 0x82 is read and no table word goes out.
    ports.queue(kStatusPort, {kReady, kDrq, kInterrupt, 0x00, kInterrupt});
    ports.queue(kInterruptStatusPort, {0x00, 0x82});
    EXPECT_EQ(format_track(), completion::ErrorRecovery);
    // A single 0x80 means on without off: the failure returns before the step that switches the
    // light off.
    EXPECT_EQ(light_writes(), std::vector<std::uint8_t>{0x80});
}

// --- verify and write -----------------------------------------------------------

// A failure while the light is on returns at once: the light stays on until
// a later command switches it off.
struct LightLeftOnCase {
    const char* name;
    CompletionCode (*command)();
    TransferMode mode;
    std::vector<std::uint16_t> status;
    std::vector<std::uint16_t> interrupt_status;
    // Esc cases need an "x" for the abort message; the error recovery case shows none and leaves
    // the script empty.
    const char* keys;
    CompletionCode expected;
};

std::ostream& operator<<(std::ostream& os, const LightLeftOnCase& c) { return os << c.name; }

class LightLeftOn : public DiskCommandTest, public ::testing::WithParamInterface<LightLeftOnCase> {};

TEST_P(LightLeftOn, WhenTheStepAfterSwitchingItOnFails) {
    const LightLeftOnCase c = GetParam();
    state.adapter_settings.data_mode = c.mode;
    // The queue outlives this loop and is consumed in the same order. Once it is empty the status
    // reads busy, which is what keeps the aborted waits waiting.
    for (std::uint16_t s : c.status) ports.queue(kStatusPort, {s});
    for (std::uint16_t v : c.interrupt_status) ports.queue(kInterruptStatusPort, {v});
    keys(c.keys);
    EXPECT_EQ(c.command(), c.expected);
    EXPECT_EQ(light_writes(), std::vector<std::uint8_t>{0x80});
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LightLeftOn,
    ::testing::Values(
        // the verify's interrupt never comes: Esc
        LightLeftOnCase{"verify_interrupt_wait", verify_sectors, TransferMode::DmaWord, {kReady, kDrq}, {}, "{Poll=3}{Esc}x",
                        completion::Aborted},
        // the first sector's DRQ wait sees the interrupt with error recovery
        LightLeftOnCase{"write_pio_sector", write_sectors, TransferMode::PioWord,
                        {kReady, kDrq, kInterrupt, 0x00, kInterrupt}, {0x00, 0x82}, "", completion::ErrorRecovery},
        // the DMA transfer never ends: Esc in its interrupt wait
        LightLeftOnCase{"write_dma_transfer", write_sectors, TransferMode::DmaWord, {kReady, kDrq, kInterrupt}, {0x00},
                        "{Poll=3}{Esc}x", completion::Aborted}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(DiskCommandTest, VerifyRunsWithTheLightOnAndReturnsTheOutcome) {
    ports.queue(kStatusPort, {kReady, kDrq, kBusy, kInterrupt});
    ports.queue(kInterruptStatusPort, {0x84});
    // Here the interrupt does arrive, so the light goes off before the bad outcome is returned.
    // Only a wait that fails leaves it on.
    EXPECT_EQ(verify_sectors(), completion::TerminationError);
    EXPECT_EQ(light_writes(), (std::vector<std::uint8_t>{0x80, 0x00}));
    EXPECT_EQ(ports.word_writes(kDataPort).size(), 3u);
}

TEST_F(DiskCommandTest, VerifyNotReadySendsNothing) {
    keys("{Poll=3}{Esc}x");
    EXPECT_EQ(verify_sectors(), completion::Aborted);
    // The ready wait comes before any write, so an adapter that is not ready sees neither
    // attention nor request.
    EXPECT_TRUE(ports.writes().empty()) << describe(ports.events());
}

TEST_F(DiskCommandTest, WriteSendsItsSectorsAfterTheCommandWasAccepted) {
    state.adapter_settings.data_mode = TransferMode::PioWord;
    state.drive_parameters.sector_count = 2;
    // Three statuses for the command, then DRQ before and after the first sector, DRQ before the
    // second, and no DRQ but an interrupt after it.
    ports.queue(kStatusPort, {kReady, kDrq, kInterrupt, kDrq, kDrq, kDrq, 0x00, kInterrupt});
    ports.queue(kInterruptStatusPort, {0x00, 0x00, 0x04});
    ASSERT_EQ(write_sectors(), completion::Success);
    const auto bytes = ports.word_write_bytes(kDataPort);
    ASSERT_EQ(bytes.size(), 6u + 1024u);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 6, bytes.end()),
              std::vector<std::uint8_t>(state.format_buffer, state.format_buffer + 1024));
    EXPECT_EQ(data_words_after(first_outcome_read()), 512u);
    EXPECT_EQ(light_writes(), (std::vector<std::uint8_t>{0x80, 0x00}));
    // The reads are the command's acceptance, the one made when the wait after the last sector
    // meets the interrupt, and the final outcome.
    EXPECT_EQ(ports.reads_of(kInterruptStatusPort), 3u);
}

TEST_F(DiskCommandTest, WriteByDmaCountsAllItsSectors) {
    state.adapter_settings.data_mode = TransferMode::DmaWord;
    ports.queue(kStatusPort, {kReady, kDrq, kInterrupt, kInterrupt});
    ASSERT_EQ(write_sectors(), completion::Success);
    // 17 sectors of 256 words make 4352, and the channel takes that minus one: 0x10FF, low byte
    // first as 0xFF, 0x10.
    EXPECT_EQ(ports.byte_writes(kDmaExecutePort), (std::vector<std::uint8_t>{0x44, 0x50, 0x23, 0x01, 0xFF, 0x10}));
}

// Outcome 0x02 must stop the write even though it is not a plain rejection; going on would send
// data to an adapter that expects none.
TEST_F(DiskCommandTest, ErrorRecoveryAfterTheWriteCommandSendsNoData) {
    for (TransferMode mode : {TransferMode::PioWord, TransferMode::DmaWord}) {
        ports.clear_events();
        state.adapter_settings.data_mode = mode;
        ports.queue(kStatusPort, {kReady, kDrq, kInterrupt});
        ports.queue(kInterruptStatusPort, {0x02});
        EXPECT_EQ(write_sectors(), completion::ErrorRecovery);
        EXPECT_EQ(ports.word_writes(kDataPort).size(), 3u);
        EXPECT_TRUE(ports.byte_writes(kDmaFunctionPort).empty());
        EXPECT_TRUE(light_writes().empty());
    }
}

// --- sector_is_bad ----------------------------------------------------------------

struct BadSectorCase {
    const char* name;
    std::uint16_t verify_outcome;
    // Bit 4 (0x10) is the one that marks the sector defective; 0x20 and 0x40 alone leave it good,
    // and 0x30 is bad because it contains 0x10.
    std::uint8_t ssb_byte2;
    std::uint16_t sense_outcome;
    int bad;
};

class SectorIsBad : public DiskCommandTest, public ::testing::WithParamInterface<BadSectorCase> {};

TEST_P(SectorIsBad, FoldsEveryFailureAndTheDefectBitIntoBad) {
    const BadSectorCase c = GetParam();
    state.drive_parameters.sector_count = 1;
    // verify: ready, DRQ, interrupt; sense: ready, DRQ, interrupt
    ports.queue(kStatusPort, {kReady, kDrq, kInterrupt, kReady, kDrq, kInterrupt});
    // When the verify fails, the sense outcome and the last three statuses stay in their queues
    // unread.
    ports.queue(kInterruptStatusPort, {c.verify_outcome, c.sense_outcome});
    // Sense data arrives as words, so byte 2 is the low byte of the second word.
    ports.queue(kDataPort, {0x0000, static_cast<std::uint16_t>(c.ssb_byte2)});
    EXPECT_EQ(sector_is_bad(), c.bad);
    const bool verified = c.verify_outcome == 0x00;
    // The request values show which exchanges took place: 0x80 for the verify's command block and
    // 0x20 for the sense block.
    EXPECT_EQ(ports.byte_writes(kRequestPort),
              verified ? (std::vector<std::uint8_t>{0x80, 0x20}) : std::vector<std::uint8_t>{0x80})
        << "the sense block is read only after a good verify";
}

void PrintTo(const BadSectorCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Cases, SectorIsBad,
                         ::testing::Values(BadSectorCase{"defective", 0x00, 0x10, 0x00, 1},
                                           BadSectorCase{"retry_corrected", 0x00, 0x20, 0x00, 0},
                                           BadSectorCase{"clean", 0x00, 0x00, 0x00, 0},
                                           BadSectorCase{"corrected_and_defective", 0x00, 0x30, 0x00, 1},
                                           BadSectorCase{"adapter_error_bit_only", 0x00, 0x40, 0x00, 0},
                                           BadSectorCase{"verify_failed", 0x84, 0x00, 0x00, 1},
                                           BadSectorCase{"sense_failed", 0x00, 0x00, 0x41, 1}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// The abort is folded into the same 1 as a real defect, so a caller cannot tell the two apart from
// this result alone.
TEST_F(DiskCommandTest, EscDuringTheVerifyOfSectorIsBadCountsAsBad) {
    state.drive_parameters.sector_count = 1;
    ports.queue(kStatusPort, {kReady, kDrq});
    keys("{Poll=5}{Esc}x");
    EXPECT_EQ(sector_is_bad(), 1);
    EXPECT_EQ(ports.byte_writes(kRequestPort), std::vector<std::uint8_t>{0x80});
}

TEST_F(DiskCommandTest, EscDuringTheVerifyOfSectorIsBadNamesTheInterruptWait) {
    ports.queue(kStatusPort, {kReady, kDrq});
    keys("{Poll=5}{Esc}");
    // The script has no key after Esc, so the run stops with the abort message still on screen.
    EXPECT_EQ(run_to_exit([] { sector_is_bad(); }), platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(message_line(), "User Abort while waiting for INTR");
}

}  // namespace
}  // namespace quarnex::test

// --- after a wait ran out of polls --------------------------------------------

namespace quarnex::test {
namespace {

// A command that a wait gave up on may still end later and leave its
// interrupt pending: the next command initialises the disk again first, and
// once that went well the one after it goes straight to the adapter.
struct AfterTimeOutCase {
    const char* name;
    CompletionCode (*command)();
    std::vector<std::uint16_t> statuses;  // the command's own, after the initialisation
    // First byte of the command's own block, used to find it behind the blocks of the
    // initialisation.
    std::uint8_t command_byte;
    friend void PrintTo(const AfterTimeOutCase& c, std::ostream* os) { *os << c.name; }
};

class AfterATimeOut : public DiskCommandTest, public ::testing::WithParamInterface<AfterTimeOutCase> {
protected:
    // What initialize_disk polls when every step goes well: the reset's ready
    // wait; the configuration's ready wait, DRQ and interrupt; the
    // initialise command's ready wait, DRQ and interrupt.
    void queue_statuses(const std::vector<std::uint16_t>& statuses) {
        for (const std::uint16_t s : statuses) ports.queue(kStatusPort, {s});
    }
    const std::vector<std::uint16_t> initialisation{kReady, kReady, kDrq, kInterrupt, kReady, kDrq, kInterrupt};
    void time_out_a_wait() {
        // Calling the wait directly puts the shared state into its timed-out condition without
        // sending a command. A failing ASSERT here leaves only this helper, not the test that
        // called it.
        ASSERT_EQ(wait_interrupt(), completion::InterruptTimeout);  // the default status is busy
        ports.clear_events();
    }
};

TEST_P(AfterATimeOut, TheNextCommandInitialisesTheDiskFirstAndOnlyOnce) {
    const AfterTimeOutCase& c = GetParam();
    state.adapter_settings.data_mode = TransferMode::DmaWord;
    time_out_a_wait();
    queue_statuses(initialisation);
    queue_statuses(c.statuses);
    ASSERT_EQ(c.command(), completion::Success) << describe(ports.events());
    // Reset (0xC0, 0x00, 0x40), then the two block exchanges' 0x64.
    const std::vector<std::uint8_t> attention = ports.byte_writes(kAttentionPort);
    ASSERT_GE(attention.size(), 3u);
    EXPECT_EQ(std::vector<std::uint8_t>(attention.begin(), attention.begin() + 3),
              (std::vector<std::uint8_t>{0xC0, 0x00, 0x40}));
    std::vector<std::uint8_t> requests = ports.byte_writes(kRequestPort);
    // Format and write add a data request after these three, which is cut off so that one
    // expectation fits all the cases.
    requests.resize(std::min<std::size_t>(requests.size(), 3));
    EXPECT_EQ(requests, (std::vector<std::uint8_t>{0x40, 0x80, 0x80}))
        << "configuration, initialise command, then the command";
    const auto ccb = ports.word_write_bytes(kDataPort);
    ASSERT_GE(ccb.size(), 14u + 6u + 6u);
    // The configuration block takes 7 words, or 14 bytes, and the initialise block 6 more, so the
    // command's own block begins at byte 20.
    EXPECT_EQ(ccb[14 + 6], c.command_byte);

    ports.clear_events();
    // Only the command's own statuses are queued this time, so another initialisation would use
    // them up and the command would fail.
    queue_statuses(c.statuses);
    ASSERT_EQ(c.command(), completion::Success) << describe(ports.events());
    const std::vector<std::uint8_t> again = ports.byte_writes(kAttentionPort);
    EXPECT_EQ(std::count(again.begin(), again.end(), 0xC0), 0) << "no second reset";
    ASSERT_FALSE(ports.byte_writes(kRequestPort).empty());
    EXPECT_EQ(ports.byte_writes(kRequestPort).front(), 0x80) << "the command first, no configuration";
}

INSTANTIATE_TEST_SUITE_P(
    Commands, AfterATimeOut,
    ::testing::Values(AfterTimeOutCase{"format", format_track, {kReady, kDrq, kInterrupt, kInterrupt}, 0xF5},
                      AfterTimeOutCase{"verify", verify_sectors, {kReady, kDrq, kInterrupt}, 0x27},
                      AfterTimeOutCase{"write", write_sectors, {kReady, kDrq, kInterrupt, kInterrupt}, 0x95}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(DiskCommandTest, AFailedInitialisationAfterATimeOutShowsItsMessageAndIsTheCommandsResult) {
    ports.set_default(kStatusPort, kBusy);
    ASSERT_EQ(wait_interrupt(), completion::InterruptTimeout);
    ports.clear_events();
    // The reset's ready wait runs out: the message, its key, and the code.
    keys("x");
    EXPECT_EQ(verify_sectors(), completion::AdapterNotReady);
    // Running out of polls shows no message of its own, unlike Esc, so the failed initialisation
    // is the only text and one key is enough.
    EXPECT_EQ(messages(), std::vector<std::string>{"unable to initialize disk"});
    EXPECT_TRUE(ports.byte_writes(kRequestPort).empty()) << "the verify itself was not sent";
}

// The sense block of a command that ran out of time is not asked for: the
// command may still be running, or have ended with its interrupt pending
// unread. The read fails at once (sense unknown) and touches no port.
TEST_F(DiskCommandTest, TheSenseReadAfterATimeOutAsksNothingOfTheAdapter) {
    // Nothing is queued, so the default busy status lets the wait run out.
    ASSERT_EQ(wait_interrupt(), completion::InterruptTimeout);
    ports.clear_events();
    EXPECT_EQ(read_ssb(), completion::AdapterNotReady);
    // Unlike the other commands, the sense read does not start an initialisation either: the
    // reset's attention writes would appear in this record.
    EXPECT_TRUE(ports.events().empty()) << describe(ports.events());
}

}  // namespace
}  // namespace quarnex::test
