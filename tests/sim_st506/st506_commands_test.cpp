// Format, verify and write commands end to end through the port layer, by
// programmed I/O and by DMA, against an in-memory drive.
#include <gtest/gtest.h>

#include <cstring>

#include "port/port_backend.h"
#include "tests/support/sim_fixture.h"

namespace quarnex::test {
namespace {

using sim::SectorStatus;

// Checks a command's outcome from up to three sides: the interrupt status that ends it, the sense
// block read after it, and the drive's log of accesses. The log grows through a whole test,
// formats included, so counts are taken as the difference before and after a command.
class DiskCommandsTest : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        prepare();
    }

    // Compares the track slot by slot with a table of five bytes to an ID. The size check keeps
    // the indexes below within both, but an ASSERT in a helper returns from the helper alone; the
    // calling test goes on.
    void expect_ids_on_track(std::uint16_t cylinder, std::uint8_t head, const std::vector<std::uint8_t>& table) {
        const auto slots = drive0().track_slots(cylinder, head);
        ASSERT_EQ(slots.size() * 5, table.size());
        for (std::size_t i = 0; i < slots.size(); ++i) {
            for (std::size_t b = 0; b < 5; ++b) {
                EXPECT_EQ(slots[i].id.bytes[b], table[i * 5 + b]) << "ID " << i << " byte " << b;
            }
        }
    }
};

TEST_F(DiskCommandsTest, FormatBySeventeenIdsByPioThenEverySectorVerifies) {
    const auto table = id_table(12, 2, 17);
    ASSERT_EQ(table.size(), 85u);
    EXPECT_EQ(format_by_pio(12, 2, table), 0x00);
    expect_ids_on_track(12, 2, table);
    EXPECT_EQ(command(ccb(kVerify, 12, 2, 1, 17)), 0x00);
    const auto ssb = read_ssb_bytes();
    EXPECT_EQ(ssb[0] | ssb[1] | ssb[2], 0x00);
    EXPECT_EQ(ssb[5], 17) << "a clean verify names its last sector";
}

TEST_F(DiskCommandsTest, FormatByDmaTakesTheTableFromTheProgrammedBuffer) {
    auto table = id_table(300, 3, 17);
    // An interleaved order, so a table read from the wrong place shows.
    std::swap_ranges(table.begin(), table.begin() + 5, table.begin() + 40);
    // The swap trades slot 0 with slot 8 (byte 40 / 5), so sectors 1 and 9 change places. The
    // verify at the end still passes, as sectors are found by the number in their ID and not by
    // their slot.
    EXPECT_EQ(format_by_dma(300, 3, table), 0x00);
    expect_ids_on_track(300, 3, table);
    // The channel reached its terminal count: masked again, address and count used up.
    const auto& channel = machine().dma().channel(3);
    EXPECT_TRUE(channel.masked);
    EXPECT_FALSE(channel.address_set);
    EXPECT_EQ(command(ccb(kVerify, 300, 3, 1, 17)), 0x00);
}

TEST_F(DiskCommandsTest, FormatDataPhaseWaitsForItsAttentionAndRequest) {
    // A format answers twice: this first 0x00 accepts the command and leaves the adapter waiting
    // for the ID table, and a second interrupt gives the result once the table is in.
    EXPECT_EQ(command(ccb(kFormat, 1, 0, 0, 17)), 0x00) << "accepted: send the data";
    EXPECT_EQ(machine().adapter().state(), sim::AdapterState::AwaitingData);
    EXPECT_EQ(status(), 0x00) << "ready, nothing pending once the answer was read";
    // The control write to 0x322 comes before the attention at 0x324, which opens the data phase;
    // the words follow after that.
    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, 0x10);
    const auto table = id_table(1, 0, 17);
    send_pio_words(table);
    EXPECT_EQ(run_until_interrupt(), 0x00);
    EXPECT_TRUE(drive0().track_formatted(1, 0));
}

