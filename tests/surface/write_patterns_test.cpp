#include "surface/write_patterns.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/program_exit.h"
#include "sim/drive/drive.h"
#include "state/program_state.h"
#include "tests/support/program_on_machine.h"

namespace quarnex {
namespace {

using test::RecordingDrive;

// What a sector's bytes look like for each pattern: byte j is element
// j mod period, in every sector afresh.
struct Pattern {
    std::vector<std::uint8_t> elements;
    std::uint8_t byte(std::size_t j) const { return elements[j % elements.size()]; }
    std::array<std::uint8_t, 8> first() const {
        std::array<std::uint8_t, 8> out{};
        for (std::size_t j = 0; j < out.size(); ++j) out[j] = byte(j);
        return out;
    }
};
const Pattern kAa{{0xAA}}, k33{{0x33}}, k00{{0x00}};
const Pattern kPeriod3{{0xDB, 0x6D, 0xB6}};
const Pattern kPeriod5{{0x5A, 0xB6, 0xB5, 0xAB, 0x6B}};

class SurfaceTest : public test::ProgramOnMachine {
protected:
    // A drive of `sectors` a track: RLL above the 18 an MFM track holds.
    void start_test_drive(std::uint16_t cylinders, std::uint8_t heads, std::uint8_t sectors,
                          std::vector<std::string> faults = {}, std::vector<sim::DefectSpot> defects = {}) {
        state.drive_parameters.sectors_per_track = sectors;
        start_drive({cylinders, heads, sectors > 18 ? sim::kRllBytesPerTrack : sim::kMfmBytesPerTrack},
                    std::move(defects), std::move(faults));
    }

