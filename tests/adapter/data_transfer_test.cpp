#include "adapter/data_transfer.h"

#include <ostream>

#include "tests/adapter/adapter_fixture.h"
#include "tests/support/case_names.h"

namespace quarnex::test {
namespace {

class DataTransferTest : public AdapterTest {
protected:
    void SetUp() override {
        AdapterTest::SetUp();
        for (std::size_t i = 0; i < kHeapBlockBytes; ++i) {
            state.format_buffer[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        }
    }
    void use_pio() { state.adapter_settings.data_mode = TransferMode::PioWord; }
    void use_dma(std::uint8_t level) {
        state.adapter_settings.data_mode = TransferMode::DmaWord;
        state.adapter_settings.dma_arbitration_level = level;
    }
    std::vector<std::uint8_t> buffer_bytes(std::size_t first, std::size_t count) const {
        return {state.format_buffer + first, state.format_buffer + first + count};
    }
};

// --- programmed I/O --------------------------------------------------------

TEST_F(DataTransferTest, PioTableGoesAsWordsAfterOneDrqThenWaitsForTheInterrupt) {
    use_pio();
    ports.queue(kStatusPort, {0x00, 0x00, kDrq, kBusy, kInterrupt});
    ASSERT_EQ(send_data_bytes(85), completion::Success);

    const auto words = ports.word_writes(kDataPort);
    ASSERT_EQ(words.size(), 43u);
    // an odd count also sends the byte after the last one
    EXPECT_EQ(ports.word_write_bytes(kDataPort), buffer_bytes(0, 86));

    const std::vector<PortEvent> head{
        {Access::WriteByte, kAttentionPort, 0x64, false},
        {Access::WriteByte, kRequestPort, 0x10, false},
        {Access::ReadByte, kStatusPort, 0x00, false},  // DRQ test, pass 1
        {Access::ReadByte, kStatusPort, 0x00, false},  // interrupt test, pass 1
        {Access::ReadByte, kStatusPort, kDrq, false},  // pass 2: DRQ
    };
    const auto& ev = ports.events();
    ASSERT_GT(ev.size(), head.size() + 43);
    EXPECT_EQ(std::vector<PortEvent>(ev.begin(), ev.begin() + 5), head) << describe(ports.events());
    // no status test between the words, then the interrupt wait
    for (std::size_t i = 5; i < 5 + 43; ++i) EXPECT_EQ(ev[i].access, Access::WriteWord) << i;
    EXPECT_EQ(ev.size(), 5u + 43u + 2u);
    EXPECT_EQ(ports.reads_of(kInterruptStatusPort), 0u) << "the caller reads the final outcome";
}

TEST_F(DataTransferTest, PioTableStopsWhenTheAdapterEndsInsteadOfAskingForData) {
    use_pio();
    ports.queue(kStatusPort, {0x00, kInterrupt});
    ports.queue(kInterruptStatusPort, {0xC0});
    EXPECT_EQ(send_data_bytes(85), completion::InvalidCommand);
    EXPECT_TRUE(ports.word_writes(kDataPort).empty());
}

TEST_F(DataTransferTest, PioSectorsGoWholeFromTheirOffsets) {
    use_pio();
    state.drive_parameters.drive_number = 1;
    // sector 1: DRQ, 256 words, DRQ again; sector 2: DRQ, 256 words, interrupt
    ports.queue(kStatusPort, {kDrq, kDrq, kDrq, 0x00, kInterrupt});
    ports.queue(kInterruptStatusPort, {0x00});
    ASSERT_EQ(send_data_sectors(2), completion::Success);
    EXPECT_EQ(ports.byte_writes(kRequestPort), std::vector<std::uint8_t>{0x14});
    EXPECT_EQ(ports.word_write_bytes(kDataPort), buffer_bytes(0, 1024));
    EXPECT_EQ(ports.status_reads(), 5u);
}

TEST_F(DataTransferTest, PioSectorsStopAfterTheSectorTheAdapterRefused) {
    use_pio();
    // DRQ for the first sector; after it DRQ stays clear and the interrupt
    // comes with "error recovery".
    ports.queue(kStatusPort, {kDrq, 0x00, kInterrupt});
    ports.queue(kInterruptStatusPort, {0x02});
    EXPECT_EQ(send_data_sectors(17), completion::ErrorRecovery);
    EXPECT_EQ(ports.word_writes(kDataPort).size(), 256u);
    EXPECT_EQ(ports.reads_of(kInterruptStatusPort), 1u);
}

// With nothing to send, programmed I/O still opens the data phase but moves
// no word: the table is waited for once and then the interrupt; the sector
// loop runs no pass at all, so not even a DRQ wait.
TEST_F(DataTransferTest, PioWithNothingToSendMovesNoWord) {
    use_pio();
    ports.queue(kStatusPort, {kDrq, kInterrupt});
    EXPECT_EQ(send_data_bytes(0), completion::Success);
    EXPECT_TRUE(ports.word_writes(kDataPort).empty());
    EXPECT_EQ(ports.status_reads(), 2u) << "one DRQ wait, one interrupt wait";

    ports.clear_events();
    EXPECT_EQ(send_data_sectors(0), completion::Success);
    const std::vector<PortEvent> expected{
        {Access::WriteByte, kAttentionPort, 0x64, false},
        {Access::WriteByte, kRequestPort, 0x10, false},
    };
    EXPECT_EQ(ports.events(), expected) << describe(ports.events());
}

// The data request carries the drive beside the data bit as well: a drive
// number that does not fit bits 2-3 is refused in both modes before the
// adapter or the DMA controller hears anything.
TEST_F(DataTransferTest, ADriveNumberAboveThreeIsRefusedBeforeTheDataPhase) {
    state.drive_parameters.drive_number = 4;
    for (TransferMode mode : {TransferMode::PioWord, TransferMode::DmaWord}) {
        state.adapter_settings.data_mode = mode;
        ports.clear_events();
        ports.queue(kStatusPort, {kDrq, kInterrupt});
        EXPECT_EQ(send_data_bytes(85), completion::InvalidCommand);
        EXPECT_EQ(send_data_sectors(1), completion::InvalidCommand);
        EXPECT_TRUE(ports.events().empty()) << describe(ports.events());
    }
}

// --- DMA ---------------------------------------------------------------------

TEST_F(DataTransferTest, DmaTableProgramsTheChannelThenRequestsAndWaits) {
    use_dma(3);
    ports.set_physical_address(0x012350);
    ports.queue(kStatusPort, {kBusy, kInterrupt});
    ASSERT_EQ(send_data_bytes(85), completion::Success);
    const std::vector<PortEvent> expected{
        {Access::WriteByte, kDmaFunctionPort, 0x73, false},
        {Access::WriteByte, kDmaExecutePort, 0x44, false},
        {Access::PhysicalAddress, 0, 0x2350, false},
        {Access::DisableInterrupts, 0, 0, true},
        {Access::WriteByte, kDmaFunctionPort, 0x23, true},
        {Access::WriteByte, kDmaExecutePort, 0x50, true},
        {Access::WriteByte, kDmaExecutePort, 0x23, true},
        {Access::WriteByte, kDmaExecutePort, 0x01, true},
        {Access::WriteByte, kDmaFunctionPort, 0x43, true},
        {Access::WriteByte, kDmaExecutePort, 0x2A, true},
        {Access::WriteByte, kDmaExecutePort, 0x00, true},
        {Access::EnableInterrupts, 0, 0, false},
        {Access::WriteByte, kAttentionPort, 0x65, false},
        {Access::WriteByte, kDmaFunctionPort, 0xA3, false},
        {Access::WriteByte, kRequestPort, 0x10, false},
        {Access::ReadByte, kStatusPort, kBusy, false},
        {Access::ReadByte, kStatusPort, kInterrupt, false},
    };
    EXPECT_EQ(ports.events(), expected) << describe(ports.events());
    EXPECT_EQ(ports.address_asked_for(), state.format_buffer);
    EXPECT_TRUE(ports.word_writes(kDataPort).empty());
}

struct CountCase {
    bool sectors;  // send_data_sectors, else send_data_bytes
    std::uint16_t n;
    std::uint16_t count_value;
};

std::ostream& operator<<(std::ostream& os, const CountCase& c) {
    return os << (c.sectors ? "sectors " : "bytes ") << c.n << " -> 0x" << std::hex << c.count_value;
}

class DmaCount : public DataTransferTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(DmaCount, IsTheNumberOfWordsMinusOneLowByteFirst) {
    const CountCase c = GetParam();
    use_dma(5);
    ports.queue(kStatusPort, {kInterrupt});
    const CompletionCode rc =
        c.sectors ? send_data_sectors(static_cast<std::uint8_t>(c.n)) : send_data_bytes(c.n);
    ASSERT_EQ(rc, completion::Success);
    const auto execute = ports.byte_writes(kDmaExecutePort);
    ASSERT_EQ(execute.size(), 6u);  // mode, three address bytes, two count bytes
    EXPECT_EQ(execute[4], c.count_value & 0xFF) << (c.sectors ? "sectors " : "bytes ") << c.n;
    EXPECT_EQ(execute[5], c.count_value >> 8) << (c.sectors ? "sectors " : "bytes ") << c.n;
    EXPECT_EQ(ports.byte_writes(kDmaFunctionPort), (std::vector<std::uint8_t>{0x75, 0x25, 0x45, 0xA5}));
}

INSTANTIATE_TEST_SUITE_P(Counts, DmaCount,
                         ::testing::Values(CountCase{false, 1, 0x0000}, CountCase{false, 2, 0x0000},
                                           CountCase{false, 3, 0x0001}, CountCase{false, 85, 0x002A},
                                           CountCase{false, 16384, 0x1FFF}, CountCase{true, 1, 0x00FF},
                                           CountCase{true, 17, 0x10FF}, CountCase{true, 32, 0x1FFF},
                                           CountCase{true, 255, 0xFEFF}),
                         quarnex::test::PrintedName());

TEST_F(DataTransferTest, DmaResultIsTheInterruptWaitsAndTheOutcomeIsLeftToTheCaller) {
    use_dma(0);
    ports.set_default(kStatusPort, 0x00);
    keys("{Poll=1}{Esc}x");
    EXPECT_EQ(send_data_sectors(17), completion::Aborted);
    EXPECT_EQ(ports.reads_of(kInterruptStatusPort), 0u);
}

// An empty DMA transfer would wrap the count to 65,536 words; it is refused
// as an invalid command before any port is touched.
TEST_F(DataTransferTest, DmaOfNothingIsRefusedWithoutTouchingAPort) {
    use_dma(3);
    EXPECT_EQ(send_data_bytes(0), completion::InvalidCommand);
    EXPECT_EQ(send_data_sectors(0), completion::InvalidCommand);
    EXPECT_TRUE(ports.events().empty()) << describe(ports.events());
}

// A level above 7 would not fit the channel bits of the function byte. It is
// refused with a message, and Aborted stops a whole-disk operation at once.
class DmaLevelTooHigh : public DataTransferTest, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P(DmaLevelTooHigh, IsRefusedWithAMessageAndAborted) {
    use_dma(GetParam());
    keys("x");
    EXPECT_EQ(send_data_bytes(85), completion::Aborted);
    EXPECT_TRUE(ports.events().empty()) << describe(ports.events());
}

TEST_P(DmaLevelTooHigh, ShowsWhyOnTheMessageLine) {
    use_dma(GetParam());
    const int status = run_to_exit([] { send_data_sectors(17); });
    EXPECT_EQ(status, platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(message_line(), "DMA channel above 7: choose PIO");
}

INSTANTIATE_TEST_SUITE_P(Levels, DmaLevelTooHigh, ::testing::Values(8, 15),
                         [](const auto& test_case) { return "level" + std::to_string(int(test_case.param)); });

TEST_F(DataTransferTest, DmaLevel7IsStillAChannel) {
    use_dma(7);
    ports.queue(kStatusPort, {kInterrupt});
    ASSERT_EQ(send_data_bytes(10), completion::Success);
    EXPECT_EQ(ports.byte_writes(kDmaFunctionPort), (std::vector<std::uint8_t>{0x77, 0x27, 0x47, 0xA7}));
}

}  // namespace
}  // namespace quarnex::test
