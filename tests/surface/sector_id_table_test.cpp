/*
 * Tests the table of five-byte sector IDs that a track format is given, by writing it into a
 * guarded buffer and comparing it entry by entry with layouts worked out by hand. The fixtures
 * share the global program state: they point its format buffer at their own array and set the
 * drive's geometry and the bad-sector flags there. A table is built first and flagged second,
 * because flagging changes the entries already laid out. With one bad sector and a free spare,
 * flagging also moves numbers and remembers the shift, which later passes over the same track must
 * find again.
 */
#include "surface/sector_id_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "state/program_state.h"

namespace quarnex {
namespace {

// A byte that still holds this value counts as not written. The check cannot notice a stray write
// that happens to store the same value.
constexpr std::uint8_t kSentinel = 0xAA;

class SectorIdTable : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests that set few parameters lean on these defaults: 17 sectors, consecutive placement,
        // no skew and the spare switched off. The defaults must also leave no remembered shift, or
        // one test's marking would change the next test's tables.
        assign_defaults(state);
        buffer_.fill(kSentinel);
        // The state keeps a bare pointer into this fixture, so TearDown clears it before the array
        // goes away.
        state.format_buffer = buffer_.data();
    }
    void TearDown() override { state.format_buffer = nullptr; }

    DriveParameters& drive() { return state.drive_parameters; }
    // Entry k counts from 0 in the order the sectors lie on the track. Byte 0 holds the head, the
    // high cylinder bits and the bad bit, byte 1 the low cylinder byte, byte 2 the sector number.
    const std::uint8_t* id(std::size_t k) const { return buffer_.data() + k * kIdEntryBytes; }

    // The sector numbers in entry order, the spare included; an entry with number 0 is an unused
    // spare or a bad spot that was shifted out.
    std::vector<int> numbers() const {
        std::vector<int> out;
        for (std::size_t k = 0; k < drive_entries(); ++k) out.push_back(id(k)[2]);
        return out;
    }
    // The result holds entry positions, not sector numbers. With interleave 3 and 17 sectors, bad
    // sectors 2 and 7 stand in entries 3 and 1, so the set is {1, 3}.
    std::set<std::size_t> bad_entries() const {
        std::set<std::size_t> out;
        for (std::size_t k = 0; k < drive_entries(); ++k)
            if (id(k)[0] & kIdBadBit) out.insert(k);
        return out;
    }
    std::size_t drive_entries() const { return state.drive_parameters.sectors_per_track; }

    // Replaces all earlier results, so a call lists everything that fails in that pass. The index
    // is the sector number from 1, not the entry.
    void flag(std::initializer_list<int> sectors) {
        state.sector_bad_flags.fill(0);
        for (int s : sectors) state.sector_bad_flags[static_cast<std::size_t>(s)] = 1;
    }

    // Must be longer than the longest table under test, 255 entries of five bytes, because the
    // guard byte at index 1275 is read as well.
    std::array<std::uint8_t, kHeapBlockBytes> buffer_{};
};

// Sector numbers 1..n starting at entry `start`, one per entry (interleave 1),
// followed by `tail` (the spare entry, if any).
std::vector<int> rotated(int n, int start, std::initializer_list<int> tail = {}) {
    std::vector<int> out(static_cast<std::size_t>(n));
    // For n = 17 and start = 2, sector 1 goes to entry 2, sector 16 wraps to entry 0 and sector 17
    // to entry 1. The remainder needs n to be at least 1.
    for (int j = 1; j <= n; ++j) out[static_cast<std::size_t>((start + j - 1) % n)] = j;
    out.insert(out.end(), tail);
    return out;
}