TEST_F(DiskCommandsTest, FormatTheDriveRefusesEndsWithAFormatError) {
    const auto too_many = id_table(4, 0, 19);  // 19 slots of 572 bytes do not fit an MFM track
    EXPECT_EQ(format_by_pio(4, 0, too_many), 0x80);
    EXPECT_EQ(read_ssb_bytes()[1], 0x02);
    EXPECT_FALSE(drive0().track_formatted(4, 0));
}

TEST_F(DiskCommandsTest, VerifyOutcomesFromTheSurfaceModel) {
    // Cylinder 0 head 0: sector 5 lies in slot 4, damaged by a spot.
    RecordingDrive& drive = attach_memory_drive(0, sim::Geometry{}, {sim::DefectSpot{0, 0, 4 * 569 + 100, 8, false}});
    ASSERT_EQ(format_by_pio(0, 0, id_table(0, 0, 17)), 0x00);
    // Cylinder 1 head 1: sector 3 formatted with the bad bit.
    auto flagged = id_table(1, 1, 17);
    // Byte 0 of the third ID (2 * 5 = 10) holds the bad bit; OR-ing keeps the bits already set
    // there.
    flagged[2 * 5] |= 0x04;
    ASSERT_EQ(format_by_pio(1, 1, flagged), 0x00);
    // Cylinder 2 head 0: IDs that name cylinder 9.
    ASSERT_EQ(format_by_pio(2, 0, id_table(9, 0, 17)), 0x00);

    struct Row {
        const char* what;
        std::uint16_t cylinder;
        std::uint8_t head;
        std::uint8_t interrupt_status;
        std::uint8_t ssb0, ssb1, ssb2, ssb5;
        std::size_t verifies;  // sectors the drive was asked for
    };
    // Every row asks for sectors 1 to 17, so the last two columns are equal: a run that fails at
    // sector n names n in the sense block and made n verifies. In the last row 0x09 is the
    // ID-not-found bit 0x01 together with the wrong-cylinder bit 0x08.
    const Row rows[] = {
        {"unformatted track: ID not found at the first sector", 3, 0, 0x80, 0x00, 0x01, 0x00, 1, 1},
        {"damaged slot: data ECC, the run stops at sector 5", 0, 0, 0x82, 0x00, 0x40, 0x00, 5, 5},
        {"bad-bit ID: defective sector 3", 1, 1, 0x80, 0x00, 0x00, 0x10, 3, 3},
        // The sector is not on the track asked for: ID not found, and the
        // wrong-cylinder bit says why.
        {"IDs of another cylinder: ID not found, wrong cylinder", 2, 0, 0x80, 0x00, 0x09, 0x00, 1, 1},
    };
    for (const Row& row : rows) {
        const std::size_t before = drive.accesses().size();
        EXPECT_EQ(command(ccb(kVerify, row.cylinder, row.head, 1, 17)), row.interrupt_status) << row.what;
        const auto ssb = read_ssb_bytes();
        EXPECT_EQ(ssb[0], row.ssb0) << row.what;
        EXPECT_EQ(ssb[1], row.ssb1) << row.what;
        EXPECT_EQ(ssb[2], row.ssb2) << row.what;
        // For the IDs that name cylinder 9 this is still 2: the sense block reports the position
        // asked for, not the one in the ID.
        EXPECT_EQ(ssb[3], row.cylinder) << row.what;
        EXPECT_EQ(ssb[4], row.head) << row.what;
        EXPECT_EQ(ssb[5], row.ssb5) << row.what;
        // An ASSERT, because the loop below indexes the log by this count and would read past its
        // end if the drive had been asked for fewer sectors.
        ASSERT_EQ(drive.accesses().size() - before, row.verifies) << row.what;
        for (std::size_t i = 0; i < row.verifies; ++i) {
            EXPECT_EQ(drive.accesses()[before + i],
                      (RecordingDrive::Access{'V', row.cylinder, row.head, static_cast<std::uint8_t>(i + 1)}))
                << row.what << ": verifies go in sector-number order";
        }
    }
    // After a failure a clean verify leaves a clean SSB (a stale defective
    // bit would make a good sector look bad).
    EXPECT_EQ(command(ccb(kVerify, 1, 1, 4, 14)), 0x00);
    // Sectors 4 to 17 (4 + 14 - 1) leave out sector 3 with its bad bit, whose earlier failure set
    // 0x10 in this same byte.
    EXPECT_EQ(read_ssb_bytes()[2], 0x00);
}