    // One event of the drive's log: a write with its pattern, or a verify.
    struct Event {
        char kind;
        std::uint16_t cylinder;
        std::uint8_t head;
        std::uint8_t sector;
        std::array<std::uint8_t, 8> first{};
        std::uint8_t last = 0;
        bool operator==(const Event&) const = default;
    };
    std::vector<Event> events() const {
        std::vector<Event> out;
        std::size_t w = 0;
        for (const RecordingDrive::Access& a : drive().accesses()) {
            if (a.kind == 'F') continue;
            Event e{a.kind, a.cylinder, a.head, a.sector};
            if (a.kind == 'W') {
                const RecordingDrive::Write& write = drive().writes()[w++];
                e.first = write.first;
                e.last = write.last;
            }
            out.push_back(e);
        }
        return out;
    }
    // A cylinder as the test must run it: each phase's writes over every
    // head, then a verify of every head (three attempts a track).
    static std::vector<Event> expected_cylinder(std::uint16_t c, std::uint8_t heads, std::uint8_t n,
                                                const std::vector<std::pair<Pattern, int>>& phases) {
        std::vector<Event> out;
        for (const auto& [pattern, writes] : phases) {
            for (int w = 0; w < writes; ++w)
                for (std::uint8_t h = 0; h < heads; ++h)
                    for (std::uint8_t s = 1; s <= n; ++s)
                        out.push_back({'W', c, h, s, pattern.first(), pattern.byte(511)});
            for (std::uint8_t h = 0; h < heads; ++h)
                for (int attempt = 0; attempt < 3; ++attempt)
                    for (std::uint8_t s = 1; s <= n; ++s) out.push_back({'V', c, h, s});
        }
        return out;
    }
};

TEST_F(SurfaceTest, EveryCylinderGetsTheFourPhasesInOrder) {
    struct Case {
        const char* name;
        std::uint8_t sectors;
        Pattern main;
        Pattern last;
    };
    const Case cases[] = {{"17 sectors", 17, kAa, kPeriod3}, {"18 sectors", 18, k33, kPeriod5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        start_test_drive(2, 2, c.sectors);
        format_whole_drive();
        keys("x");
        run_operation([] { surface_test(); });

        std::vector<Event> expected;
        for (std::uint16_t cyl = 0; cyl < 2; ++cyl) {
            const auto part = expected_cylinder(cyl, 2, c.sectors, {{c.main, 3}, {k00, 1}, {c.main, 3}, {c.last, 3}});
            expected.insert(expected.end(), part.begin(), part.end());
        }
        EXPECT_EQ(events(), expected);
        // The last pattern stays on the disk, every sector starting it afresh.
        for (std::uint8_t s : {std::uint8_t{1}, c.sectors}) {
            const auto data = drive().inner().read_sector(1, 1, s);
            ASSERT_TRUE(data.has_value());
            for (std::size_t j = 0; j < data->size(); ++j) ASSERT_EQ((*data)[j], c.last.byte(j)) << "byte " << j;
        }
        EXPECT_EQ(text_at(13, 30, 14), " SURFACE TEST ");
        EXPECT_EQ(row(17), std::string(22, ' ') + "Testing    cylinder:    1   head:  1");
        EXPECT_EQ(text_at(15, 30, 15), "No errors found");
        EXPECT_EQ(text_at(16, 30, 26), "press any key to continue.");
    }
}

TEST_F(SurfaceTest, ThePatternCoversEverySectorOfTheTrackAndNoMore) {
    struct Case {
        std::uint8_t sectors;
        std::size_t bytes;
    };
    for (const Case& c : {Case{1, 512}, Case{3, 1536}, Case{17, 8704}, Case{18, 9216}, Case{26, 13312},
                          Case{32, 16384}}) {
        SCOPED_TRACE(int{c.sectors});
        std::fill_n(state.format_buffer, kHeapBlockBytes, 0xEE);
        state.drive_parameters.sectors_per_track = c.sectors;
        const TestPhase& phase = test_phases(c.sectors)[3];
        fill_test_pattern(phase);
        const Pattern& p = c.sectors <= 17 ? kPeriod3 : kPeriod5;
        for (std::size_t i = 0; i < c.bytes; ++i) {
            ASSERT_EQ(state.format_buffer[i], p.byte(i % 512)) << i;
        }
        if (c.bytes < kHeapBlockBytes) {
            EXPECT_EQ(state.format_buffer[c.bytes], 0xEE);
        }
    }
}

// The FormatBuffer holds 32 sectors of pattern; a longer track is refused
// before anything is sent, and the lists of the last pass are kept.
TEST_F(SurfaceTest, MoreThanThirtyTwoSectorsATrackAreRefused) {
    start_test_drive(2, 1, 33);
    state.new_defect_list.count = 7;
    state.marked_defect_list.count = 2;
    const std::uint32_t commands = machine().commands();
    EXPECT_EQ(run_to_exit([] { surface_test(); }), platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(text_at(24, 42, 37), "Surface test takes 32 sectors at most");
    keys("x");
    run_operation([] { surface_test(); });
    EXPECT_EQ(machine().commands(), commands);
    EXPECT_EQ(state.new_defect_list.count, 7);
    EXPECT_EQ(state.marked_defect_list.count, 2);
}

// Whatever the code, 1 (0x80) or 255 ("Unknown Error", 0x20, the highest
// one passed over): a failed write is no defect and the test goes on.
// A track of 32 sectors, the most the FormatBuffer's 16,384 bytes of
// pattern cover, is tested like any other (33 are refused). 32 slots need
// more than an RLL track's bytes: the drive has 20,000 a track.
TEST_F(SurfaceTest, ATrackOfThirtyTwoSectorsIsTested) {
    state.drive_parameters.sectors_per_track = 32;
    start_drive({1, 1, 20000});
    format_whole_drive();
    keys("x");
    run_operation([] { surface_test(); });
    EXPECT_EQ(events(), expected_cylinder(0, 1, 32, {{k33, 3}, {k00, 1}, {k33, 3}, {kPeriod5, 3}}));
    const auto data = drive().inner().read_sector(0, 0, 32);
    ASSERT_TRUE(data.has_value());
    for (std::size_t j = 0; j < data->size(); ++j) ASSERT_EQ((*data)[j], kPeriod5.byte(j)) << "byte " << j;
    EXPECT_EQ(text_at(15, 30, 15), "No errors found");
}

// The lists are emptied before the disk is initialised: a failed
// initialisation leaves neither list of an earlier pass to be marked.
TEST_F(SurfaceTest, AFailedInitialisationLeavesBothListsEmpty) {
    start_test_drive(1, 2, 17, {"status=0x80@1"});
    state.new_defect_list.entries[0] = DefectEntry{0, 0, 1, 5};
    state.new_defect_list.count = 1;
    state.marked_defect_list.entries[0] = DefectEntry{0, 0, 0, 3};
    state.marked_defect_list.count = 1;
    keys("x");  // the initialisation's message, and no summary
    run_operation([] { surface_test(); });
    EXPECT_EQ(state.new_defect_list.count, 0);
    EXPECT_EQ(state.marked_defect_list.count, 0);
    EXPECT_TRUE(accesses_of('W').empty());
    EXPECT_EQ(text_at(15, 30, 15), std::string(15, ' '));
}

TEST_F(SurfaceTest, AFailedWriteIsReportedOnlyInErrorDetailAndNeverListed) {
    struct Case {
        std::uint16_t detail;
        const char* fault;
        const char* cause;
    };
    // The initialise and 2 formats, the test's initialise; 5 is its first write.
    const Case cases[] = {{0, "status=0x80@5", ""},
                          {1, "status=0x80@5", "Termination err"},
                          {0, "status=0x20@5", ""},
                          {1, "status=0x20@5", "Unknown Error"}};
    for (const Case& c : cases) {
        const std::uint16_t detail = c.detail;
        SCOPED_TRACE(std::string(c.fault) + (detail ? ", error detail" : ""));
        TearDown();
        SetUp();
        state.error_detail = detail;
        start_test_drive(1, 2, 17, {c.fault});
        format_whole_drive();
        keys("x");
        run_operation([] { surface_test(); });
        EXPECT_EQ(state.new_defect_list.count, 0);
        EXPECT_EQ(accesses_of('W').size(), 10u * 2u * 17u) << "the test goes on";
        EXPECT_EQ(text_at(15, 30, 15), "No errors found");
        if (detail != 0) {
            EXPECT_EQ(state.error_counters.error_count, 1);
            EXPECT_NE(screen_text().find(c.cause), std::string::npos) << screen_text();
        } else {
            EXPECT_EQ(state.error_counters.error_count, 0);
            for (int r = 18; r <= 24; ++r) EXPECT_EQ(row(r), "") << "row " << r;
        }
    }
}

// An Esc in a write or in a verify ends the test: no more commands, no
// summary.
TEST_F(SurfaceTest, AnEscReturnsToTheMenuAtOnce) {
    struct Case {
        const char* name;
        const char* fault;
        std::size_t writes;
    };
    // The initialise and 2 formats, the test's initialise (4); the first
    // write is command 5, the first verify command 11 (after 3 x 2 writes).
    const Case cases[] = {{"in a write", "no-interrupt@5", 0}, {"in a verify", "no-interrupt@11", 6u * 17u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        start_test_drive(1, 2, 17, {c.fault});
        format_whole_drive();
        keys("{Poll=20000}{Esc}x");  // the abort message's key, and no summary
        run_operation([] { surface_test(); });
        EXPECT_EQ(accesses_of('W').size(), c.writes);
        EXPECT_EQ(text_at(15, 30, 15), std::string(15, ' '));
        EXPECT_EQ(row(14), "") << "what was not tested goes to the run's record only";
    }
}

// A track is through the test once its last verify is over; the earlier
// phases' verifies do not count it. The count is the program's, kept for the
// run's record.
TEST_F(SurfaceTest, ATrackIsCompletedByItsLastVerify) {
    struct Case {
        const char* name;
        std::string fault;  // empty: the test runs through
        std::uint32_t completed;
    };
    // 3 x 2: the initialise and 6 formats, the test's initialise (8). A
    // cylinder is 44 commands from 9 + 44c: phase 1 writes 3 x 2, verifies
    // 3 a head; phase 2 writes 2 and verifies 6; phase 3 as phase 1; phase 4
    // writes at offsets 32 to 37 and verifies head 0 at 38 to 40, head 1 at
    // 41 to 43. Cylinder 1 starts at command 53.
    const Case cases[] = {
        {"Esc in phase 3's verify of cylinder 1, head 1", "no-interrupt@82", 2},
        {"Esc in phase 4's last write of cylinder 1", "no-interrupt@90", 2},
        {"Esc in phase 4's third verify of cylinder 1, head 0", "no-interrupt@93", 2},
        {"Esc in phase 4's first verify of cylinder 1, head 1", "no-interrupt@94", 3},
        {"run through", "", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        state.pass_tally.tracks_completed = 77;  // the last pass's
        start_test_drive(3, 2, 17, c.fault.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.fault});
        format_whole_drive();
        keys(c.fault.empty() ? "x" : "{Poll=20000}{Esc}x");
        run_operation([] { surface_test(); });
        EXPECT_EQ(state.pass_tally.tracks_completed, c.completed);
    }
}

// Unformatted tracks fail every sector on verify (writes to them are not
// listed): 17 cylinders of one head give 289 defects, a damaged run of ten
// slots on cylinder 17 makes 299, one more spot on cylinder 18 fills the list.
TEST_F(SurfaceTest, ACylinderBegunWith299EntriesIsTheLast) {
    start_test_drive(20, 1, 17, {}, {sim::DefectSpot{17, 0, 0, 10 * 569}, sim::DefectSpot{18, 0, 3 * 569 + 9, 1}});
    for (std::uint16_t c = 17; c < 20; ++c) {
        std::vector<sim::SectorId> ids;
        for (std::uint8_t s = 1; s <= 17; ++s) ids.push_back({test::sector_id(c, 0, s)});
        ASSERT_EQ(drive().inner().format_track(c, 0, ids), sim::FormatStatus::Ok);
    }
    run_operation([] { surface_test(); });  // no summary, no key
    EXPECT_EQ(state.new_defect_list.count, 300);
    std::size_t writes_on_18 = 0;
    for (const auto& a : accesses_of('W')) {
        EXPECT_LT(a.cylinder, 19) << "cylinder 19 is not begun";
        if (a.cylinder == 18) ++writes_on_18;
    }
    EXPECT_EQ(writes_on_18, 3u * 17u) << "only the first phase's writes; the next write pass stops";
    EXPECT_EQ(text_at(15, 30, 15), std::string(15, ' '));
}

}  // namespace
}  // namespace quarnex
