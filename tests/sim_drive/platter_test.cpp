/*
 * Exercises the simulated drive's track and sector rules on tracks held in memory. A typical test
 * builds a Platter from a geometry, a list of defect spots and a seed, formats a track to lay out
 * its slots, then writes, verifies or reads by sector number and compares the answers. Formatting
 * comes first because a search on an unformatted track finds no ID. Sector numbers start at 1 and
 * slots at 0, so on a plain track sector n lies in slot n - 1; track_slots shows the stored bytes,
 * while read_sector shows them with the damage applied. The later tests pin the repeatable random
 * answers of intermittent spots and the drive's behaviour when its store refuses a record.
 */
#include "sim/drive/memory_track_store.h"
#include "sim/drive/platter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "tests/support/sector_ids.h"

namespace quarnex {
using namespace sim;
namespace {

using test::plain_track;

// Valid cylinders are 0 to 614 and valid heads 0 to 3. Tests that need higher cylinders or another
// track length bring their own geometry.
constexpr Geometry kMfm{615, 4, kMfmBytesPerTrack};

// The cylinders lie around the points where a number outgrows its lower bits: 255 fits in eight,
// 256 needs bit 8, 1024 needs bit 10, and 2047 sets all eleven. Head 15 fills four bits. Each
// combination is also tried with the bad flag, which has to stay apart from the cylinder.
TEST(SectorIdDecoding, CylinderBitsEightToTenAndHead) {
    for (std::uint16_t c : {0, 1, 255, 256, 615, 1023, 1024, 1500, 2047}) {
        for (std::uint8_t h : {0, 3, 15}) {
            const SectorId id = test::sector_id(c, h, 9);
            EXPECT_EQ(id.cylinder(), c) << c;
            EXPECT_EQ(id.head(), h);
            EXPECT_FALSE(id.bad());
            EXPECT_TRUE(test::sector_id(c, h, 9, true).bad());
            EXPECT_EQ(test::sector_id(c, h, 9, true).cylinder(), c) << "bad bit leaks into the cylinder";
        }
    }
}

// max_ids is the largest n for which n slots of slot_length(n) bytes fit in the track.
struct FitCase {
    std::uint32_t bytes_per_track;
    std::size_t max_ids;
};

// The slot length depends on the count being tried, so one division is not enough: 10295 bytes
// hold 18 slots of 569 (10242) but not 18 of 572 (10296), and the answer is 17. Likewise 17 * 569
// = 9673 bytes take 17 IDs and 9672 take 16.
TEST(MaxIdsPerTrack, FloorOfSlotLengths) {
    const FitCase cases[] = {
        {kMfmBytesPerTrack, 18}, {kRllBytesPerTrack, 27}, {569, 1}, {568, 0},
        {17 * 569, 17},          {17 * 569 - 1, 16},      {18 * 572, 18}, {18 * 572 - 1, 17},
    };
    for (const FitCase& c : cases)
        EXPECT_EQ(max_ids_per_track(c.bytes_per_track), c.max_ids) << c.bytes_per_track;
}

// The length belongs to the whole track, so adding an eighteenth ID moves every slot after the
// first: slot 1 starts at byte 569 with 17 IDs and at 572 with 18.
TEST(SlotLength, ChangesBetweenSeventeenAndEighteenIds) {
    EXPECT_EQ(slot_length(0), 569u);
    EXPECT_EQ(slot_length(17), 569u);
    EXPECT_EQ(slot_length(18), 572u);
    EXPECT_EQ(slot_length(26), 572u);
}

// googletest builds a new fixture for each test, so each one starts with a drive that has no
// formatted track and no defects.
class FormatTrack : public ::testing::Test {
protected:
    Platter drive{kMfm, {}, 1};
};

// The IDs 7, 1, 4 are out of number order on purpose: slots follow the order given, which puts
// sector 1 in slot 1.
TEST_F(FormatTrack, StoresIdsInTrackOrderAndErasesData) {
    std::vector<SectorId> ids = {test::sector_id(3, 2, 7), test::sector_id(3, 2, 1), test::sector_id(3, 2, 4)};
    ASSERT_EQ(drive.format_track(3, 2, ids), FormatStatus::Ok);
    ASSERT_EQ(drive.write_sector(3, 2, 1, test::filled_sector(0x5A)), SectorStatus::Ok);
    // Formatting again with the same IDs leaves the erasing as the one visible effect: the 0x5A
    // bytes written to sector 1 must be gone.
    ASSERT_EQ(drive.format_track(3, 2, ids), FormatStatus::Ok);

    const auto slots = drive.track_slots(3, 2);
    ASSERT_EQ(slots.size(), 3u);
    for (std::size_t k = 0; k < ids.size(); ++k) {
        EXPECT_EQ(slots[k].id, ids[k]) << k;
        EXPECT_TRUE(std::all_of(slots[k].data.begin(), slots[k].data.end(), [](auto b) { return b == 0; }))
            << "format must erase slot " << k;
    }
    EXPECT_TRUE(drive.track_formatted(3, 2));
    EXPECT_FALSE(drive.track_formatted(3, 1));
}

// Sector 18 sits in the last slot of a full track. Its bytes must outlast the refused formats, so
// the fit has to be checked before anything is erased or replaced.
TEST_F(FormatTrack, EighteenIdsFitOnMfmNineteenDoNotAndLeaveTheTrackAsItWas) {
    ASSERT_EQ(drive.format_track(0, 0, plain_track(0, 0, 18)), FormatStatus::Ok);
    ASSERT_EQ(drive.write_sector(0, 0, 18, test::filled_sector(0x11)), SectorStatus::Ok);

    EXPECT_EQ(drive.format_track(0, 0, plain_track(0, 0, 19)), FormatStatus::DoesNotFit);
    EXPECT_EQ(drive.format_track(0, 0, plain_track(0, 0, 300)), FormatStatus::DoesNotFit);
    EXPECT_EQ(drive.track_slots(0, 0).size(), 18u);
    EXPECT_EQ(drive.read_sector(0, 0, 18), test::filled_sector(0x11));

    // The same refusal on a track that was never formatted, where the state to keep is "not
    // formatted".
    EXPECT_EQ(drive.format_track(0, 1, plain_track(0, 1, 19)), FormatStatus::DoesNotFit);
    EXPECT_FALSE(drive.track_formatted(0, 1)) << "a refused format must not mark the track";
}

// The limit follows the geometry's bytes per track, not a fixed count: 27 IDs here against 18 on
// the MFM drive.
TEST_F(FormatTrack, RllTrackTakesTwentySevenIds) {
    Platter rll{{10, 2, kRllBytesPerTrack}, {}, 1};
    EXPECT_EQ(rll.format_track(0, 0, plain_track(0, 0, 27)), FormatStatus::Ok);
    EXPECT_EQ(rll.format_track(0, 0, plain_track(0, 0, 28)), FormatStatus::DoesNotFit);
}

// An empty ID list is a valid format, not an error. A search on such a track answers IdNotFound
// just as on an unformatted one, so track_formatted is what tells the two apart.
TEST_F(FormatTrack, NoIdsGiveAFormattedTrackWithoutSectors) {
    ASSERT_EQ(drive.format_track(1, 1, {}), FormatStatus::Ok);
    EXPECT_TRUE(drive.track_formatted(1, 1));
    EXPECT_TRUE(drive.track_slots(1, 1).empty());
    EXPECT_EQ(drive.verify_sector(1, 1, 1), SectorStatus::IdNotFound);
}

// 615 and 4 are the first cylinder and head past the end, and 0xFFFF is the largest cylinder the
// type can hold. A bad cylinder and a bad head give different answers, and the count at the end
// shows that no track was marked.
TEST_F(FormatTrack, BeyondTheDriveStoresNothing) {
    const auto ids = plain_track(0, 0, 17);
    EXPECT_EQ(drive.format_track(615, 0, ids), FormatStatus::SeekError);
    EXPECT_EQ(drive.format_track(0xFFFF, 0, ids), FormatStatus::SeekError);
    EXPECT_EQ(drive.format_track(0, 4, ids), FormatStatus::NoSuchHead);
    EXPECT_EQ(drive.formatted_track_count(), 0u);
}

// Which slots a spot damages, at the slot edges.
struct DamageCase {
    const char* what;
    // Sets the slot length as well as the number of slots, so the same spot can fall in a
    // different slot when this goes from 17 to 18.
    int id_count;
    DefectSpot spot;  // on cylinder 0, head 0
    // Slot indexes from 0, in rising order, as the test collects them.
    std::vector<std::size_t> damaged_slots;
};

// Slot k covers bytes k * L up to, but not including, (k + 1) * L, and a spot covers length bytes
// from its offset. The long spot covers bytes 1000 to 1799; with L = 569, slot 1 ends at 1137,
// slot 2 at 1706 and slot 3 at 2275, so it touches all three. Bytes after the last slot belong to
// no slot, and a spot there damages nothing.
TEST(SlotDamage, SpotDamagesEverySlotItOverlaps) {
    const DamageCase cases[] = {
        {"first byte", 17, {0, 0, 0, 1, false}, {0}},
        {"last byte of slot 0 (L=569)", 17, {0, 0, 568, 1, false}, {0}},
        {"first byte of slot 1 (L=569)", 17, {0, 0, 569, 1, false}, {1}},
        {"across the edge 0/1", 17, {0, 0, 568, 2, false}, {0, 1}},
        {"long spot over three slots", 17, {0, 0, 1000, 800, false}, {1, 2, 3}},
        {"last byte of slot 0 (L=572)", 18, {0, 0, 571, 1, false}, {0}},
        {"569 is still slot 0 with 18 IDs", 18, {0, 0, 569, 1, false}, {0}},
        {"first byte of slot 1 (L=572)", 18, {0, 0, 572, 1, false}, {1}},
        {"last byte of the last slot", 17, {0, 0, 17 * 569 - 1, 1, false}, {16}},
        {"gap after the last slot", 17, {0, 0, 17 * 569, 1, false}, {}},
        {"end of the track", 18, {0, 0, kMfmBytesPerTrack - 1, 1, false}, {}},
        {"few IDs leave most of the track as gap", 3, {0, 0, 3 * 569, 500, false}, {}},
        {"other track", 17, {0, 1, 0, 100, false}, {}},
    };
    // Spots are handed over when the drive is built, so each case needs its own drive, and the
    // track must be formatted before it has slots to look at.
    for (const DamageCase& c : cases) {
        Platter drive{kMfm, {c.spot}, 1};
        ASSERT_EQ(drive.format_track(0, 0, plain_track(0, 0, c.id_count)), FormatStatus::Ok);
        std::vector<std::size_t> damaged;
        const auto slots = drive.track_slots(0, 0);
        for (std::size_t k = 0; k < slots.size(); ++k)
            if (slots[k].damaged) damaged.push_back(k);
        EXPECT_EQ(damaged, c.damaged_slots) << c.what;
    }
}

// With 17 IDs slot 1 covers bytes 569 to 1137, so the spots at 600 and 700 both hit it, and the
// permanent one decides. Slot 3 has no spot and must have neither flag set.
TEST(SlotDamage, IntermittentOnlyUnlessAPermanentSpotAlsoHits) {
    const std::vector<DefectSpot> spots = {
        {0, 0, 10, 1, true},                            // slot 0: intermittent only
        {0, 0, 600, 1, true}, {0, 0, 700, 1, false},    // slot 1: both kinds
        {0, 0, 1200, 1, false},                         // slot 2: permanent
    };
    Platter drive{kMfm, spots, 1};
    ASSERT_EQ(drive.format_track(0, 0, plain_track(0, 0, 17)), FormatStatus::Ok);
    const auto slots = drive.track_slots(0, 0);
    EXPECT_TRUE(slots[0].damaged && slots[0].intermittent_only);
    EXPECT_TRUE(slots[1].damaged && !slots[1].intermittent_only);
    EXPECT_TRUE(slots[2].damaged && !slots[2].intermittent_only);
    EXPECT_FALSE(slots[3].damaged || slots[3].intermittent_only);
    // Sector 2 lies in slot 1. If its intermittent spot still had a say, some of these 50 verifies
    // would be expected to pass; a permanent spot makes every one fail.
    for (int i = 0; i < 50; ++i) EXPECT_EQ(drive.verify_sector(0, 0, 2), SectorStatus::DataEcc);
}

// A track on cylinder 5, head 1 with every kind of ID a search can meet.
class SectorLookup : public ::testing::Test {
protected:
    // The finished track has 15 slots: sectors 1 to 12 in slots 0 to 11, then sector 20 in slot
    // 12, sector 21 in slot 13 and the second sector 7 in slot 14. Other tests rely on these
    // positions.
    void SetUp() override {
        std::vector<SectorId> ids = plain_track(5, 1, 12);
        ids[2] = test::sector_id(5, 1, 3, true);   // flagged bad, and its slot is damaged
        ids.push_back(test::sector_id(6, 1, 20));  // names another cylinder
        ids.push_back(test::sector_id(5, 2, 21));  // same cylinder, other head
        ids.push_back(test::sector_id(5, 1, 7));   // duplicate of sector 7: the first one counts
        ASSERT_EQ(drive.format_track(5, 1, ids), FormatStatus::Ok);
        ASSERT_EQ(drive.format_track(1500, 0, plain_track(1500, 0, 17)), FormatStatus::Ok);
    }
    // 2048 cylinders make room for the track on cylinder 1500. With 15 IDs a slot is 569 bytes, so
    // the spot at byte 1238 falls in slot 2 (1138 to 1706), the slot of flagged sector 3.
    Platter drive{{2048, 4, kMfmBytesPerTrack}, {{5, 1, 2 * 569 + 100, 1, false}}, 1};
};

// The expected status is named for verify, but the write test compares its answers with the same
// field.
struct LookupCase {
    std::uint16_t cylinder;
    std::uint8_t head;
    std::uint8_t sector;
    SectorStatus verify;
};

// An ID with the right number and head but another cylinder answers WrongCylinder, while one with
// another head counts as not found. The search stays on the track that was asked for: 6/1/20 finds
// nothing although cylinder 5 holds an ID naming cylinder 6. Positions outside the geometry are
// refused with their own statuses.
TEST_F(SectorLookup, VerifyFindsTheSectorByItsId) {
    const LookupCase cases[] = {
        {5, 1, 1, SectorStatus::Ok},
        {5, 1, 12, SectorStatus::Ok},
        {5, 1, 3, SectorStatus::DefectiveSector},  // bad bit wins over the damaged slot
        {5, 1, 20, SectorStatus::WrongCylinder},
        {5, 1, 21, SectorStatus::IdNotFound},
        {5, 1, 99, SectorStatus::IdNotFound},
        {5, 1, 0, SectorStatus::IdNotFound},
        {5, 0, 1, SectorStatus::IdNotFound},  // unformatted
        {6, 1, 20, SectorStatus::IdNotFound},
        {1500, 0, 17, SectorStatus::Ok},       // cylinder bit 10 in the ID
        {2048, 0, 1, SectorStatus::SeekError},
        {5, 4, 1, SectorStatus::NoSuchHead},
    };
    for (const LookupCase& c : cases)
        EXPECT_EQ(drive.verify_sector(c.cylinder, c.head, c.sector), c.verify)
            << c.cylinder << "/" << int(c.head) << "/" << int(c.sector);
}

// The cases are refusals throughout, so after them track 5/1 must still be all zeros from its
// format; 0xEE makes a stray store visible.
TEST_F(SectorLookup, WriteAnswersLikeVerifyAndStoresOnlyWhenFound) {
    const LookupCase cases[] = {
        {5, 1, 3, SectorStatus::DefectiveSector}, {5, 1, 20, SectorStatus::WrongCylinder},
        {5, 1, 21, SectorStatus::IdNotFound},     {5, 0, 1, SectorStatus::IdNotFound},
        {2048, 0, 1, SectorStatus::SeekError},    {5, 4, 1, SectorStatus::NoSuchHead},
    };
    for (const LookupCase& c : cases)
        EXPECT_EQ(drive.write_sector(c.cylinder, c.head, c.sector, test::filled_sector(0xEE)), c.verify)
            << c.cylinder << "/" << int(c.head) << "/" << int(c.sector);
    // Goes through the slots rather than sector numbers, because a lookup cannot reach the slots
    // of sectors 20 and 21 or the second sector 7.
    for (const TrackSlot& slot : drive.track_slots(5, 1))
        EXPECT_TRUE(std::all_of(slot.data.begin(), slot.data.end(), [](auto b) { return b == 0; }))
            << "a refused write stored data in the slot of sector " << int(slot.id.sector());
    // A flagged sector or one naming another cylinder gives no data at all, unlike a damaged slot,
    // which still returns bytes, though spoiled ones.
    EXPECT_FALSE(drive.read_sector(5, 1, 3).has_value());
    EXPECT_FALSE(drive.read_sector(5, 1, 20).has_value());
}

// A run of sectors is answered sector by sector, in number order, up to and
// with the first answer that ends a command.
struct RunCase {
    std::uint16_t cylinder;
    std::uint8_t head;
    std::uint8_t first;
    std::size_t count;
    // Includes the failing answer that ends the run, so its size is also the count the run call
    // must return.
    std::vector<SectorStatus> answers;
};

std::vector<SectorStatus> oks(std::size_t n) { return std::vector<SectorStatus>(n, SectorStatus::Ok); }

// Builds a run that ends badly: then(oks(2), X) gives Ok, Ok, X. The list is taken by value, so
// the caller's copy stays as it was.
std::vector<SectorStatus> then(std::vector<SectorStatus> head, SectorStatus last) {
    head.push_back(last);
    return head;
}

// Four sectors from 11 give three answers: 11 and 12 pass, 13 is not there, and 14 is not reached.
// A count of 0 gives no answers. The order matters to the write test, which runs every case on one
// drive: the first case expects sectors 4 and 5 still erased, so it must come before the case that
// writes sectors 4 to 12.
const RunCase kRuns[] = {
    {5, 1, 1, 5, then(oks(2), SectorStatus::DefectiveSector)},
    {5, 1, 4, 9, oks(9)},
    {5, 1, 11, 4, then(oks(2), SectorStatus::IdNotFound)},
    {5, 1, 20, 1, {SectorStatus::WrongCylinder}},
    {5, 0, 1, 3, {SectorStatus::IdNotFound}},
    {2048, 0, 1, 3, {SectorStatus::SeekError}},
    {5, 4, 1, 3, {SectorStatus::NoSuchHead}},
    {1500, 0, 1, 17, oks(17)},
    {1500, 0, 9, 0, {}},
};

TEST_F(SectorLookup, AVerifyRunStopsWithTheFirstSectorThatFails) {
    for (const RunCase& c : kRuns) {
        std::array<SectorStatus, 256> answers{};
        const std::size_t answered = drive.verify_run(c.cylinder, c.head, c.first, c.count, answers.data());
        // Entries past the returned count are not part of the answer, so the comparison stops
        // there.
        EXPECT_EQ(std::vector<SectorStatus>(answers.begin(), answers.begin() + answered), c.answers)
            << c.cylinder << "/" << int(c.head) << " from " << int(c.first);
    }
}

TEST_F(SectorLookup, AWriteRunStoresEachSectorsOwnBytesUpToTheFirstThatFails) {
    for (const RunCase& c : kRuns) {
        // Holds bytes for the full count even when the run will end early. The sectors are filled
        // with 0x40, 0x41 and so on, so data that lands one sector off is noticed.
        std::vector<std::uint8_t> data(c.count * kSectorBytes);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x40 + i / kSectorBytes);
        std::array<SectorStatus, 256> answers{};
        const std::size_t answered = drive.write_run(c.cylinder, c.head, c.first, c.count, data.data(), answers.data());
        const std::string where = std::to_string(c.cylinder) + "/" + std::to_string(c.head);
        ASSERT_EQ(std::vector<SectorStatus>(answers.begin(), answers.begin() + answered), c.answers) << where;
        // Covers the sectors after the one that ended the run too. In the first case sectors 1 and
        // 2 must hold 0x40 and 0x41, flagged sector 3 cannot be read and is skipped, and sectors 4
        // and 5 must still be zero.
        for (std::size_t i = 0; i < c.count; ++i) {
            const auto stored = drive.read_sector(c.cylinder, c.head, static_cast<std::uint8_t>(c.first + i));
            if (!stored) continue;
            const bool written = i < answered && answers[i] == SectorStatus::Ok;
            // Looking at the sector's last byte also requires that the copy reached its end.
            EXPECT_EQ((*stored)[kSectorBytes - 1], written ? 0x40 + i : 0x00)
                << where << " sector " << int(c.first) + i;
        }
    }
}

// The first sector 7 is in slot 6. The second is in slot 14, after the twelve plain IDs and
// sectors 20 and 21, and must keep its erased bytes.
TEST_F(SectorLookup, DuplicateIdResolvesToTheFirstSlot) {
    ASSERT_EQ(drive.write_sector(5, 1, 7, test::filled_sector(0x77)), SectorStatus::Ok);
    const auto slots = drive.track_slots(5, 1);
    EXPECT_EQ(slots[6].data[0], 0x77);
    EXPECT_EQ(slots[14].data[0], 0x00);
}

// Each sector gets its own number as fill byte, so two sectors sharing or swapping slots would
// show up in the second loop.
TEST(SectorData, WriteThenReadBackEverySector) {
    Platter drive{kMfm, {}, 1};
    ASSERT_EQ(drive.format_track(2, 3, plain_track(2, 3, 17)), FormatStatus::Ok);
    for (std::uint8_t s = 1; s <= 17; ++s)
        ASSERT_EQ(drive.write_sector(2, 3, s, test::filled_sector(s)), SectorStatus::Ok);
    for (std::uint8_t s = 1; s <= 17; ++s) EXPECT_EQ(drive.read_sector(2, 3, s), test::filled_sector(s)) << int(s);
    EXPECT_FALSE(drive.read_sector(2, 2, 1).has_value());
}

// A run's sectors go to their own slots wherever the IDs put them, and its
// first flagged sector ends it, even where the run's bytes are those of the
// slots after the first sector's.
TEST(SectorData, AWriteRunTakesEachSectorsOwnSlotAndStopsAtAFlaggedOne) {
    std::array<SectorStatus, 256> answers{};
    // Two sectors' worth of data: 0xA1 for the first and 0xB3 for the second.
    std::vector<std::uint8_t> run(2 * kSectorBytes, 0xA1);
    std::fill(run.begin() + kSectorBytes, run.end(), 0xB3);

    // Slots 0, 1 and 2 hold sectors 1, 3 and 2: the run of sectors 1 and 2
    // brings slots 0 and 1 the bytes they hold, but slot 2 new ones.
    Platter shuffled{kMfm, {}, 1};
    ASSERT_EQ(shuffled.format_track(0, 0, {{test::sector_id(0, 0, 1), test::sector_id(0, 0, 3), test::sector_id(0, 0, 2)}}),
              FormatStatus::Ok);
    ASSERT_EQ(shuffled.write_sector(0, 0, 1, test::filled_sector(0xA1)), SectorStatus::Ok);
    ASSERT_EQ(shuffled.write_sector(0, 0, 3, test::filled_sector(0xB3)), SectorStatus::Ok);
    ASSERT_EQ(shuffled.write_sector(0, 0, 2, test::filled_sector(0xC2)), SectorStatus::Ok);
    // Comparing the run as one block with slots 0 and 1 would find nothing new and leave sector 2
    // at 0xC2. Each sector has to be compared with, and stored in, the slot its own ID names.
    ASSERT_EQ(shuffled.write_run(0, 0, 1, 2, run.data(), answers.data()), 2u);
    EXPECT_EQ(answers[0], SectorStatus::Ok);
    EXPECT_EQ(answers[1], SectorStatus::Ok);
    EXPECT_EQ(shuffled.read_sector(0, 0, 1), test::filled_sector(0xA1));
    EXPECT_EQ(shuffled.read_sector(0, 0, 2), test::filled_sector(0xB3));
    // Sector 3 is outside the run, and its slot lies between the two that the run uses.
    EXPECT_EQ(shuffled.read_sector(0, 0, 3), test::filled_sector(0xB3));

    // Sector 2 flagged bad: the same bytes as its slot holds, but the run ends there.
    Platter flagged{kMfm, {}, 1};
    ASSERT_EQ(flagged.format_track(0, 0, {{test::sector_id(0, 0, 1), test::sector_id(0, 0, 2, true)}}),
              FormatStatus::Ok);
    // Zeros are what the format left in both slots, so this run brings no new bytes.
    std::fill(run.begin(), run.end(), 0x00);
    // The returned 2 counts the refused sector as well; having nothing to change must not skip the
    // check of the flag.
    EXPECT_EQ(flagged.write_run(0, 0, 1, 2, run.data(), answers.data()), 2u);
    EXPECT_EQ(answers[0], SectorStatus::Ok);
    EXPECT_EQ(answers[1], SectorStatus::DefectiveSector);
}

// A run written inside a command, as a DMA write gives the drive its
// sectors: the track then reads as the run's sectors over the bytes it held
// before, those in the run that were already there included, and every slot
// outside the run as it was; the same while the command is open and once it
// has ended.
TEST(SectorData, ARunInACommandLeavesTheTrackAsItsSectorsOneByOneWould) {
    struct Case {
        std::uint8_t first;
        std::uint8_t count;
        std::uint32_t unchanged;  // bit i: run sector i brings the bytes it holds
    };
    const Case cases[] = {
        {1, 17, 0},               // a whole track's numbered sectors, the last slot left out
        {1, 18, 0},               // every slot
        {4, 6, 0b000011},         // the first two already hold their bytes
        {2, 4, 0b0111},           // only the last is new
        {7, 5, 0b00100},          // one in the middle already holds its bytes
        {17, 2, 0b10},            // the run ends at the last slot
    };
    for (const Case& c : cases) {
        Platter drive{kMfm, {}, 1};
        ASSERT_EQ(drive.format_track(3, 2, plain_track(3, 2, 18)), FormatStatus::Ok);
        for (std::uint8_t s = 1; s <= 18; ++s)
            ASSERT_EQ(drive.write_sector(3, 2, s, test::filled_sector(s)), SectorStatus::Ok);
        std::vector<std::uint8_t> run(c.count * kSectorBytes);
        // Nineteen entries so that sector numbers 1 to 18 index it directly; entry 0 is not used.
        std::array<std::array<std::uint8_t, kSectorBytes>, 19> expected{};
        for (std::uint8_t s = 1; s <= 18; ++s) expected[s] = test::filled_sector(s);
        for (std::size_t i = 0; i < c.count; ++i) {
            const auto s = static_cast<std::uint8_t>(c.first + i);
            const bool same = ((c.unchanged >> i) & 1) != 0;
            // New bytes are 0x80 + s, which cannot equal the old fill s for sectors up to 18. In
            // the case {4, 6, 0b000011}, sectors 4 and 5 bring 4 and 5 again while sectors 6 to 9
            // bring 0x86 to 0x89.
            expected[s] = test::filled_sector(same ? s : static_cast<std::uint8_t>(0x80 + s));
            std::copy(expected[s].begin(), expected[s].end(), run.begin() + static_cast<std::ptrdiff_t>(i * kSectorBytes));
        }
        const std::string label = "run " + std::to_string(c.first) + "+" + std::to_string(c.count);
        std::array<SectorStatus, 256> answers{};
        // The reads before end_command must already see the run's bytes, and ending the command
        // must not change any of the 18 sectors.
        drive.begin_command();
        ASSERT_EQ(drive.write_run(3, 2, c.first, c.count, run.data(), answers.data()), c.count) << label;
        for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(answers[i], SectorStatus::Ok) << label << " " << i;
        for (std::uint8_t s = 1; s <= 18; ++s)
            EXPECT_EQ(drive.read_sector(3, 2, s), expected[s]) << label << ", command open, sector " << int(s);
        ASSERT_TRUE(drive.end_command()) << label;
        for (std::uint8_t s = 1; s <= 18; ++s)
            EXPECT_EQ(drive.read_sector(3, 2, s), expected[s]) << label << ", command ended, sector " << int(s);
    }
}

// The drive keeps what it worked out of a track's IDs for a few tracks at a
// time; a track looked at after another (here 16 tracks apart, where one
// entry serves both) answers by its own IDs, never by what the other had.
TEST(SectorData, EachTrackAnswersByItsOwnIdsAfterAnother) {
    // With four heads, cylinder 4 head 0 is track 16 and cylinder 0 head 0 is track 0. The
    // distance named above depends on kMfm's head count.
    Platter drive{kMfm, {}, 1};
    ASSERT_EQ(drive.format_track(0, 0, plain_track(0, 0, 17)), FormatStatus::Ok);
    std::vector<SectorId> flagged = plain_track(4, 0, 5);
    flagged[2] = test::sector_id(4, 0, 3, true);
    ASSERT_EQ(drive.format_track(4, 0, flagged), FormatStatus::Ok);
    struct Case {
        std::uint16_t cylinder;
        std::uint8_t first;
        std::uint8_t count;
        std::vector<SectorStatus> answers;
    };
    const std::vector<SectorStatus> ok17(17, SectorStatus::Ok);
    // The cases go back and forth between the tracks and ask for numbers on which they differ:
    // sector 6 exists on cylinder 0 but not on cylinder 4, and sector 3 is flagged on cylinder 4
    // alone. An answer left over from the other track would therefore be wrong.
    const Case cases[] = {
        {0, 1, 17, ok17},
        {4, 6, 3, {SectorStatus::IdNotFound}},
        {4, 1, 3, {SectorStatus::Ok, SectorStatus::Ok, SectorStatus::DefectiveSector}},
        {0, 1, 17, ok17},
        {4, 4, 2, {SectorStatus::Ok, SectorStatus::Ok}},
        {0, 3, 4, {SectorStatus::Ok, SectorStatus::Ok, SectorStatus::Ok, SectorStatus::Ok}},
        {4, 10, 2, {SectorStatus::IdNotFound}},
    };
    for (const Case& c : cases) {
        std::array<SectorStatus, 256> answers{};
        const std::size_t answered = drive.verify_run(c.cylinder, 0, c.first, c.count, answers.data());
        EXPECT_EQ(std::vector<SectorStatus>(answers.begin(), answers.begin() + answered), c.answers)
            << "cylinder " << c.cylinder << " from " << int(c.first);
    }
}

// Writing does not report the damage; a later verify or read brings it out.
TEST(SectorData, DamagedSlotTakesTheWriteButReadsBackSpoiled) {
    // Slot 1 starts at 569; its data field at 569 + 40. The spot covers data bytes 10..13.
    const DefectSpot spot{0, 0, 569 + kDataFieldOffset + 10, 4, false};
    Platter drive{kMfm, {spot}, 1};
    ASSERT_EQ(drive.format_track(0, 0, plain_track(0, 0, 17)), FormatStatus::Ok);
    EXPECT_EQ(drive.write_sector(0, 0, 2, test::filled_sector(0x0F)), SectorStatus::Ok);
    EXPECT_EQ(drive.verify_sector(0, 0, 2), SectorStatus::DataEcc);

    // track_slots gives the bytes as stored, so the spoiling must happen in what read_sector
    // returns and not in the track itself.
    EXPECT_EQ(drive.track_slots(0, 0)[1].data[10], 0x0F) << "the stored bytes are what was written";
    const auto read = drive.read_sector(0, 0, 2);
    ASSERT_TRUE(read.has_value());
    // Bytes under the spot come back with every bit turned over, 0x0F as 0xF0, and the rest of the
    // sector as written.
    for (std::size_t i = 0; i < kSectorBytes; ++i)
        EXPECT_EQ((*read)[i], (i >= 10 && i <= 13) ? 0xF0 : 0x0F) << i;
}

// One spot lies before slot 0's data field and the other after slot 1's, so neither covers a data
// byte. The reads must still differ from what was written; which bytes change is left open.
TEST(SectorData, SpotOutsideTheDataFieldStillSpoilsTheRead) {
    const std::vector<DefectSpot> spots = {{0, 0, 5, 1, false},              // ID field of slot 0
                                           {0, 0, 569 + 560, 1, false}};    // ECC bytes of slot 1
    Platter drive{kMfm, spots, 1};
    ASSERT_EQ(drive.format_track(0, 0, plain_track(0, 0, 17)), FormatStatus::Ok);
    ASSERT_EQ(drive.write_sector(0, 0, 1, test::filled_sector(0x33)), SectorStatus::Ok);
    ASSERT_EQ(drive.write_sector(0, 0, 2, test::filled_sector(0x33)), SectorStatus::Ok);
    EXPECT_NE(drive.read_sector(0, 0, 1), test::filled_sector(0x33));
    EXPECT_NE(drive.read_sector(0, 0, 2), test::filled_sector(0x33));
}

// Several spots in one slot must not cancel each other out: a read of a
// damaged slot never gives back what was written.
TEST(SectorData, SpotsThatHitTheSameBytesStillSpoilTheRead) {
    struct Case {
        const char* what;
        std::vector<DefectSpot> spots;  // all in slot 0 of cylinder 0, head 0
    };
    const Case cases[] = {
        {"two spots in the ID field", {{0, 0, 5, 1, false}, {0, 0, 20, 2, false}}},
        {"the same spot listed twice", {{0, 0, kDataFieldOffset + 7, 3, false}, {0, 0, kDataFieldOffset + 7, 3, false}}},
        {"overlapping spots", {{0, 0, kDataFieldOffset, 4, false}, {0, 0, kDataFieldOffset, 4, true}}},
        {"two spots after the data field", {{0, 0, 560, 1, false}, {0, 0, 565, 1, false}}},
    };
    // Turning the bits over once per spot would undo itself with two spots on the same bytes: 0x33
    // becomes 0xCC and then 0x33 again, and the read would look good.
    for (const Case& c : cases) {
        Platter drive{kMfm, c.spots, 1};
        ASSERT_EQ(drive.format_track(0, 0, plain_track(0, 0, 17)), FormatStatus::Ok);
        ASSERT_EQ(drive.write_sector(0, 0, 1, test::filled_sector(0x33)), SectorStatus::Ok);
        const auto read = drive.read_sector(0, 0, 1);
        ASSERT_TRUE(read.has_value()) << c.what;
        EXPECT_NE(*read, test::filled_sector(0x33)) << c.what;
    }
}

// Takes the drive by reference because successive verifies of an intermittent slot continue one
// random sequence kept in the drive. Sector 1 is the one under the fixture's spot.
std::vector<SectorStatus> verify_many(Platter& drive, int count) {
    std::vector<SectorStatus> results;
    for (int i = 0; i < count; ++i) results.push_back(drive.verify_sector(0, 0, 1));
    return results;
}

class IntermittentSpot : public ::testing::Test {
protected:
    // The spot at byte 100 lies in slot 0, so sector 1 is intermittent and sectors 2 to 17 are
    // undamaged.
    static Platter drive_with_seed(std::uint64_t seed) {
        Platter drive{kMfm, {{0, 0, 100, 1, true}}, seed};
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // a drive.
        EXPECT_EQ(drive.format_track(0, 0, plain_track(0, 0, 17)), FormatStatus::Ok);
        return drive;
    }
};

TEST_F(IntermittentSpot, SameSeedGivesTheSameSequence) {
    Platter a = drive_with_seed(42);
    Platter b = drive_with_seed(42);
    EXPECT_EQ(verify_many(a, 200), verify_many(b, 200));
}

// With the odds checked in the next test, two unrelated sequences agree at one step with chance
// 0.5² + 0.25² + 0.25² = 0.375, so 200 equal answers in a row would not be luck.
TEST_F(IntermittentSpot, OtherSeedGivesAnotherSequence) {
    Platter a = drive_with_seed(42);
    Platter b = drive_with_seed(43);
    EXPECT_NE(verify_many(a, 200), verify_many(b, 200));
}

// The stated odds are one half, one quarter and one quarter. The margins are over four standard
// deviations (about 32 for the half and 27 for the quarters), and the fixed seed makes each run of
// the test count the same answers.
TEST_F(IntermittentSpot, RepeatedVerifiesDifferWithTheStatedOdds) {
    Platter drive = drive_with_seed(7);
    std::map<SectorStatus, int> counts;
    for (SectorStatus s : verify_many(drive, 4000)) ++counts[s];
    // The size has to be checked before the lookups below, since operator[] on a map adds a
    // missing status with a count of 0.
    EXPECT_EQ(counts.size(), 3u) << "only DataEcc, RetryCorrected and Ok may come";
    EXPECT_NEAR(counts[SectorStatus::DataEcc], 2000, 150);
    EXPECT_NEAR(counts[SectorStatus::RetryCorrected], 1000, 120);
    EXPECT_NEAR(counts[SectorStatus::Ok], 1000, 120);
}

// RetryCorrected counts as a pass, so a run that meets it on sector 1 must go on through the 16
// undamaged sectors.
TEST_F(IntermittentSpot, AVerifyRunGoesOnPastASectorThatPassedOnARetry) {
    Platter drive = drive_with_seed(7);
    int retried_runs = 0;
    for (int i = 0; i < 200; ++i) {
        std::array<SectorStatus, 17> answers{};
        const std::size_t answered = drive.verify_run(0, 0, 1, 17, answers.data());
        // Runs whose first answer is Ok or DataEcc say nothing about retries and are left out.
        if (answers[0] != SectorStatus::RetryCorrected) continue;
        ++retried_runs;
        EXPECT_EQ(answered, 17u);
    }
    // Without this the test would also pass if no run had ever met a retry.
    EXPECT_GT(retried_runs, 0);
}

// Sector 2's slot starts at byte 569, well clear of the spot at byte 100.
TEST_F(IntermittentSpot, UndamagedSectorsNeverFail) {
    Platter drive = drive_with_seed(7);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(drive.verify_sector(0, 0, 2), SectorStatus::Ok);
}

// A store that can refuse to take a record: the model must keep the old contents.
class RefusingStore final : public TrackStore {
public:
    // One record for each track, 615 * 4 = 2460 on the MFM drive, each with room for the most IDs
    // its track length allows.
    RefusingStore(const Geometry& g, const bool& refuse)
        : inner_(static_cast<std::size_t>(g.cylinders) * g.heads, max_ids_per_track(g.bytes_per_track)),
          refuse_(refuse) {}
    std::size_t track_count() const override { return inner_.track_count(); }
    std::size_t max_ids() const override { return inner_.max_ids(); }
    const std::uint8_t* record(std::size_t track) override { return inner_.record(track); }
    // Stays true even while refusing, so that the refusal comes from commit, after a new record
    // has been prepared.
    bool writable() const override { return true; }
    std::uint8_t* scratch() override { return inner_.scratch(); }
    // While the flag is set the inner store's commit is not called at all, so whatever was put in
    // its scratch does not become the track's record.
    bool commit(std::size_t track) override { return !refuse_ && inner_.commit(track); }
    const std::string& problem() const override { return problem_; }

private:
    MemoryTrackStore inner_;
    // A reference to the test's own flag, which lets the test change the answer after the drive
    // has taken the store over. The flag must outlive the store.
    const bool& refuse_;
    std::string problem_ = "refused";
};

TEST(Persistence, RefusedStoreKeepsTheOldContents) {
    // Declared before the drive, so it is destroyed after the store that refers to it.
    bool refuse = false;
    Platter drive{kMfm, {}, 1, std::make_unique<RefusingStore>(kMfm, refuse)};
    ASSERT_EQ(drive.format_track(0, 0, plain_track(0, 0, 17)), FormatStatus::Ok);
    ASSERT_EQ(drive.write_sector(0, 0, 1, test::filled_sector(0x44)), SectorStatus::Ok);
    refuse = true;
    EXPECT_EQ(drive.write_sector(0, 0, 1, test::filled_sector(0x55)), SectorStatus::WriteFault);
    EXPECT_EQ(drive.read_sector(0, 0, 1), test::filled_sector(0x44));
    // Three IDs would fit, so the refusal comes from the store alone. The track must keep its 17
    // slots and sector 1 its 0x44 bytes.
    EXPECT_EQ(drive.format_track(0, 0, plain_track(0, 0, 3)), FormatStatus::WriteFault);
    EXPECT_EQ(drive.track_slots(0, 0).size(), 17u);
    EXPECT_EQ(drive.read_sector(0, 0, 1), test::filled_sector(0x44));
}

// The spot on byte 0 is permanent and lies in slot 0, so sector 1 fails on the first verify
// whatever the seed, and sector 2 passes.
TEST(MemoryDrive, FactoryGivesAWorkingDrive) {
    auto drive = make_memory_drive(kMfm, {{1, 1, 0, 1, false}}, 9);
    EXPECT_EQ(drive->geometry(), kMfm);
    ASSERT_EQ(drive->defects().size(), 1u);
    ASSERT_EQ(drive->format_track(1, 1, plain_track(1, 1, 17)), FormatStatus::Ok);
    EXPECT_EQ(drive->verify_sector(1, 1, 1), SectorStatus::DataEcc);
    EXPECT_EQ(drive->verify_sector(1, 1, 2), SectorStatus::Ok);
}

struct ProblemCase {
    Geometry geometry;
    DefectSpot spot;
    bool geometry_ok;
    // Compared only in rows whose geometry is accepted; in the others its value has no effect.
    bool spot_ok;
};

// The limits are tried from both sides. A one-byte spot on the track's last byte is accepted,
// while two bytes from there run past the end. A length of 0 is refused, and so is the spot whose
// offset and length add up to more than 32 bits hold. A track of 568 bytes is one short of a
// single slot. 2048 cylinders are the most allowed, matching the eleven cylinder bits of an ID.
TEST(Validation, GeometryAndDefectLimits) {
    const ProblemCase cases[] = {
        {{615, 4, kMfmBytesPerTrack}, {614, 3, kMfmBytesPerTrack - 1, 1, false}, true, true},
        {{615, 4, kMfmBytesPerTrack}, {615, 0, 0, 1, false}, true, false},
        {{615, 4, kMfmBytesPerTrack}, {0, 4, 0, 1, false}, true, false},
        {{615, 4, kMfmBytesPerTrack}, {0, 0, kMfmBytesPerTrack, 1, false}, true, false},
        {{615, 4, kMfmBytesPerTrack}, {0, 0, kMfmBytesPerTrack - 1, 2, false}, true, false},
        {{615, 4, kMfmBytesPerTrack}, {0, 0, 0, 0, false}, true, false},
        {{615, 4, kMfmBytesPerTrack}, {0, 0, 0xFFFFFFFF, 0xFFFFFFFF, false}, true, false},
        {{0, 4, kMfmBytesPerTrack}, {}, false, false},
        {{2048, 16, kMfmBytesPerTrack}, {}, true, true},
        {{2049, 4, kMfmBytesPerTrack}, {}, false, true},
        {{615, 0, kMfmBytesPerTrack}, {}, false, false},
        {{615, 17, kMfmBytesPerTrack}, {}, false, true},
        {{615, 4, 568}, {}, false, true},
        {{615, 4, kMaxBytesPerTrack + 1}, {}, false, true},
    };
    for (const ProblemCase& c : cases) {
        EXPECT_EQ(check_geometry(c.geometry).ok(), c.geometry_ok)
            << c.geometry.cylinders << "x" << int(c.geometry.heads) << "x" << c.geometry.bytes_per_track;
        // A spot is measured against the geometry, so it is checked only once that geometry is
        // known to be valid.
        if (c.geometry_ok) {
            EXPECT_EQ(check_defect(c.geometry, c.spot).ok(), c.spot_ok)
                << c.spot.cylinder << "/" << int(c.spot.head) << "/" << c.spot.offset << "/" << c.spot.length;
        }
    }
}

}  // namespace
}  // namespace quarnex