// A forced answer stands until it is replaced, so one force() call serves both the verify and the
// write of a row. Sector 2 is the middle of the run 1 to 3, which tells the failing sector from
// the first and the last.
TEST_F(DiskCommandsTest, EveryDriveAnswerMapsToItsInterruptStatusAndSenseBits) {
    ASSERT_EQ(format_by_pio(7, 1, id_table(7, 1, 17)), 0x00);
    struct Row {
        SectorStatus answer;
        std::uint8_t verify_status, verify_ssb0, verify_ssb1, verify_ssb2;
        std::uint8_t write_status, write_ssb0, write_ssb1, write_ssb2;
    };
    // Verify and write differ in one row: a missing head sets 0x20 in the second sense byte for a
    // verify, but 0x10 in the first for a write, the same as a write fault.
    const Row rows[] = {
        {SectorStatus::Ok, 0x00, 0, 0, 0, 0x00, 0, 0, 0},
        {SectorStatus::RetryCorrected, 0x04, 0, 0, 0x20, 0x04, 0, 0, 0x20},
        {SectorStatus::IdNotFound, 0x80, 0, 0x01, 0, 0x80, 0, 0x01, 0},
        {SectorStatus::WrongCylinder, 0x80, 0, 0x09, 0, 0x80, 0, 0x09, 0},
        {SectorStatus::DefectiveSector, 0x80, 0, 0, 0x10, 0x80, 0, 0, 0x10},
        {SectorStatus::DataEcc, 0x82, 0, 0x40, 0, 0x82, 0, 0x40, 0},
        {SectorStatus::SeekError, 0x80, 0x08, 0, 0, 0x80, 0x08, 0, 0},
        {SectorStatus::NoSuchHead, 0x80, 0, 0x20, 0, 0x80, 0x10, 0, 0},
        {SectorStatus::WriteFault, 0x80, 0x10, 0, 0, 0x80, 0x10, 0, 0},
    };
    for (const Row& row : rows) {
        const int n = static_cast<int>(row.answer);
        drive0().force(7, 1, 2, row.answer);
        EXPECT_EQ(command(ccb(kVerify, 7, 1, 1, 3)), row.verify_status) << "verify, answer " << n;
        auto ssb = read_ssb_bytes();
        EXPECT_EQ(ssb[0], row.verify_ssb0) << "verify, answer " << n;
        EXPECT_EQ(ssb[1], row.verify_ssb1) << "verify, answer " << n;
        EXPECT_EQ(ssb[2], row.verify_ssb2) << "verify, answer " << n;
        // A run that is Ok ends at sector 3, so it is left out. A corrected retry, status 0x04,
        // still names sector 2, which needed the retry, and not the last sector of the run.
        if (row.answer != SectorStatus::Ok) {
            EXPECT_EQ(ssb[5], 2) << "verify, answer " << n;
        }

        EXPECT_EQ(write_by_pio(7, 1, 1, 3), row.write_status) << "write, answer " << n;
        ssb = read_ssb_bytes();
        EXPECT_EQ(ssb[0], row.write_ssb0) << "write, answer " << n;
        EXPECT_EQ(ssb[1], row.write_ssb1) << "write, answer " << n;
        EXPECT_EQ(ssb[2], row.write_ssb2) << "write, answer " << n;
        if (row.answer != SectorStatus::Ok) {
            EXPECT_EQ(ssb[5], 2) << "write, answer " << n;
        }
    }
}

