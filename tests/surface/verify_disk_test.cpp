#include "surface/verify_disk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adapter/disk_initialisation.h"
#include "sim/drive/drive.h"
#include "state/program_state.h"
#include "surface/error_summary.h"
#include "tests/support/program_on_machine.h"
#include "tests/support/sector_ids.h"

namespace quarnex {
namespace {

using test::RecordingDrive;
using Track = std::pair<std::uint16_t, std::uint8_t>;

constexpr std::uint32_t kSlot = 569;  // slot length with 17 IDs

// A spot in the middle of slot k of a track.
sim::DefectSpot spot_in_slot(std::uint16_t c, std::uint8_t h, std::uint32_t k, bool intermittent = false) {
    return sim::DefectSpot{c, h, k * kSlot + 200, 1, intermittent};
}

class VerifyDisk : public test::ProgramOnMachine {
protected:
    // The sectors asked of one track, in order.
    std::vector<int> verified_on(std::uint16_t c, std::uint8_t h) const {
        std::vector<int> out;
        for (const auto& a : accesses_of('V'))
            if (a.cylinder == c && a.head == h) out.push_back(a.sector);
        return out;
    }
    static std::vector<int> run_of(int from, int to) {
        std::vector<int> out;
        for (int s = from; s <= to; ++s) out.push_back(s);
        return out;
    }
    // Every track formatted on the drive itself: no command of the program's
    // reaches a track before the verify does, so a fault placed at a track
    // acts on the verify's first command to it.
    void format_on_drive(std::uint16_t cylinders, std::uint8_t heads) {
        for (std::uint16_t c = 0; c < cylinders; ++c)
            for (std::uint8_t h = 0; h < heads; ++h)
                ASSERT_EQ(drive().inner().format_track(c, h, test::plain_track(c, h, 17)), sim::FormatStatus::Ok);
    }
    static std::vector<int> repeated(const std::vector<int>& part, int times) {
        std::vector<int> out;
        for (int i = 0; i < times; ++i) out.insert(out.end(), part.begin(), part.end());
        return out;
    }
};

TEST_F(VerifyDisk, ACleanDiskIsVerifiedThreeTimesATrack) {
    struct Case {
        const char* name;
        std::uint8_t spare;
        int numbered;
    };
    for (const Case& c : {Case{"no spare", 0, 17}, Case{"spare", 1, 16}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        state.drive_parameters.spare_sector_flag = c.spare;
        state.pass_tally.tracks_completed = 2;  // the last pass's: each pass counts from none
        start_drive({3, 2});
        format_whole_drive();
        const std::uint32_t before = machine().commands();
        keys("x");
        run_operation([] { verify_disk(); });
        EXPECT_EQ(machine().commands() - before, 1u + 6u * 3u) << "the initialise command, 3 verifies a track";
        for (std::uint16_t cyl = 0; cyl < 3; ++cyl)
            for (std::uint8_t h = 0; h < 2; ++h)
                EXPECT_EQ(verified_on(cyl, h), repeated(run_of(1, c.numbered), 3)) << cyl << "/" << int{h};
        EXPECT_EQ(text_at(13, 30, 16), " VERIFYING DISK ");
        EXPECT_EQ(row(17), std::string(22, ' ') + "Verifying  cylinder:    2   head:  1");
        EXPECT_EQ(row(14), "") << "every track was verified";
        EXPECT_EQ(text_at(15, 30, 16), "No errors found ");
        EXPECT_EQ(text_at(16, 30, 26), "press any key to continue.");
        EXPECT_EQ(row(18), "") << "no report heading without error detail";
        EXPECT_EQ(state.drive_parameters.sector_count, c.numbered);
        EXPECT_EQ(state.drive_parameters.current_sector, 1);
    }
}

// The sector named by the sense block is recorded and verified again; the
// sectors after it are verified one by one; those before it are not.
TEST_F(VerifyDisk, AFailingSectorIsRetriedOneByOneAndRecordedOnce) {
    start_drive({2, 2}, {spot_in_slot(1, 0, 8)});
    format_whole_drive();
    keys("x");
    run_operation([] { verify_disk(); });
    const std::vector<int> attempt = [] {
        std::vector<int> v = run_of(1, 9);  // the track verify stops at sector 9
        const std::vector<int> singly = run_of(9, 17);
        v.insert(v.end(), singly.begin(), singly.end());
        return v;
    }();
    EXPECT_EQ(verified_on(1, 0), repeated(attempt, 3));
    EXPECT_EQ(verified_on(1, 1), repeated(run_of(1, 17), 3));
    EXPECT_EQ(entries(state.new_defect_list), std::vector<std::string>{"1/0/9"});
    EXPECT_EQ(state.marked_defect_list.count, 0);
    EXPECT_EQ(row(14), "") << "a track with a defect was verified all the same";
    EXPECT_EQ(text_at(15, 30, 20), "Found  1  errors !  ");
    EXPECT_EQ(state.drive_parameters.sector_count, 17);
    EXPECT_EQ(state.drive_parameters.current_sector, 1);
}

// Code 255 ("Unknown Error": an interrupt status of no known kind, 0x20) is
// a failure of the track like any from 1 up: retried sector by sector from
// the sector the sense block names, listed, and the pass goes on. The
// sense block of a run that ended names its last sector, 17.
TEST_F(VerifyDisk, AnUnknownErrorIsRetriedSectorBySectorAndListed) {
    // The initialise and 4 formats, the verify's initialise, 3 verifies of
    // 0/0: command 10 is the first verify of 0/1.
    start_drive({2, 2}, {}, {"status=0x20@10"});
    format_whole_drive();
    keys("x");
    run_operation([] { verify_disk(); });
    std::vector<int> expected = run_of(1, 17);
    expected.push_back(17);  // singly, from the sector named
    const std::vector<int> again = repeated(run_of(1, 17), 2);
    expected.insert(expected.end(), again.begin(), again.end());
    EXPECT_EQ(verified_on(0, 1), expected);
    EXPECT_EQ(verified_on(1, 0), repeated(run_of(1, 17), 3)) << "the pass goes on";
    EXPECT_EQ(verified_on(1, 1), repeated(run_of(1, 17), 3));
    EXPECT_EQ(entries(state.new_defect_list), std::vector<std::string>{"0/1/17"});
    EXPECT_EQ(text_at(15, 30, 20), "Found  1  errors !  ");
    EXPECT_EQ(text_at(24, 42, 16), std::string(16, ' ')) << "no fatal mark";
}

TEST_F(VerifyDisk, ASectorMarkedBadGoesToTheMarkedListAndIsNotCounted) {
    start_drive({2, 1});
    format_whole_drive();
    std::vector<sim::SectorId> ids;
    for (std::uint8_t s = 1; s <= 17; ++s) ids.push_back({test::sector_id(1, 0, s, s == 9)});
    ASSERT_EQ(drive().inner().format_track(1, 0, ids), sim::FormatStatus::Ok);
    state.new_defect_list.count = 4;  // from an earlier pass: both emptied
    state.marked_defect_list.entries[0] = DefectEntry{0, 0, 0, 3};
    state.marked_defect_list.count = 1;
    keys("x");
    run_operation([] { verify_disk(); });
    EXPECT_EQ(entries(state.marked_defect_list), std::vector<std::string>{"1/0/9"});
    EXPECT_EQ(state.new_defect_list.count, 0);
    EXPECT_EQ(text_at(15, 30, 15), "No errors found");
}

// Without the sense block the failing sector is not known: every sector of
// the track is verified singly, and the failures count as new defects.
TEST_F(VerifyDisk, AnUnreadableSenseBlockRetriesTheWholeTrack) {
    // 1 + 2 tracks formatted, the initialise command of the verify, then the
    // first track verify: its sense exchange gets no DRQ.
    start_drive({1, 2}, {spot_in_slot(0, 0, 8)}, {"no-drq@5"});
    format_whole_drive();
    keys("x");
    run_operation([] { verify_disk(); });
    std::vector<int> expected = run_of(1, 9);
    const std::vector<int> singly = run_of(1, 17);
    expected.insert(expected.end(), singly.begin(), singly.end());
    for (int i = 0; i < 2; ++i) {  // the next attempts read the sense block
        const std::vector<int> again = run_of(1, 9);
        expected.insert(expected.end(), again.begin(), again.end());
        const std::vector<int> rest = run_of(9, 17);
        expected.insert(expected.end(), rest.begin(), rest.end());
    }
    EXPECT_EQ(verified_on(0, 0), expected);
    EXPECT_EQ(entries(state.new_defect_list), std::vector<std::string>{"0/0/9"});
}

// A single-sector failure whose sense block cannot be read is a new defect,
// whatever an earlier sense block said.
TEST_F(VerifyDisk, AnUnreadableSenseBlockAfterASingleSectorMeansANewDefect) {
    // Sector 9 is flagged bad, sector 10 damaged. Commands: the initialise
    // and 2 formats, the verify's initialise, the track verify (5), the
    // single verifies of 9 (6) and 10 (7, whose sense read gets no DRQ).
    start_drive({1, 2}, {spot_in_slot(0, 0, 9)}, {"no-drq@7"});
    format_whole_drive();
    std::vector<sim::SectorId> ids;
    for (std::uint8_t s = 1; s <= 17; ++s) ids.push_back({test::sector_id(0, 0, s, s == 9)});
    ASSERT_EQ(drive().inner().format_track(0, 0, ids), sim::FormatStatus::Ok);
    keys("x");
    run_operation([] { verify_disk(); });
    EXPECT_EQ(entries(state.marked_defect_list), std::vector<std::string>{"0/0/9"});
    EXPECT_EQ(entries(state.new_defect_list), std::vector<std::string>{"0/0/10"});
}

TEST_F(VerifyDisk, EscDuringASingleSectorVerifyStopsWithTheSummarySoFar) {
    // The initialise command and 4 formats, the verify's initialise command;
    // command 7 is the track verify that fails, 8 the first single-sector one.
    start_drive({2, 2}, {spot_in_slot(0, 0, 8)}, {"no-interrupt@8"});
    format_whole_drive();
    keys("{Poll=20000}{Esc}xy");
    run_operation([] { verify_disk(); });
    std::vector<int> expected = run_of(1, 9);
    expected.push_back(9);  // the single verify whose end never comes
    EXPECT_EQ(verified_on(0, 0), expected);
    EXPECT_TRUE(verified_on(0, 1).empty()) << "the verify stops";
    EXPECT_EQ(text_at(24, 42, 16), "   FATAL ERROR  ");
    EXPECT_EQ(text_at(15, 30, 20), "Found  1  errors !  ");
    EXPECT_EQ(state.drive_parameters.current_sector, 1);
    EXPECT_EQ(state.drive_parameters.sector_count, 17);
}

// The user's Esc in the sense read after a failed track verify stops the pass
// as an Esc in a verify does.
TEST_F(VerifyDisk, EscDuringTheSenseReadStopsThePass) {
    start_drive({2, 2}, {spot_in_slot(0, 0, 8)}, {"no-drq@7"});
    format_whole_drive();
    keys("{Poll=20000}{Esc}xy");
    run_operation([] { verify_disk(); });
    EXPECT_EQ(verified_on(0, 0), run_of(1, 9));
    EXPECT_TRUE(verified_on(0, 1).empty());
    EXPECT_EQ(text_at(24, 42, 16), "   FATAL ERROR  ");
    EXPECT_EQ(text_at(15, 30, 15), "No errors found");
    EXPECT_EQ(state.drive_parameters.current_sector, 1);
}

TEST_F(VerifyDisk, AnIntermittentSpotIsCaughtByTheThreePasses) {
    // The drive's answers for the spot, learnt from a twin drive with the same
    // seed: the first access passes, so a single pass would miss it.
    const std::vector<sim::DefectSpot> spots = {spot_in_slot(0, 1, 4, true)};
    auto twin = sim::make_memory_drive({1, 2}, spots, 7);
    std::vector<sim::SectorId> ids;
    for (std::uint8_t s = 1; s <= 17; ++s) ids.push_back({test::sector_id(0, 1, s)});
    ASSERT_EQ(twin->format_track(0, 1, ids), sim::FormatStatus::Ok);
    const sim::SectorStatus first = twin->verify_sector(0, 1, 5);
    ASSERT_NE(first, sim::SectorStatus::DataEcc) << "pick another seed: the first pass must miss the spot";

    start_drive({1, 2}, spots);
    format_whole_drive();
    keys("x");
    run_operation([] { verify_disk(); });
    EXPECT_EQ(entries(state.new_defect_list), std::vector<std::string>{"0/1/5"});
}

// Once the list is full the cylinder in hand is finished and the next is not
// begun. Unformatted tracks fail every sector: 68 new defects a cylinder.
TEST_F(VerifyDisk, AFullListStopsAtTheNextCylinder) {
    start_drive({8, 4});
    keys("x");
    run_operation([] { verify_disk(); });
    EXPECT_EQ(state.new_defect_list.count, 300);
    EXPECT_GT(state.new_defect_list.dropped, 0u);
    std::uint16_t last_cylinder = 0;
    for (const auto& a : accesses_of('V')) last_cylinder = std::max(last_cylinder, a.cylinder);
    EXPECT_EQ(last_cylinder, 4) << "cylinder 4 fills the list and is finished";
    EXPECT_EQ(verified_on(4, 3).size(), 3u * (1 + 17)) << "its last head too";
    // Cylinders 0 to 4 were verified, 20 of the 32 tracks.
    EXPECT_EQ(row(14), std::string(30, ' ') + "12 of 32 tracks were not verified");
    EXPECT_EQ(text_at(15, 30, 30), "Found more than 300 errors !!!");
    EXPECT_EQ(text_at(17, 43, 4), "   4");
}

// After an Esc the summary covers part of the disk: the line above it says
// how many of the drive's tracks were not verified. A track counts as
// verified once its three attempts and the retries they led to are over.
TEST_F(VerifyDisk, TheLineAboveTheSummarySaysHowManyTracksWereNotVerified) {
    struct Case {
        const char* name;
        std::uint16_t error_detail;
        std::vector<sim::DefectSpot> defects;
        std::string fault;
        std::string line;
        const char* summary;
    };
    // The verify's initialise is command 1; the attempts at track t (of 4
    // a cylinder) are commands 2 + 3t to 4 + 3t when no track fails.
    const Case cases[] = {
        // Cylinders 0 to 14 verified: 60 of 615 x 4.
        {"an Esc during cylinder 15, head 0", 0, {}, "no-interrupt@15/0", "2400 of 2460 tracks were not verified",
         "No errors found"},
        {"the same in error detail", 1, {}, "no-interrupt@15/0", "2400 of 2460 tracks were not verified",
         "No errors found"},
        // Track 62 (15/2): its third attempt is command 4 + 186. Its first
        // two do not count it.
        {"an Esc in the third attempt at cylinder 15, head 2", 0, {}, "no-interrupt@190",
         "2398 of 2460 tracks were not verified", "No errors found"},
        // Sector 9 of 15/0 is bad: each attempt is the track verify and the
        // single verifies of sectors 9 to 17, 10 commands from command 182.
        // The last single verify of the third retry is command 211.
        {"an Esc in the retry after the third attempt", 0, {spot_in_slot(15, 0, 8)}, "no-interrupt@211",
         "2400 of 2460 tracks were not verified", "Found  1  errors !"},
        {"an Esc on the last track", 0, {}, "no-interrupt@614/3", "1 of 2460 tracks were not verified",
         "No errors found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        state.error_detail = c.error_detail;
        start_drive({615, 4}, c.defects, {c.fault});
        format_on_drive(615, 4);
        // Every wait reads the keyboard: the Esc comes late enough to find
        // the pass in the wait that hangs, even on the last track, and within
        // that wait's polls. Then the abort message's key and the summary's.
        keys("{Poll=200000}{Esc}xy");
        run_operation([] { verify_disk(); });
        EXPECT_EQ(row(14), std::string(30, ' ') + c.line);
        EXPECT_EQ(row(15), std::string(30, ' ') + c.summary);
        EXPECT_EQ(row(16), std::string(30, ' ') + "press any key to continue.");
        EXPECT_EQ(text_at(24, 42, 16), "   FATAL ERROR  ");
    }
}

TEST_F(VerifyDisk, ACylinderBegunWith299EntriesIsTheLast) {
    start_drive({3, 2}, {spot_in_slot(1, 0, 2), spot_in_slot(1, 1, 5)});
    format_whole_drive();
    ASSERT_EQ(initialize_disk(), completion::Success);
    state.new_defect_list.count = 299;
    state.drive_parameters.current_cylinder = 1;
    CompletionCode rc = -1;
    run_operation([&] { rc = verify_cylinder(); });
    EXPECT_EQ(rc, completion::Success);
    EXPECT_EQ(state.new_defect_list.count, 300);
    EXPECT_GT(state.new_defect_list.dropped, 0u) << "the second spot of the cylinder found no room";

    drive().clear_log();
    state.drive_parameters.current_cylinder = 2;
    run_operation([&] { rc = verify_cylinder(); });
    EXPECT_EQ(rc, 17) << "the numbered sector count, without a command";
    EXPECT_TRUE(drive().accesses().empty());
}

TEST_F(VerifyDisk, TheSummaryLine) {
    struct Case {
        int count;
        std::uint16_t dropped;
        const char* line;
    };
    const Case cases[] = {
        {0, 0, "No errors found"},
        {1, 0, "Found  1  errors !"},
        {299, 0, "Found  299  errors !"},
        {300, 0, "Found  300  errors !  (the list is full)"},
        {300, 5, "Found more than 300 errors !!!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TearDown();
        SetUp();
        state.new_defect_list.count = static_cast<std::int16_t>(c.count);
        state.new_defect_list.dropped = c.dropped;
        state.marked_defect_list.count = 12;  // never counted
        keys("x");
        run_operation([] { show_error_summary(); });
        EXPECT_EQ(row(15), std::string(30, ' ') + c.line);
        EXPECT_EQ(row(16), std::string(30, ' ') + "press any key to continue.");
    }
}

// At 255 reported errors the list is shown and the question asked in the
// middle of the pass; the pass then goes on from where it was.
TEST_F(VerifyDisk, TheMarkingQuestionInTheMiddleOfAPass) {
    state.error_detail = 1;
    state.error_counters.error_count = 254;
    start_drive({3, 1}, {spot_in_slot(0, 0, 2), spot_in_slot(0, 0, 5)});
    format_whole_drive();
    // The message, the answer n, the summary.
    keys("xnz");
    run_operation([] { verify_disk(); });
    EXPECT_EQ(verified_on(2, 0), repeated(run_of(1, 17), 3)) << "later cylinders are verified";
    EXPECT_NE(screen_text().find("TORVANE ST-506 MC FORMAT UTILITY"), std::string::npos) << screen_text();
    // What the two later attempts on the track found again, after the
    // question emptied the list.
    EXPECT_EQ(entries(state.new_defect_list), (std::vector<std::string>{"0/0/3", "0/0/6"}));
    EXPECT_EQ(text_at(15, 30, 20), "Found  2  errors !  ");
}

TEST_F(VerifyDisk, ErrorDetailReportsEveryFailedVerify) {
    state.error_detail = 1;
    start_drive({1, 1}, {spot_in_slot(0, 0, 8)});
    format_whole_drive();
    keys("x");
    run_operation([] { verify_disk(); });
    EXPECT_EQ(text_at(18, 20, 46), "  ERR  CMD SR IS  CYL  H  S s0 s1 s2     Error");
    // Per attempt: the track verify's report and the single sector's.
    EXPECT_EQ(state.error_counters.error_count, 6);
}

TEST_F(VerifyDisk, AFailedInitialisationTouchesNoList) {
    start_drive({1, 1}, {}, {"status=0x80@1"});
    state.new_defect_list.count = 3;
    state.marked_defect_list.count = 2;
    keys("x");
    run_operation([] { verify_disk(); });
    EXPECT_EQ(state.new_defect_list.count, 3);
    EXPECT_EQ(state.marked_defect_list.count, 2);
    EXPECT_EQ(text_at(15, 30, 15), std::string(15, ' ')) << "no summary";
    EXPECT_TRUE(drive().accesses().empty());
}

}  // namespace
}  // namespace quarnex
