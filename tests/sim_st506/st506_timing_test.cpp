// The adapter's commands on the drive's clock: seeks by the drive's profile,
// sectors met where their IDs stand on the track, a write's data supplied by
// the host at its own pace, and with real timing the command's end held
// until the clock gets there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "port/port_backend.h"
#include "sim/drive/rotation.h"
#include "tests/support/files.h"
#include "tests/support/sim_fixture.h"

namespace quarnex::test {
namespace {

constexpr double kRev = 16'666'667.0;       // ns, 3,600 rpm
constexpr double kSlot = 569 * kRev / 10416;  // one of 17 slots of an MFM track
constexpr double kMs = 1e6;

// The IDs of sectors 1..17 of a track at an interleave, placed as a format
// program places them: each sector `interleave` slots after the one before,
// on the next free slot when that one is taken.
std::vector<std::uint8_t> interleaved_table(std::uint16_t cylinder, std::uint8_t head, int interleave) {
    constexpr int n = 17;
    std::vector<int> sector_in_slot(n, 0);
    int slot = 0;
    for (int sector = 1; sector <= n; ++sector) {
        while (sector_in_slot[slot] != 0) slot = (slot + 1) % n;
        sector_in_slot[slot] = sector;
        slot = (slot + interleave) % n;
    }
    std::vector<std::uint8_t> table;
    for (int s : sector_in_slot) {
        const sim::SectorId id = sector_id(cylinder, head, static_cast<std::uint8_t>(s));
        table.insert(table.end(), id.bytes.begin(), id.bytes.end());
    }
    return table;
}

class DriveTiming : public SimMachineTest {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        build_with({});
    }
    // The machine as a run that shows the drive time has it.
    void build_with(sim::ClockConfig clock) {
        sim::MachineConfig config = default_config();
        config.clock = clock;
        config.clock.work_out_drive_time = true;
        build(std::move(config));
        prepare();
    }
    sim::OperationTimes times() const {
        const auto all = machine_ref().adapter().drive_times().operations();
        return all.empty() ? sim::OperationTimes{} : all.back();
    }
    const sim::Machine& machine_ref() const { return const_cast<DriveTiming*>(this)->machine(); }