// A retry is the outcome of the command that needed it: the next command,
// verify or write, on sectors that pass at once ends in plain success, its
// sense block naming no retry and its own last sector.
TEST_F(DiskCommandsTest, ARetryIsNotCarriedIntoTheNextCommand) {
    ASSERT_EQ(format_by_pio(7, 1, id_table(7, 1, 17)), 0x00);
    drive0().force(7, 1, 2, SectorStatus::RetryCorrected);
    ASSERT_EQ(command(ccb(kVerify, 7, 1, 1, 3)), 0x04);
    ASSERT_EQ(read_ssb_bytes()[2], 0x20);
    EXPECT_EQ(command(ccb(kVerify, 7, 1, 4, 3)), 0x00);
    auto ssb = read_ssb_bytes();
    EXPECT_EQ(ssb[2], 0x00) << "verify after a retry";
    EXPECT_EQ(ssb[5], 6) << "verify after a retry";

    // The same forced answer gives the write its own retry; without this step the next write would
    // follow a clean verify and show nothing about what a write leaves behind.
    ASSERT_EQ(write_by_pio(7, 1, 1, 3), 0x04);
    EXPECT_EQ(write_by_pio(7, 1, 4, 3), 0x00);
    ssb = read_ssb_bytes();
    EXPECT_EQ(ssb[2], 0x00) << "write after a retry";
    EXPECT_EQ(ssb[5], 6) << "write after a retry";
}

TEST_F(DiskCommandsTest, PioWriteStoresEachSectorAndStopsAtTheFirstFailure) {
    ASSERT_EQ(format_by_pio(20, 0, id_table(20, 0, 17)), 0x00);
    // i * 7 alone repeats every 256 bytes, which would make all four sectors equal. Adding i / 512
    // sets them apart: their first bytes are 0, 1, 2 and 3, so swapped sectors show.
    for (std::size_t i = 0; i < 4 * 512; ++i) buffer()[i] = static_cast<std::uint8_t>(i * 7 + i / 512);
    EXPECT_EQ(write_by_pio(20, 0, 5, 4), 0x00);
    for (std::uint8_t s = 0; s < 4; ++s) {
        const auto data = drive0().read_sector(20, 0, static_cast<std::uint8_t>(5 + s));
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(std::memcmp(data->data(), buffer() + s * 512, 512), 0) << "sector " << 5 + s;
    }

    drive0().force(20, 0, 11, SectorStatus::IdNotFound);
    const std::size_t before = drive0().accesses().size();
    EXPECT_EQ(write_by_pio(20, 0, 10, 4), 0x80);
    ASSERT_EQ(drive0().accesses().size() - before, 2u) << "no DRQ and no write after the failing sector";
    EXPECT_EQ(drive0().accesses().back(), (RecordingDrive::Access{'W', 20, 0, 11}));
    EXPECT_EQ(read_ssb_bytes()[5], 11);
}

TEST_F(DiskCommandsTest, DmaWriteTakesAllSectorsFromTheBuffer) {
    ASSERT_EQ(format_by_dma(33, 1, id_table(33, 1, 17)), 0x00);
    for (std::size_t i = 0; i < 17 * 512; ++i) buffer()[i] = static_cast<std::uint8_t>((i % 3) == 0 ? 0xDB : i);
    EXPECT_EQ(write_by_dma(33, 1, 1, 17), 0x00);
    for (std::uint8_t s = 1; s <= 17; ++s) {
        const auto data = drive0().read_sector(33, 1, s);
        ASSERT_TRUE(data.has_value());
        EXPECT_EQ(std::memcmp(data->data(), buffer() + (s - 1) * 512, 512), 0) << "sector " << int{s};
    }
    drive0().force(33, 1, 4, SectorStatus::WriteFault);
    EXPECT_EQ(write_by_dma(33, 1, 1, 17), 0x80);
    EXPECT_EQ(read_ssb_bytes()[0], 0x10);
    EXPECT_EQ(drive0().accesses().back(), (RecordingDrive::Access{'W', 33, 1, 4}));
}