// The defaults describe a plain track at cylinder 0, head 0, so a case names just what it changes.
struct TableCase {
    const char* name;
    std::uint8_t sectors_per_track = 17;
    std::uint8_t heads = 4;
    std::uint8_t interleave = 1;
    std::uint16_t head_skew = 0;
    std::uint16_t cylinder_skew = 0;
    bool spare = false;
    std::uint16_t cylinder = 0;
    std::uint8_t head = 0;
    // An empty list also means that flag_bad_sectors is not called, so such a case checks the
    // builder alone.
    std::vector<int> bad = {};  // flagged sector numbers; empty: table only
    std::vector<int> expected_numbers = {};
    std::set<std::size_t> expected_bad_entries = {};
    // The head sits in the high four bits; cylinder bits 8 and 9 go to bits 0 and 1, and bit 10 to
    // bit 3. Cylinder 1234 is 0x4D2, so head 5 gives 0x50 + 0x08 = 0x58.
    std::uint8_t expected_byte0 = 0;  // without the bad bit
    std::uint8_t expected_byte1 = 0;
};

// With n numbered sectors, a = ((heads - 1) * head skew + cylinder skew) mod n, b = (cylinder * a)
// mod n, and sector 1 starts at (b + head * head skew) mod n, with 16-bit wrapping before each
// remainder. Four heads, head skew 2, cylinder skew 1 and cylinder 1 give 3 * 2 + 1 = 7. Later
// sectors step on by the interleave and search forward for a free entry; the spare stays last,
// outside n.
const TableCase kTableCases[] = {
    {.name = "interleave 3",
     .interleave = 3,
     .expected_numbers = {1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17, 6, 12},
     .expected_byte0 = 0x00,
     .expected_byte1 = 0x00},
    {.name = "head skew moves head 1 by two entries",
     .interleave = 3,
     .head_skew = 2,
     .head = 1,
     .expected_numbers = {6, 12, 1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17},
     .expected_byte0 = 0x10,
     .expected_byte1 = 0x00},
    {.name = "next cylinder starts after the last head's skew",
     .interleave = 3,
     .head_skew = 2,
     .cylinder = 1,
     .expected_numbers = {16, 5, 11, 17, 6, 12, 1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10},
     .expected_byte0 = 0x00,
     .expected_byte1 = 0x01},
    {.name = "cylinder skew adds to it",
     .interleave = 3,
     .head_skew = 2,
     .cylinder_skew = 1,
     .cylinder = 1,
     .expected_numbers = {10, 16, 5, 11, 17, 6, 12, 1, 7, 13, 2, 8, 14, 3, 9, 15, 4},
     .expected_byte0 = 0x00,
     .expected_byte1 = 0x01},
    {.name = "spare sector, interleave 2 meets entry 0 again",
     .interleave = 2,
     .spare = true,
     .expected_numbers = {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16, 0},
     .expected_byte0 = 0x00,
     .expected_byte1 = 0x00},
    {.name = "free-entry search wraps inside the numbered entries",
     .interleave = 2,
     .head_skew = 1,
     .spare = true,
     .cylinder = 5,
     .expected_numbers = {9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16, 1, 0},
     .expected_byte0 = 0x00,
     .expected_byte1 = 0x05},
    {.name = "interleave 0 places sectors consecutively",
     .interleave = 0,
     .head_skew = 1,
     .cylinder = 3,
     .head = 2,
     .expected_numbers = {7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 1, 2, 3, 4, 5, 6},
     .expected_byte0 = 0x20,
     .expected_byte1 = 0x03},
    {.name = "26 sectors, 8 heads, cylinder 1234 head 5",
     .sectors_per_track = 26,
     .heads = 8,
     .cylinder = 1234,
     .head = 5,
     .expected_numbers = rotated(26, 0),
     .expected_byte0 = 0x58,
     .expected_byte1 = 0xD2},
    // (3 * 40000) and (2 * 40000) wrap at 65536: start entry 2, not 6.
    {.name = "skew products are reduced modulo 65536",
     .head_skew = 40000,
     .cylinder = 3,
     .head = 2,
     .expected_numbers = rotated(17, 2),
     .expected_byte0 = 0x20,
     .expected_byte1 = 0x03},
    // 60000 * 13 wraps at 65536: start entry (12 + 14464) mod 17 = 9, not 11.
    {.name = "cylinder product is reduced modulo 65536",
     .head_skew = 40000,
     .cylinder = 60000,
     .head = 2,
     .expected_numbers = rotated(17, 9),
     .expected_byte0 = 0x22,
     .expected_byte1 = 0x60},
    // 65535 + 1 is 0 in 16 bits, so a is 0: start entry 0. Without the
    // reduction a would be 65536 mod 17 = 1.
    {.name = "skew sum is reduced modulo 65536",
     .heads = 2,
     .head_skew = 65535,
     .cylinder_skew = 1,
     .cylinder = 1,
     .expected_numbers = rotated(17, 0),
     .expected_byte0 = 0x00,
     .expected_byte1 = 0x01},
    // a = b = 3; 3 + 65535 is 2 in 16 bits: start entry 2, not 65538 mod 17 = 3.
    {.name = "head offset sum is reduced modulo 65536",
     .heads = 1,
     .head_skew = 65535,
     .cylinder_skew = 3,
     .cylinder = 1,
     .head = 1,
     .expected_numbers = rotated(17, 2),
     .expected_byte0 = 0x10,
     .expected_byte1 = 0x01},
    // (0 - 1) * 2 is 65534 in 16 bits: start entry 16.
    {.name = "no heads: heads - 1 wraps to 65535",
     .heads = 0,
     .head_skew = 2,
     .cylinder = 1,
     .expected_numbers = rotated(17, 16),
     .expected_byte0 = 0x00,
     .expected_byte1 = 0x01},
    // 65535 * 65535 is 1 modulo 65536: start entry 1. The product must be
    // taken in unsigned arithmetic; in int it overflows.
    {.name = "no heads with the largest head skew",
     .heads = 0,
     .head_skew = 65535,
     .cylinder = 1,
     .expected_numbers = rotated(17, 1),
     .expected_byte0 = 0x00,
     .expected_byte1 = 0x01},
    {.name = "single bad sector takes the spare's number",
     .spare = true,
     .bad = {5},
     .expected_numbers = {1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
     .expected_bad_entries = {4},
     .expected_byte0 = 0x00,
     .expected_byte1 = 0x00},
    {.name = "shift with interleave 3",
     .interleave = 3,
     .spare = true,
     .bad = {2},
     .expected_numbers = {1, 12, 7, 0, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5, 16, 11, 6},
     .expected_bad_entries = {3},
     .expected_byte0 = 0x00,
     .expected_byte1 = 0x00},
    {.name = "bad sector in the last numbered entry",
     .interleave = 3,
     .spare = true,
     .bad = {6},
     .expected_numbers = {1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5, 16, 11, 0, 6},
     .expected_bad_entries = {15},
     .expected_byte0 = 0x00,
     .expected_byte1 = 0x00},
    {.name = "without a spare nothing moves",
     .interleave = 3,
     .bad = {2, 7},
     .expected_numbers = {1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17, 6, 12},
     .expected_bad_entries = {1, 3},
     .expected_byte0 = 0x00,
     .expected_byte1 = 0x00},
    // Two bad sectors cannot both take the one spare, so neither does.
    {.name = "two bad sectors on a spare track: no shift",
     .spare = true,
     .bad = {3, 9},
     .expected_numbers = rotated(16, 0, {0}),
     .expected_bad_entries = {2, 8},
     .expected_byte0 = 0x00,
     .expected_byte1 = 0x00},
};

TEST_F(SectorIdTable, BuildsAndFlagsTheTrackTable) {
    for (const TableCase& c : kTableCases) {
        SCOPED_TRACE(c.name);
        // Several cases mark cylinder 0, head 0, so the state must be fresh for each one: a shift
        // remembered from the case before would move this case's numbers. The refill also restores
        // the guard byte.
        SetUp();
        drive().sectors_per_track = c.sectors_per_track;
        drive().heads = c.heads;
        drive().interleave = c.interleave;
        drive().head_skew = c.head_skew;
        drive().cylinder_skew = c.cylinder_skew;
        drive().spare_sector_flag = c.spare ? 1 : 0;
        state.sector_bad_flags.fill(0);
        for (int s : c.bad) state.sector_bad_flags[static_cast<std::size_t>(s)] = 1;

        build_id_table(c.cylinder, c.head);
        if (!c.bad.empty()) flag_bad_sectors();

        EXPECT_EQ(numbers(), c.expected_numbers);
        EXPECT_EQ(bad_entries(), c.expected_bad_entries);
        for (std::size_t k = 0; k < c.sectors_per_track; ++k) {
            SCOPED_TRACE("entry " + std::to_string(k));
            // The bad bit shares byte 0 with head and cylinder, so it is masked out here and
            // checked through bad_entries instead.
            EXPECT_EQ(id(k)[0] & ~kIdBadBit, c.expected_byte0);
            EXPECT_EQ(id(k)[1], c.expected_byte1);
            EXPECT_EQ(id(k)[3], 2);
            EXPECT_EQ(id(k)[4], 0);
        }
        // The first byte after the last entry, for instance index 85 for 17 sectors.
        EXPECT_EQ(buffer_[c.sectors_per_track * kIdEntryBytes], kSentinel)
            << "wrote past the table";
        EXPECT_EQ(drive().current_cylinder, 0) << "the position is an argument, not state";
        EXPECT_EQ(drive().current_head, 0);
    }
}

// The second build must clear the bad bit left in the buffer by the first, not merely rewrite the
// numbers. No spare is set, so flagging sector 2 moves nothing.
TEST_F(SectorIdTable, RebuildingOverwritesAnEarlierTable) {
    drive().interleave = 3;
    flag({2});
    build_id_table(7, 1);
    flag_bad_sectors();
    build_id_table(0, 0);
    EXPECT_EQ(numbers(), (std::vector<int>{1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17, 6, 12}));
    EXPECT_TRUE(bad_entries().empty());
}

// A track without numbered sectors has no divisor for its start entry.
TEST_F(SectorIdTable, NoNumberedSectorsWritesOnlyWhatExists) {
    drive().sectors_per_track = 0;
    flag({1});
    build_id_table(3, 1);
    flag_bad_sectors();
    for (std::size_t i = 0; i < 64; ++i) ASSERT_EQ(buffer_[i], kSentinel) << i;
    EXPECT_EQ(numbered_sector_count(), 0);

    // Taking the spare away from zero sectors must not wrap round to a large count.
    drive().spare_sector_flag = 1;
    EXPECT_EQ(numbered_sector_count(), 0) << "no sectors leave no spare either";

    // The one sector is the spare itself, so nothing is numbered, yet its entry is still written
    // with number 0, head 1 (0x10) and cylinder 3.
    drive().sectors_per_track = 1;
    state.sector_bad_flags.fill(0);
    build_id_table(3, 1);
    flag_bad_sectors();
    EXPECT_EQ(numbers(), std::vector<int>{0});
    EXPECT_EQ(id(0)[0], 0x10);
    EXPECT_EQ(id(0)[1], 3);
    EXPECT_EQ(buffer_[5], kSentinel);

    flag({1});  // index sectors_per_track: the spare answered bad
    build_id_table(3, 1);
    flag_bad_sectors();
    EXPECT_EQ(bad_entries(), std::set<std::size_t>{0});
    EXPECT_EQ(state.shifted_tracks.count, 0);
}

// The flags cover sectors 1 to 40, so flagging must stop there even though the table runs on. With
// consecutive placement those sectors stand in entries 0 to 39.
TEST_F(SectorIdTable, MoreThanFortySectorsNeverFlagsPastTheFlags) {
    drive().sectors_per_track = 45;
    state.sector_bad_flags.fill(1);
    build_id_table(0, 0);
    flag_bad_sectors();
    std::set<std::size_t> first_forty;
    for (std::size_t k = 0; k < 40; ++k) first_forty.insert(k);
    EXPECT_EQ(bad_entries(), first_forty) << "sectors 41 to 45 have no flag";
    EXPECT_EQ(numbers(), rotated(45, 0));
}

// The largest sector count, with 254 numbered sectors and one spare. The spare's own result would
// have index 255, beyond the flags, and has to be taken as not bad for the shift to happen.
TEST_F(SectorIdTable, FullByteOfSectorsStaysInsideTheBuffer) {
    drive().sectors_per_track = 255;
    drive().spare_sector_flag = 1;
    drive().interleave = 7;
    flag({40});
    build_id_table(2047, 15);
    flag_bad_sectors();
    EXPECT_EQ(buffer_[255 * kIdEntryBytes], kSentinel);
    std::vector<int> sorted = numbers();
    std::sort(sorted.begin(), sorted.end());
    // The shift keeps the numbers a full set: the bad entry takes the spare's 0, and the last
    // number moves into the spare entry.
    std::vector<int> all(255);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(sorted, all) << "every number 0..254 exactly once";
    EXPECT_EQ(bad_entries().size(), 1u);
    EXPECT_EQ(id(*bad_entries().begin())[2], 0) << "sector 40 shifted onto the spare";
}

// Covers repeated marking of a track, where a second pass must recognise a bad spot that the first
// one moved onto the spare.
class ShiftedTrackRemarking : public SectorIdTable {
protected:
    void SetUp() override {
        // Has to come first, since it resets the drive parameters and would undo the spare flag.
        SectorIdTable::SetUp();
        drive().spare_sector_flag = 1;
    }
    // One marking pass of a track: table, flags, as the marking code does it.
    void mark(std::uint16_t cylinder, std::uint8_t head, std::initializer_list<int> sectors) {
        // The remembered shifts are left alone between calls, so successive calls act as
        // successive passes over one disk.
        flag(sectors);
        build_id_table(cylinder, head);
        flag_bad_sectors();
    }
    // Equals sectors_per_track. With a spare the numbered sectors end at 16, so index 17 is free
    // for the spare's result.
    static constexpr int kSpareResult = 17;  // where the spare's test result is kept
};

TEST_F(ShiftedTrackRemarking, EarlierShiftIsKeptWhenAnotherSectorGoesBad) {
    mark(12, 3, {5});
    ASSERT_EQ(bad_entries(), std::set<std::size_t>{4});

    // Second pass: the old bad spot answers as the spare; sector 10 now lies
    // at entry 10 (it stood at entry 9 before the shift) and fails too.
    mark(12, 3, {10, kSpareResult});
    // Entry 4 keeps number 0 because the remembered shift is applied again. Without it, sector 10
    // would be looked for at entry 9 and the failing spare at entry 16.
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    EXPECT_EQ(bad_entries(), (std::set<std::size_t>{4, 10}));

    // Third pass: the one that moved into the spare entry can be flagged too.
    mark(12, 3, {10, 16, kSpareResult});
    EXPECT_EQ(bad_entries(), (std::set<std::size_t>{4, 10, 16}));
    // Repeated passes reuse the track's record instead of adding one.
    EXPECT_EQ(state.shifted_tracks.count, 1);
}

// With interleave 3 and 16 numbered sectors, sector 2 stands in entry 3. The pass over head 2 in
// between checks that a record is matched by head as well as cylinder.
TEST_F(ShiftedTrackRemarking, ShiftIsRememberedPerTrack) {
    drive().interleave = 3;
    mark(12, 3, {2});
    mark(12, 2, {});
    EXPECT_EQ(numbers(), (std::vector<int>{1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5, 16, 11, 6, 0}))
        << "another head of the same cylinder keeps its plain numbering";
    mark(12, 3, {kSpareResult});
    EXPECT_EQ(numbers(), (std::vector<int>{1, 12, 7, 0, 2, 13, 8, 3, 14, 9, 4, 15, 10, 5, 16, 11, 6}));
    EXPECT_EQ(bad_entries(), std::set<std::size_t>{3});
}

// A look-up of which sector stands where uses the numbering the track carries.
TEST_F(ShiftedTrackRemarking, LookupTableCanTakeTheRememberedShift) {
    // build_id_table alone lays out the plain numbering, so a look-up has to call
    // apply_remembered_shift after it. The result tells whether the track had a shift, and on
    // false the table stays as built.
    mark(12, 3, {5});
    build_id_table(12, 3);
    EXPECT_TRUE(apply_remembered_shift());
    EXPECT_EQ(numbers(), (std::vector<int>{1, 2, 3, 4, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    build_id_table(12, 2);
    EXPECT_FALSE(apply_remembered_shift());
    EXPECT_EQ(numbers(), rotated(16, 0, {0}));
    EXPECT_TRUE(bad_entries().empty());
}

// A plain format writes the unshifted numbering to the track, so a shift kept after it would no
// longer match the disk.
TEST_F(ShiftedTrackRemarking, ForgottenAfterAPlainFormat) {
    mark(12, 3, {5});
    forget_shifted_track(12, 3);
    EXPECT_EQ(state.shifted_tracks.count, 0);
    mark(12, 3, {});
    EXPECT_EQ(numbers(), rotated(16, 0, {0}));
    EXPECT_TRUE(bad_entries().empty());
}

// Removing the first of three records must leave the other two intact, whatever place they take in
// the list. Sector 7 of cylinder 3 had entry 6, and sector 6 of cylinder 2 had entry 5.
TEST_F(ShiftedTrackRemarking, ForgettingOneTrackKeepsTheOthers) {
    mark(1, 0, {5});
    mark(2, 0, {6});
    mark(3, 0, {7});
    forget_shifted_track(1, 0);
    mark(3, 0, {kSpareResult});
    EXPECT_EQ(bad_entries(), std::set<std::size_t>{6});
    EXPECT_EQ(numbers()[6], 0);
    mark(2, 0, {kSpareResult});
    EXPECT_EQ(bad_entries(), std::set<std::size_t>{5});
}

// A shift from an earlier run is unknown: the spare answers bad, nothing
// shifts again, the flagged sector stays in place and the spare is flagged.
TEST_F(ShiftedTrackRemarking, BadSpareWithoutRememberedShiftFlagsInPlace) {
    mark(12, 3, {3, kSpareResult});
    EXPECT_EQ(numbers(), rotated(16, 0, {0}));
    EXPECT_EQ(bad_entries(), (std::set<std::size_t>{2, 16}));
    EXPECT_EQ(state.shifted_tracks.count, 0);
}

// The list is filled with cylinders from 100 up, so none matches cylinder 12. A shift made without
// a record would mislead the next pass, so sector 5 is flagged in place at entry 4.
TEST_F(ShiftedTrackRemarking, NoShiftWhenItCannotBeRemembered) {
    state.shifted_tracks.count = kShiftedTrackCapacity;
    for (std::size_t i = 0; i < kShiftedTrackCapacity; ++i)
        state.shifted_tracks.entries[i] = ShiftedTrack{static_cast<std::uint16_t>(100 + i), 0, 1};
    mark(12, 3, {5});
    EXPECT_EQ(numbers(), rotated(16, 0, {0}));
    EXPECT_EQ(bad_entries(), std::set<std::size_t>{4});
    EXPECT_EQ(state.shifted_tracks.count, kShiftedTrackCapacity);
}

// The bad spot is remembered as a position on the track. Without a spare all 17 entries are
// numbered again, and entry 4, now sector 5, stays flagged although this pass reports no failure.
TEST_F(ShiftedTrackRemarking, SpareSwitchedOffKeepsTheBadSpot) {
    mark(12, 3, {5});
    drive().spare_sector_flag = 0;
    mark(12, 3, {});
    EXPECT_EQ(numbers(), rotated(17, 0));
    EXPECT_EQ(bad_entries(), std::set<std::size_t>{4});
}

// Since nothing moved, the second pass finds sectors 3, 9 and 11 at their plain entries 2, 8 and
// 10, and the spare at entry 16 stays unflagged.
TEST_F(ShiftedTrackRemarking, TwoBadSectorsLeaveTheSpareUnusedAndUnremembered) {
    mark(12, 3, {3, 9});
    EXPECT_EQ(state.shifted_tracks.count, 0);
    mark(12, 3, {3, 9, 11});
    EXPECT_EQ(numbers(), rotated(16, 0, {0}));
    EXPECT_EQ(bad_entries(), (std::set<std::size_t>{2, 8, 10}));
}

}  // namespace
}  // namespace quarnex
