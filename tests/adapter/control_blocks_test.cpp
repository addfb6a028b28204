#include "adapter/control_blocks.h"

#include <ostream>

#include "adapter/disk_initialisation.h"
#include "tests/adapter/adapter_fixture.h"
#include "tests/support/case_names.h"

namespace quarnex::test {
namespace {

class ControlBlockTest : public AdapterTest {};

TEST_F(ControlBlockTest, CcbGoesAsThreeWordsEvenByteLow) {
    state.ccb = CCB{0x27, 0x32, 0xA5, 0x07, 0x02, 0x01};
    // One status value is enough because send_ccb writes attention and request without polling
    // first; its only status read is the wait for the data request.
    ports.queue(kStatusPort, {kDrq});
    ASSERT_EQ(send_ccb(), completion::Success);
    // The full event list fixes the order as well as the values. Each word takes the even-numbered
    // byte as its low half: bytes 0x27, 0x32 go out as 0x3227.
    const std::vector<PortEvent> expected{
        {Access::WriteByte, kAttentionPort, 0x64, false},
        {Access::WriteByte, kRequestPort, 0x80, false},
        {Access::ReadByte, kStatusPort, kDrq, false},
        {Access::WriteWord, kDataPort, 0x3227, false},
        {Access::WriteWord, kDataPort, 0x07A5, false},
        {Access::WriteWord, kDataPort, 0x0102, false},
    };
    EXPECT_EQ(ports.events(), expected) << describe(ports.events());
}

TEST_F(ControlBlockTest, DefaultConfigurationGoesAsSevenWords) {
    // send_configuration builds the block from the default drive parameters.
    ports.queue(kStatusPort, {kReady, kDrq, kInterrupt});
    ports.queue(kInterruptStatusPort, {0x00});
    ASSERT_EQ(send_configuration(), completion::Success);
    // The last words hold the drive geometry. Two-byte values go high byte first, so they look
    // swapped as words: 0x3201 is precompensation cylinder 0x0132 (306) and 0x6702 is 0x0267 (615)
    // cylinders. 0x0411 is 17 sectors per track in the low byte and 4 heads in the high byte.
    EXPECT_EQ(ports.word_writes(kDataPort),
              (std::vector<std::uint16_t>{0x8300, 0x0B04, 0x1B0D, 0x0000, 0x3201, 0x6702, 0x0411}));
    EXPECT_EQ(ports.byte_writes(kAttentionPort), std::vector<std::uint8_t>{0x64});
    EXPECT_EQ(ports.byte_writes(kRequestPort), std::vector<std::uint8_t>{0x40});
    EXPECT_EQ(ports.reads_of(kInterruptStatusPort), 1u);
}

TEST_F(ControlBlockTest, ConfigurationFollowsTheDriveParameters) {
    DriveParameters& d = state.drive_parameters;
    d.cylinders = 0x0400;
    d.precomp_cylinder = 0xFFFF;
    d.heads = 15;
    d.sectors_per_track = 26;
    d.csb_byte0_flag = 0x03;    // only bit 0 counts
    d.csb_byte0_nibble = 0xFA;  // only the low nibble counts
    d.csb_byte1_field = 0x0107; // low byte shifted by 5, kept to 8 bits
    ports.queue(kStatusPort, {kReady, kDrq, kInterrupt});
    ASSERT_EQ(send_configuration(), completion::Success);
    // Byte 0 is 0x8A: bit 0 of the flag 0x03 becomes 0x80, joined by the low nibble 0xA of 0xFA.
    // Byte 1 is 0xE3: 0x07 shifted left by 5 gives 0xE0, beside the fixed 0x03. Cylinders 0x0400
    // appear as 0x04, 0x00.
    EXPECT_EQ(ports.word_write_bytes(kDataPort),
              (std::vector<std::uint8_t>{0x8A, 0xE3, 0x04, 0x0B, 0x0D, 0x1B, 0x00, 0x00, 0xFF, 0xFF, 0x04,
                                         0x00, 26, 15}));
}

struct DriveRequestCase {
    const char* name;
    CompletionCode (*exchange)();
    // The whole request byte expected for each drive: the block's own bit plus the drive number
    // times four, so 0x80 becomes 0x84 for drive 1.
    std::uint8_t request_drive0;
    std::uint8_t request_drive1;
};

class RequestByte : public AdapterTest, public ::testing::WithParamInterface<DriveRequestCase> {};

TEST_P(RequestByte, CarriesTheDriveNumberTimesFour) {
    const DriveRequestCase c = GetParam();
    for (std::uint8_t drive : {0, 1}) {
        // Drops the previous drive's events, so the single-byte comparisons below see one exchange
        // only.
        ports.clear_events();
        state.drive_parameters.drive_number = drive;
        ports.queue(kStatusPort, {kReady, kDrq, kInterrupt});
        ASSERT_EQ(c.exchange(), completion::Success);
        EXPECT_EQ(ports.byte_writes(kRequestPort),
                  std::vector<std::uint8_t>{drive == 0 ? c.request_drive0 : c.request_drive1})
            << "drive " << int(drive);
        EXPECT_EQ(ports.byte_writes(kAttentionPort), std::vector<std::uint8_t>{0x64});
    }
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it a failure would print the parameter as raw bytes.
void PrintTo(const DriveRequestCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Blocks, RequestByte,
                         ::testing::Values(DriveRequestCase{"ccb", send_ccb, 0x80, 0x84},
                                           DriveRequestCase{"csb", send_csb, 0x40, 0x44},
                                           DriveRequestCase{"ssb", read_ssb, 0x20, 0x24}),
                         [](const auto& test_case) { return std::string(test_case.param.name); });

// The request byte keeps the drive in bits 2-3, beside the block bits. The
// command line stores any drive number unchecked: drives 2 and 3 still fit
// (the adapter itself answers for a drive it does not have), a higher number
// would spill into the block bits and ask for another exchange, so the
// exchange is refused before anything is written to the adapter.
struct OddDriveCase {
    std::uint8_t drive;
    bool fits;
};

std::ostream& operator<<(std::ostream& os, const OddDriveCase& c) {
    return os << "drive " << int(c.drive) << (c.fits ? " fits" : " does not fit");
}

class OddDriveNumber : public AdapterTest, public ::testing::WithParamInterface<OddDriveCase> {};

TEST_P(OddDriveNumber, NeverTurnsIntoOtherRequestBits) {
    const OddDriveCase c = GetParam();
    state.drive_parameters.drive_number = c.drive;
    // The drive 1 column is left at 0 because this test works out its expected byte from the drive
    // 0 column.
    const DriveRequestCase exchanges[] = {{"ccb", send_ccb, 0x80, 0}, {"csb", send_csb, 0x40, 0},
                                          {"ssb", read_ssb, 0x20, 0}};
    for (const DriveRequestCase& e : exchanges) {
        ports.clear_events();
        ports.queue(kStatusPort, {kReady, kDrq, kInterrupt});
        if (c.fits) {
            EXPECT_EQ(e.exchange(), completion::Success) << e.name;
            // Drive 3 gives 3 * 4 = 0x0C, so the ccb request is 0x8C. The cast is needed because
            // the arithmetic yields an int, which braces will not narrow to a byte.
            EXPECT_EQ(ports.byte_writes(kRequestPort),
                      std::vector<std::uint8_t>{static_cast<std::uint8_t>(e.request_drive0 | c.drive * 4)})
                << e.name;
        } else {
            EXPECT_EQ(e.exchange(), completion::InvalidCommand) << e.name;
            EXPECT_TRUE(ports.writes().empty()) << e.name << "\n" << describe(ports.events());
        }
    }
}

// 3 is the last number that fits and 4 the first that does not, since 4 * 4 = 0x10 lies above bits
// 2-3. 44 gives 0xB0, which would set both the ccb bit 0x80 and the ssb bit 0x20.
INSTANTIATE_TEST_SUITE_P(Drives, OddDriveNumber,
                         ::testing::Values(OddDriveCase{2, true}, OddDriveCase{3, true}, OddDriveCase{4, false},
                                           OddDriveCase{44, false}, OddDriveCase{255, false}),
                         quarnex::test::PrintedName());

TEST_F(ControlBlockTest, CsbStaysPioEvenInDmaMode) {
    state.adapter_settings.data_mode = TransferMode::DmaWord;
    ports.queue(kStatusPort, {kDrq});
    ASSERT_EQ(send_csb(), completion::Success);
    EXPECT_EQ(ports.byte_writes(kAttentionPort), std::vector<std::uint8_t>{0x64});
    EXPECT_EQ(ports.word_writes(kDataPort).size(), 7u);
    // Together with the seven data-port words above, an untouched DMA function port shows that the
    // transfer mode setting does not reach this block.
    EXPECT_TRUE(ports.byte_writes(kDmaFunctionPort).empty());
}

TEST_F(ControlBlockTest, SenseBlockIsReadWordByWordLowByteFirst) {
    // The first two values serve the ready wait, kDrq lets the block be read, and the last two
    // serve the interrupt wait, so both waits have to poll past a busy adapter.
    ports.queue(kStatusPort, {kBusy, kReady, kDrq, kBusy, kInterrupt});
    ports.queue(kDataPort, {0x1180, 0x3322, 0x5544, 0x7766, 0x9988, 0xBBAA, 0xDDCC});
    ports.queue(kInterruptStatusPort, {0x04});
    ASSERT_EQ(read_ssb(), completion::Success);
    EXPECT_EQ(state.ssb, (SSB{0x80, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC,
                              0xDD}));
    // ready wait first, then attention and request, then the block
    const auto order = ports.events_on({kStatusPort, kRequestPort, kDataPort});
    ASSERT_GE(order.size(), 5u);
    EXPECT_EQ(order[0].access, Access::ReadByte);
    EXPECT_EQ(order[1].access, Access::ReadByte);
    EXPECT_EQ(order[2], (PortEvent{Access::WriteByte, kAttentionPort, 0x64, false}));
    EXPECT_EQ(order[3], (PortEvent{Access::WriteByte, kRequestPort, 0x20, false}));
}

TEST_F(ControlBlockTest, SenseBlockHandsOnTheAdaptersOutcome) {
    ports.queue(kStatusPort, {kReady, kDrq, kInterrupt});
    ports.queue(kInterruptStatusPort, {0xA0});
    ports.set_default(kDataPort, 0x4242);
    EXPECT_EQ(read_ssb(), completion::CommandRejected);
    // Byte 13 is the last of the block, so finding it filled shows that all seven words were read
    // although the command was rejected.
    EXPECT_EQ(state.ssb[13], 0x42) << "the block is read before the outcome";
}

TEST_F(ControlBlockTest, SenseBlockUntouchedWhenTheAdapterNeverGetsReady) {
    // A filler pattern makes any stray write to the block visible in the comparison below.
    state.ssb.fill(0xEE);
    ports.set_default(kStatusPort, kBusy);
    EXPECT_EQ(read_ssb(), completion::AdapterNotReady);
    SSB untouched;
    untouched.fill(0xEE);
    EXPECT_EQ(state.ssb, untouched);
    // No write at all means the ready wait comes before attention and request, so a timed-out read
    // leaves the adapter without a half-started exchange.
    EXPECT_TRUE(ports.writes().empty()) << describe(ports.events());
    EXPECT_EQ(ports.reads_of(kDataPort), 0u);
}

TEST_F(ControlBlockTest, EscInTheDrqWaitMovesNothingOfTheBlock) {
    state.ccb = CCB{0x27, 0x32, 0xA5, 0x07, 0x02, 0x01};
    keys("{Poll=2}{Esc}x");
    ports.set_default(kStatusPort, kReady);  // ready, but never asking for data
    EXPECT_EQ(send_ccb(), completion::Aborted);
    EXPECT_TRUE(ports.word_writes(kDataPort).empty());
}

TEST_F(ControlBlockTest, EscInTheSenseInterruptWaitLeavesTheNewBytesInPlace) {
    keys("{Poll=2}{Esc}x");
    // The script offers no interrupt status, so the exchange gets through the data phase and then
    // waits until Esc ends it.
    ports.queue(kStatusPort, {kReady, kDrq});
    ports.set_default(kDataPort, 0x1020);
    EXPECT_EQ(read_ssb(), completion::Aborted);
    // Each word 0x1020 stores 0x20 at the even index and 0x10 at the odd one; checking the first
    // and last bytes covers both ends of the block.
    EXPECT_EQ(state.ssb[0], 0x20);
    EXPECT_EQ(state.ssb[13], 0x10);
    EXPECT_EQ(ports.reads_of(kInterruptStatusPort), 0u);
}

}  // namespace
}  // namespace quarnex::test