// A run may name sector numbers past 255: no ID holds one, so the command
// ends there with the ID not found, after the drive took the sectors before.
TEST_F(DiskCommandsTest, ARunPastSector255EndsWithTheIdNotFoundAfterTheSectorsBefore) {
    auto table = id_table(40, 1, 2);
    // Byte 2 of an ID is its sector number, one byte wide. The two slots take the highest values,
    // 254 and 255, so the run of three meets both before it reaches 256.
    table[0 * 5 + 2] = 254;
    table[1 * 5 + 2] = 255;
    ASSERT_EQ(format_by_pio(40, 1, table), 0x00);

    std::size_t before = drive0().accesses().size();
    EXPECT_EQ(command(ccb(kVerify, 40, 1, 254, 3)), 0x80);
    EXPECT_EQ(read_ssb_bytes()[1], 0x01);
    ASSERT_EQ(drive0().accesses().size() - before, 2u);
    EXPECT_EQ(drive0().accesses().back(), (RecordingDrive::Access{'V', 40, 1, 255}));

    // The three buffer sectors are filled with 0xC0, 0xC1 and 0xC2. Sector 255 is the second of
    // the run, so it must end up holding 0xC1.
    for (std::size_t i = 0; i < 3 * 512; ++i) buffer()[i] = static_cast<std::uint8_t>(0xC0 + i / 512);
    before = drive0().accesses().size();
    EXPECT_EQ(write_by_dma(40, 1, 254, 3), 0x80);
    EXPECT_EQ(read_ssb_bytes()[1], 0x01);
    ASSERT_EQ(drive0().accesses().size() - before, 2u);
    EXPECT_EQ(drive0().accesses().back(), (RecordingDrive::Access{'W', 40, 1, 255}));
    EXPECT_EQ((*drive0().read_sector(40, 1, 255))[0], 0xC1);
}

TEST_F(DiskCommandsTest, PositionsOutsideTheDriveOrItsConfigurationFailWithoutTouchingIt) {
    // A configuration smaller than the drive: 300 cylinders, 2 heads.
    std::array<std::uint8_t, 14> csb = kDefaultCsb;
    // The cylinder count has its high byte first: 0x01 * 256 + 0x2C = 300, so 0 to 299 are valid.
    // Byte 13 is the head count. The array is a copy, so kDefaultCsb keeps its values.
    csb[10] = 0x01;
    csb[11] = 0x2C;
    csb[13] = 2;
    configure(0, csb);
    struct Row {
        const char* what;
        std::array<std::uint8_t, 6> block;
        std::uint8_t interrupt_status, ssb0, ssb1;
    };
    // Cylinder 300 is the first one past the configuration; 615 is beyond the drive as well and
    // gives the same answer. A head out of range again reads as 0x20 for a verify and 0x10 for a
    // write or a format. The last two rows are refused for the block itself, with status 0xC0 and
    // neither sense byte set.
    const Row rows[] = {
        {"verify beyond the configured cylinders", ccb(kVerify, 300, 0, 1, 1), 0x80, 0x08, 0x00},
        {"verify beyond the drive", ccb(kVerify, 615, 0, 1, 1), 0x80, 0x08, 0x00},
        {"verify beyond the configured heads", ccb(kVerify, 0, 2, 1, 1), 0x80, 0x00, 0x20},
        {"format beyond the configured heads", ccb(kFormat, 0, 3, 0, 17), 0x80, 0x10, 0x00},
        {"write beyond the configured heads", ccb(kWrite, 0, 2, 1, 1), 0x80, 0x10, 0x00},
        {"format beyond the configured cylinders", ccb(kFormat, 299 + 5, 0, 0, 17), 0x80, 0x08, 0x00},
        {"sector size 1 (256 bytes)", ccb(kVerify, 0, 0, 1, 1, 1), 0xC0, 0x00, 0x00},
        {"sector count 0", ccb(kWrite, 0, 0, 1, 0), 0xC0, 0x00, 0x00},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(command(row.block), row.interrupt_status) << row.what;
        const auto ssb = read_ssb_bytes();
        EXPECT_EQ(ssb[0], row.ssb0) << row.what;
        EXPECT_EQ(ssb[1], row.ssb1) << row.what;
        EXPECT_TRUE(wait_ready()) << row.what;
        // A refused format or write must not stop in AwaitingData, where the next row's command
        // would find the adapter waiting for a table or for sectors.
        EXPECT_EQ(machine().adapter().state(), sim::AdapterState::Idle) << row.what << ": no data phase";
    }
    EXPECT_TRUE(drive0().accesses().empty());
}

}  // namespace
}  // namespace quarnex::test