    // The drive time and the waits for the next sector of what `body` does.
    template <typename Body>
    std::pair<double, double> cost_of(Body body) {
        const sim::OperationTimes before = times();
        body();
        const sim::OperationTimes after = times();
        return {static_cast<double>(after.drive_ns - before.drive_ns),
                static_cast<double>(after.lost_ns - before.lost_ns)};
    }
};

TEST_F(DriveTiming, VerifyOfSeventeenSectorsTakesAboutOneTurnPerInterleaveStep) {
    // From the first sector's slot to the end of the last: interleave 1 reads
    // 17 slots in a row; 2 goes round twice, ending on slot 15 (sector 17);
    // 3 three times, ending on slot 14. What comes before the first sector is
    // rotational latency, less than a turn.
    struct Case {
        int interleave;
        double span_ns;
        double lost_ns;
    };
    const Case cases[] = {
        {1, 17 * kSlot, 0},
        {2, kRev + 16 * kSlot, kRev - kSlot},
        {3, 2 * kRev + 15 * kSlot, 2 * kRev - 2 * kSlot},
    };
    for (const Case& c : cases) {
        const auto table = interleaved_table(0, 1, c.interleave);
        ASSERT_EQ(format_by_dma(0, 1, table), 0x00);
        for (int repeat = 0; repeat < 3; ++repeat) {
            const auto [drive_ns, lost_ns] = cost_of([&] { EXPECT_EQ(command(ccb(kVerify, 0, 1, 1, 17)), 0x00); });
            EXPECT_NEAR(lost_ns, c.lost_ns, 20.0) << "interleave " << c.interleave;
            EXPECT_GE(drive_ns, c.span_ns - 20) << "interleave " << c.interleave;
            EXPECT_LT(drive_ns, c.span_ns + kRev) << "interleave " << c.interleave;
        }
        // Sectors 1-5 alone stand i slots apart: 4 (i - 1) slots of waiting.
        const auto [drive_ns, lost_ns] = cost_of([&] { EXPECT_EQ(command(ccb(kVerify, 0, 1, 1, 5)), 0x00); });
        EXPECT_NEAR(lost_ns, 4 * (c.interleave - 1) * kSlot, 20.0) << "interleave " << c.interleave;
        EXPECT_GE(drive_ns, (4 * c.interleave + 1) * kSlot - 20) << "interleave " << c.interleave;
        EXPECT_LT(drive_ns, (4 * c.interleave + 1) * kSlot + kRev) << "interleave " << c.interleave;
    }
}

TEST_F(DriveTiming, AVerifyIsTimedByTheLayoutOfItsOwnTrackAsItStandsNow) {
    // The same verify again and again, on tracks laid out differently, and
    // on one track formatted again in between.
    struct Step {
        bool format;
        std::uint16_t cylinder;
        std::uint8_t head;
        int interleave;  // of the format, or of the track as it stands
    };
    const Step steps[] = {
        {true, 0, 1, 1}, {false, 0, 1, 1}, {true, 0, 1, 2}, {false, 0, 1, 2}, {true, 0, 0, 3},
        {false, 0, 1, 2}, {true, 1, 1, 1}, {false, 0, 1, 2}, {false, 1, 1, 1}, {false, 0, 0, 3},
    };
    int index = 0;
    for (const Step& s : steps) {
        ++index;
        if (s.format) {
            ASSERT_EQ(format_by_dma(s.cylinder, s.head, interleaved_table(s.cylinder, s.head, s.interleave)), 0x00);
        }
        const auto [drive_ns, lost_ns] =
            cost_of([&] { EXPECT_EQ(command(ccb(kVerify, s.cylinder, s.head, 1, 17)), 0x00) << "step " << index; });
        EXPECT_NEAR(lost_ns, (s.interleave - 1) * (kRev - kSlot), 20.0) << "step " << index;
    }
}

// The retry after a failed track verify asks for one sector at a time, from
// the failing one (verified again) to the last: each command is timed by its
// own sector's slot, not by the run a command before it worked out. After
// each the platter stands just past the end of that sector's slot, slot k
// of 17 ending (k + 1) slot lengths after the index; only the polls of the
// answer come after.
TEST_F(DriveTiming, ARetryPassTimesEachSingleSectorAtItsOwnSlot) {
    for (int interleave : {1, 3}) {
        SCOPED_TRACE("interleave " + std::to_string(interleave));
        const auto table = interleaved_table(0, 1, interleave);
        ASSERT_EQ(format_by_dma(0, 1, table), 0x00);
        std::vector<int> slot_of(18, -1);
        for (int k = 0; k < 17; ++k) slot_of[table[static_cast<std::size_t>(k) * 5 + 2]] = k;
        ASSERT_EQ(command(ccb(kVerify, 0, 1, 1, 17)), 0x00) << "the track verify before the retry";
        std::vector<int> retried = {9};
        for (int s = 9; s <= 17; ++s) retried.push_back(s);
        for (int s : retried) {
            const auto [drive_ns, lost_ns] = cost_of([&] {
                EXPECT_EQ(command(ccb(kVerify, 0, 1, static_cast<std::uint8_t>(s), 1)), 0x00) << "sector " << s;
            });
            const double angle = static_cast<double>(machine().clock().now() % sim::kRevolutionNs);
            const double slot_end = (slot_of[static_cast<std::size_t>(s)] + 1) * kSlot;
            EXPECT_GE(angle, slot_end - 20) << "sector " << s;
            EXPECT_LT(angle, slot_end + 0.1 * kMs) << "sector " << s;
            // Its slot, after at most a turn of waiting for it: at interleave
            // 1 the next sector's slot has begun by the time its command is
            // in, so each waits a whole turn.
            EXPECT_GE(drive_ns, kSlot - 20) << "sector " << s;
            EXPECT_LT(drive_ns, kRev + kSlot + 20) << "sector " << s;
            EXPECT_EQ(lost_ns, 0) << "one sector waits for no other";
        }
    }
}

// A run that shows no drive time (no clock option, no trace) works none out;
// its commands answer as they do with it worked out, and a trace alone
// turns it on, since the trace shows it.
TEST_F(SimMachineTest, TheDriveTimeIsWorkedOutOnlyWhereSomethingShowsIt) {
    struct Case {
        const char* what;
        bool work_out;
        bool trace;
        bool timed;
    };
    TempDir dir;
    const Case cases[] = {
        {"no clock option, no trace", false, false, false},
        {"a clock option", true, false, true},
        {"a trace", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sim::MachineConfig config = default_config();
        config.clock.work_out_drive_time = c.work_out;
        if (c.trace) config.trace_path = dir.file("machine.trace");
        build(std::move(config));
        prepare();
        ASSERT_EQ(format_by_dma(3, 1, interleaved_table(3, 1, 2)), 0x00);
        EXPECT_EQ(command(ccb(kVerify, 3, 1, 1, 17)), 0x00);
        const auto operations = machine().adapter().drive_times().operations();
        if (!c.timed) {
            EXPECT_TRUE(operations.empty());
            continue;
        }
        ASSERT_EQ(operations.size(), 1u);
        EXPECT_EQ(operations[0].formats, 1u);
        EXPECT_EQ(operations[0].verifies, 1u);
        // Interleave 2: sector 17 stands a turn and 16 slots after sector 1.
        EXPECT_GT(operations[0].lost_ns, 15'000'000u);
    }
}

// The IDs of one track in slot order, interleave 1.
std::vector<std::uint8_t> table_of(std::uint16_t cylinder, std::uint8_t head, const std::vector<int>& sectors) {
    std::vector<std::uint8_t> table;
    for (int s : sectors) {
        const sim::SectorId id = sector_id(cylinder, head, static_cast<std::uint8_t>(s));
        table.insert(table.end(), id.bytes.begin(), id.bytes.end());
    }
    return table;
}

TEST_F(DriveTiming, ARetriedSectorCostsATurnAndAMissingIdTheSearchTillTheSecondIndex) {
    // From the first sector's slot start (less than a turn of latency before
    // it). A sector read again takes one more revolution. A sector whose ID is
    // not on the track ends the command once the index has passed twice after
    // the sector before: with sector 1 in slot 0, two turns from its start
    // whatever came before. Past sector 255 no ID can be found either.
    std::vector<int> plain, without_5, high;
    for (int s = 1; s <= 17; ++s) plain.push_back(s);
    without_5 = plain;
    without_5[4] = 18;
    for (int s = 239; s <= 255; ++s) high.push_back(s);
    struct Case {
        const char* what;
        std::vector<int> ids;
        bool dma_write;
        int first, count, retried;
        std::uint8_t status;
        double span_ns;  // from the first sector's slot start
    };
    const Case cases[] = {
        {"verify, all found", plain, false, 1, 17, 0, 0x00, 17 * kSlot},
        {"verify, sector 5 not on the track", without_5, false, 1, 17, 0, 0x80, 2 * kRev},
        {"verify past sector 255", high, false, 250, 10, 0, 0x80, 2 * kRev - 11 * kSlot},
        {"DMA write, sector 5 not on the track", without_5, true, 1, 17, 0, 0x80, 2 * kRev},
        {"DMA write past sector 255", high, true, 250, 10, 0, 0x80, 2 * kRev - 11 * kSlot},
        // Last: the sector stays forced.
        {"verify, sector 5 read again", plain, false, 1, 17, 5, 0x04, 17 * kSlot + kRev},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(format_by_dma(0, 1, table_of(0, 1, c.ids)), 0x00) << c.what;
        if (c.retried != 0) drive0().force(0, 1, static_cast<std::uint8_t>(c.retried), sim::SectorStatus::RetryCorrected);
        const auto [drive_ns, lost_ns] = cost_of([&] {
            const auto first = static_cast<std::uint8_t>(c.first);
            const auto count = static_cast<std::uint8_t>(c.count);
            EXPECT_EQ(c.dma_write ? write_by_dma(0, 1, first, count) : command(ccb(kVerify, 0, 1, first, count)),
                      c.status)
                << c.what;
        });
        EXPECT_NEAR(lost_ns, 0.0, 20.0) << c.what << ": at interleave 1 no sector waits for the next";
        EXPECT_GE(drive_ns, c.span_ns - 20) << c.what;
        // A DMA write's first sector may wait for its data to come in.
        EXPECT_LT(drive_ns, c.span_ns + kRev + (c.dma_write ? kMs : 0)) << c.what;
        ASSERT_TRUE(wait_ready()) << c.what;
    }
}

TEST_F(DriveTiming, SeeksTakeTheProfileAndAnInitialiseRecalibrates) {
    ASSERT_EQ(format_by_dma(205, 0, id_table(205, 0, 17)), 0x00);
    EXPECT_EQ(machine().adapter().head_cylinder(0), 205);
    ASSERT_EQ(format_by_dma(0, 0, id_table(0, 0, 17)), 0x00);
    ASSERT_EQ(format_by_dma(614, 2, id_table(614, 2, 17)), 0x00);

    // A verify one track long after a seek: the seek, then at most a turn of
    // latency and the 17 slots.
    struct Case {
        std::uint16_t from;
        std::uint16_t to;
        double seek_ms;
    };
    const Case cases[] = {{614, 0, 150}, {0, 205, 65}, {205, 205, 0}, {205, 206, 20}};
    ASSERT_EQ(format_by_dma(206, 0, id_table(206, 0, 17)), 0x00);
    ASSERT_EQ(command(ccb(kVerify, 614, 2, 1, 17)), 0x00);
    for (const Case& c : cases) {
        ASSERT_EQ(machine().adapter().head_cylinder(0), c.from);
        const auto [drive_ns, lost_ns] = cost_of([&] { EXPECT_EQ(command(ccb(kVerify, c.to, 0, 1, 17)), 0x00); });
        EXPECT_GE(drive_ns, c.seek_ms * kMs + 17 * kSlot - 20) << c.from << " to " << c.to;
        EXPECT_LT(drive_ns, c.seek_ms * kMs + 17 * kSlot + kRev) << c.from << " to " << c.to;
        EXPECT_EQ(machine().adapter().head_cylinder(0), c.to);
    }
    // The heads stand on 206; the next operation's initialise takes them
    // back to cylinder 0: 206 cylinders, one past the average distance.
    ASSERT_TRUE(wait_ready());
    const std::uint64_t before = machine().clock().now();
    prepare();
    EXPECT_EQ(machine().adapter().head_cylinder(0), 0);
    const double seek_ns = (65 + 85.0 * 1 / 409) * kMs;
    EXPECT_GE(static_cast<double>(machine().clock().now() - before), seek_ns);
    EXPECT_LT(static_cast<double>(machine().clock().now() - before), seek_ns + 0.2 * kMs);

    // On cylinder 0 already, the recalibrate still settles: 3 ms.
    ASSERT_TRUE(wait_ready());
    const std::uint64_t again = machine().clock().now();
    prepare();
    EXPECT_GE(static_cast<double>(machine().clock().now() - again), 3 * kMs);
    EXPECT_LT(static_cast<double>(machine().clock().now() - again), 3.2 * kMs);
}

TEST_F(DriveTiming, FormatWaitsForTheIndexThenTakesOneTurn) {
    for (std::uint8_t head = 0; head < 4; ++head) {
        const auto [drive_ns, lost_ns] = cost_of([&] { EXPECT_EQ(format_by_dma(0, head, id_table(0, head, 17)), 0x00); });
        EXPECT_GE(drive_ns, kRev) << int(head);
        EXPECT_LE(drive_ns, 2 * kRev) << int(head);
        EXPECT_EQ(lost_ns, 0);
        // It ended at an index; only the polls of the answer came after.
        EXPECT_LT(static_cast<double>(machine().clock().now() % sim::kRevolutionNs), 0.1 * kMs) << int(head);
    }
}

TEST_F(DriveTiming, AWriteWaitsForItsDataFromTheHost) {
    // By programmed I/O a sector's 256 words take the host 256 port accesses;
    // the ID and the gap before the data field pass in 40 bytes (64 us). At
    // interleave 1 a 1 us access is too slow: every sector after the first
    // misses its slot and waits a whole turn. At interleave 2 the skipped
    // slot gives the host time; a host ten times faster keeps up even at 1.
    // DMA at 2 MB/s brings each sector in 256 us, well inside a slot.
    struct Case {
        const char* what;
        std::uint64_t io_cost_ns;
        int interleave;
        bool dma;
        double lost_ns;
    };
    const Case cases[] = {
        {"PIO, interleave 1, 1 us accesses", 1000, 1, false, 16 * kRev},
        {"PIO, interleave 2, 1 us accesses", 1000, 2, false, kRev - kSlot},
        {"PIO, interleave 1, 100 ns accesses", 100, 1, false, 0},
        {"DMA, interleave 1", 1000, 1, true, 0},
    };
    for (const Case& c : cases) {
        build_with({c.io_cost_ns, sim::TimingMode::Counted, false});
        ASSERT_EQ(format_by_dma(3, 1, interleaved_table(3, 1, c.interleave)), 0x00) << c.what;
        const auto [drive_ns, lost_ns] = cost_of([&] {
            EXPECT_EQ(c.dma ? write_by_dma(3, 1, 1, 17) : write_by_pio(3, 1, 1, 17), 0x00) << c.what;
        });
        EXPECT_NEAR(lost_ns, c.lost_ns, 100.0) << c.what;
        EXPECT_GT(drive_ns, lost_ns + 17 * kSlot - 100) << c.what;
        ASSERT_TRUE(wait_ready());
    }
}

TEST_F(DriveTiming, ADmaWriteBeginsOnlyOnceItsFirstSectorIsIn) {
    // With 10 ms port accesses the host spends the accesses from the command's
    // acceptance to the transfer (attention 0x65, the DMA controller's mask,
    // mode, address, count and unmask, the request) before any data is in:
    // at least seven, 70 ms, where the drive alone would be done within a
    // turn of latency and one turn of sectors.
    build_with({10'000'000, sim::TimingMode::Counted, false});
    ASSERT_EQ(format_by_dma(3, 1, interleaved_table(3, 1, 1)), 0x00);
    const auto [drive_ns, lost_ns] = cost_of([&] { EXPECT_EQ(write_by_dma(3, 1, 1, 17), 0x00); });
    EXPECT_GT(drive_ns, 70 * kMs + 17 * kSlot);
    EXPECT_NEAR(lost_ns, 0.0, 20.0) << "the later sectors are in before their slots come round";
}

TEST_F(DriveTiming, CountedTimingAnswersAfterAFewPollsAndTheClockLeapsOver) {
    ASSERT_EQ(format_by_dma(100, 0, id_table(100, 0, 17)), 0x00);
    ASSERT_TRUE(wait_ready());
    const std::uint64_t polls_before = machine().status_polls();
    const std::uint64_t clock_before = machine().clock().now();
    EXPECT_EQ(command(ccb(kVerify, 100, 0, 1, 17)), 0x00);
    EXPECT_LT(machine().status_polls() - polls_before, 20u);
    // At least the slots of the verify have passed on the clock.
    EXPECT_GT(static_cast<double>(machine().clock().now() - clock_before), 17 * kSlot);
}

// Real timing: the interrupt that ends a command comes only once the
// command's drive time has passed, each status poll moving the clock on.
class RealDriveTiming : public DriveTiming {
protected:
    void SetUp() override {
        SimMachineTest::SetUp();
        build_with({1000, sim::TimingMode::Real, false});
    }
    // Status polls until the interrupt bit, up to `limit`; -1 without it.
    long polls_to_interrupt(long limit) {
        for (long i = 1; i <= limit; ++i) {
            if ((status() & 0x02) != 0) return i;
        }
        return -1;
    }
    void send_verify(std::uint16_t cylinder) {
        EXPECT_TRUE(poll_until(0x15, 0x00, 100000));
        send_block(0x80, ccb(kVerify, cylinder, 0, 1, 17));
    }
};

TEST_F(RealDriveTiming, TheEndOfACommandWaitsForItsDriveTime) {
    ASSERT_TRUE(poll_until(0x15, 0x00, 100000));
    // The format's own end is held too: a turn or two.
    EXPECT_EQ(command(ccb(kFormat, 0, 0, 0, 17)), 0x00) << "the command is accepted at once";
    const auto table = id_table(0, 0, 17);
    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, 0x10);
    send_pio_words(table);
    const long format_polls = polls_to_interrupt(3'000'000);
    EXPECT_GT(format_polls, static_cast<long>(kRev / 1000) - 200);
    EXPECT_LT(format_polls, static_cast<long>(2 * kRev / 1000) + 200);
    EXPECT_EQ(interrupt_status(), 0x00);

    send_verify(0);
    const long verify_polls = polls_to_interrupt(3'000'000);
    // Each poll is one 1 us port access: the polls cover the verify's 17
    // slots and its latency, and not much more.
    EXPECT_GT(verify_polls, static_cast<long>(17 * kSlot / 1000) - 10);
    EXPECT_LT(verify_polls, static_cast<long>((17 * kSlot + kRev) / 1000) + 50);
    EXPECT_EQ(interrupt_status(), 0x00);
}

TEST_F(RealDriveTiming, TheSlowDriveOutlastsAWaitsPolls) {
    sim::MachineConfig config = default_config();
    config.clock.mode = sim::TimingMode::Real;
    config.faults.push_back(sim::parse_fault_spec("slow-drive").value());
    build(std::move(config));
    prepare();  // the initialise finds the heads on cylinder 0: no seek
    EXPECT_EQ(command(ccb(kFormat, 1, 0, 0, 17)), 0x00) << "the command is accepted at once";
    pc::port_write_byte(0x322, 0x64);
    pc::port_write_byte(0x324, 0x10);
    send_pio_words(id_table(1, 0, 17));
    // A wait of the program polls 524,288 times, each pass a status read and a
    // keyboard test: about a second at 1 us. The one-cylinder seek takes 2 s.
    EXPECT_EQ(polls_to_interrupt(1'048'576), -1);
    EXPECT_TRUE(is_busy(machine().adapter().state()));
    const long rest = polls_to_interrupt(1'200'000);
    EXPECT_GT(rest, 0) << "the format ends after its 2 s seek and a turn or two";
    EXPECT_EQ(interrupt_status(), 0x00);
}

}  // namespace
}  // namespace quarnex::test
