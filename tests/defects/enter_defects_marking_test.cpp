// Leaving the manual entry screen: without marking (Esc, Q), or marking the
// entered rows bad (M); the warning near the end of the list and what the
// screen does once the list is full; keys typed ahead of the screen.
#include "defects/enter_defects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "surface/format_disk.h"
#include "tests/defects/entry_screen_fixture.h"
#include "tests/support/golden_screen.h"

namespace quarnex::test {
namespace {

using test::screen_matches_golden;

constexpr const char* kWarning = "You must Mark errors as bad before going on.";

class LeavingTheScreen : public EntryScreenTest {
protected:
    void SetUp() override {
        EntryScreenTest::SetUp();
        start();
    }

    // The title screen and the parameters are standing again.
    void expect_title_and_parameters() const {
        EXPECT_EQ(row(1), std::string(19, ' ') + "TORVANE ST-506 MC FORMAT UTILITY");
        EXPECT_EQ(row(5), "        Max Number Of Cylinders :  615      Head Skew               :    0");
        EXPECT_EQ(row(3).find("You may now enter"), std::string::npos);
    }

    // Rows of `count` spots, cylinder 10 + i, head i % 4.
    static std::string rows_on_tracks(unsigned count) {
        std::string keys;
        for (unsigned i = 0; i < count; ++i) keys += row_keys(10 + i, i % 4, 569 * (i % 17) + 7);
        return keys;
    }
};

class LeaveKey : public LeavingTheScreen, public ::testing::WithParamInterface<const char*> {};

// The rows typed stay in the list's entries, but the list is not counted and
// nothing goes to the drive.
TEST_P(LeaveKey, LeavesWithoutMarking) {
    EXPECT_EQ(run_item(rows_on_tracks(2) + "7{Enter}" + GetParam()), kReturned) << screen_text();
    EXPECT_EQ(front_end().keys_left(), 0u);
    EXPECT_EQ(accesses(), 0u) << "nothing verified or formatted";
    EXPECT_EQ(state.new_defect_list.count, 0);
    EXPECT_EQ(entry(0).cylinder, 10);
    EXPECT_EQ(entry(1).cylinder, 11);
    EXPECT_EQ(entry(1).sector, 2);
    EXPECT_EQ(entry(2).cylinder, 7) << "the half-typed row too";
    expect_title_and_parameters();
}

INSTANTIATE_TEST_SUITE_P(Keys, LeaveKey, ::testing::Values("{Esc}", "Q", "q"),
                         [](const auto& test_case) {
                             const std::string key = test_case.param;
                             return key == "{Esc}" ? std::string("Esc") : key == "Q" ? std::string("Q")
                                                                                     : std::string("LowerQ");
                         });

class MarkKey : public LeavingTheScreen, public ::testing::WithParamInterface<const char*> {};

// Each entered row is one track pass, in list order; the spot's slot gets
// the bad bit.
TEST_P(MarkKey, MarksTheEnteredRowsInOrder) {
    const std::vector<Track> tracks = {{10, 0}, {11, 1}, {12, 2}};
    for (const auto& [c, h] : tracks) format_plainly(c, h);
    forget_accesses();
    EXPECT_EQ(run_item(rows_on_tracks(3) + "5{Enter}" + GetParam()), kReturned) << screen_text();
    EXPECT_EQ(front_end().keys_left(), 0u);
    EXPECT_EQ(formatted(), tracks) << "the half-typed fourth row is not marked";
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto [c, h] = tracks[i];
        for (std::size_t slot = 0; slot < 17; ++slot)
            EXPECT_EQ(slot_flagged(c, h, slot), slot == i) << "cylinder " << c << " head " << int{h} << " slot " << slot;
    }
    EXPECT_EQ(state.new_defect_list.count, 0) << "the count goes back to 0 after marking";
    EXPECT_EQ(state.new_defect_list.dropped, 0);
    expect_title_and_parameters();
}

INSTANTIATE_TEST_SUITE_P(Keys, MarkKey, ::testing::Values("M", "m"), [](const auto& test_case) {
    return std::string(test_case.param) == "M" ? std::string("M") : std::string("LowerM");
});

TEST_F(LeavingTheScreen, MarkingLeavesThePositionItFound) {
    DriveParameters& d = state.drive_parameters;
    d.current_cylinder = 77;
    d.current_head = 2;
    d.current_sector = 9;
    d.sector_count = 5;
    EXPECT_EQ(run_item(rows_on_tracks(2) + "M"), kReturned);
    EXPECT_EQ(formatted().size(), 2u);
    EXPECT_EQ(d.current_cylinder, 77);
    EXPECT_EQ(d.current_head, 2);
    EXPECT_EQ(d.current_sector, 9);
    EXPECT_EQ(d.sector_count, 5);
}

// Entering an earlier row again does not make the rows after it count less.
TEST_F(LeavingTheScreen, RowsAfterARowEnteredAgainAreStillMarked) {
    EXPECT_EQ(run_item(rows_on_tracks(5) + "{Up*4}{Enter*3}{PgDn}M"), kReturned);
    EXPECT_EQ(formatted(), (std::vector<Track>{{10, 0}, {11, 1}, {12, 2}, {13, 3}, {14, 0}}));
}

TEST_F(LeavingTheScreen, MarkWithoutACompleteRowFormatsNothing) {
    for (const std::string keys : {"M", "3{Enter}1{Enter}M", "{Left}{Left}M"}) {
        SCOPED_TRACE(keys);
        restart();
        EXPECT_EQ(run_item(keys), kReturned) << screen_text();
        EXPECT_EQ(accesses(), 0u);
        EXPECT_EQ(state.new_defect_list.count, 0);
        expect_title_and_parameters();
    }
}

// From the marking's first verify on the adapter stays busy; Esc ends the
// wait, and its message waits for a key with the marking's own text still
// showing.
TEST_F(LeavingTheScreen, PleaseWaitStandsOnRow24WhileMarking) {
    TearDown();
    SetUp();
    start({}, {}, {"never-ready@2"});
    EXPECT_EQ(run_item(row_keys(4, 1, 100) + "M{Poll=3}{Esc}"), kStoppedWaiting);
    EXPECT_EQ(text_at(24, 30, 11), "Please wait");
    EXPECT_EQ(text_at(24, 42, 28), "User Abort while waiting for");
}

// --- the sectors marked for the rows ----------------------------------------------

// Rows on tracks the program formatted in the same run, with the numbering
// of the case; M must put the bad bit on exactly the slots under the rows as
// the screen shows them, however the rows came to read so.
struct RowsCase {
    const char* name;
    std::uint8_t interleave, head_skew, cylinder_skew, spare;
    std::string keys;  // typed before M
    std::vector<std::pair<Track, std::vector<std::size_t>>> flagged;  // per track, its bad slots
    std::vector<std::uint8_t> sectors;  // the rows' sectors afterwards
};

void PrintTo(const RowsCase& c, std::ostream* out) { *out << c.name; }

class MarkedRows : public EntryScreenTest, public ::testing::WithParamInterface<RowsCase> {};

TEST_P(MarkedRows, TheBadBitIsOnTheSlotsUnderTheRowsAsShown) {
    const RowsCase& c = GetParam();
    DriveParameters d;
    d.cylinders = 12;
    d.interleave = c.interleave;
    d.head_skew = c.head_skew;
    d.cylinder_skew = c.cylinder_skew;
    d.spare_sector_flag = c.spare;
    restart(d);
    keys("x");
    ASSERT_EQ(run_to_exit([] { format_disk(); }), kReturned);

    EXPECT_EQ(run_item(c.keys + "M"), kReturned) << screen_text();
    for (const auto& [track, slots] : c.flagged) {
        for (std::size_t slot = 0; slot < 17; ++slot) {
            const bool expected = std::find(slots.begin(), slots.end(), slot) != slots.end();
            EXPECT_EQ(slot_flagged(track.first, track.second, slot), expected)
                << "track " << track.first << "/" << int{track.second} << " slot " << slot;
        }
    }
    for (std::size_t i = 0; i < c.sectors.size(); ++i) EXPECT_EQ(entry(i).sector, c.sectors[i]) << "row " << i;
}

// Interleave 3, head skew 2 and cylinder skew 5 on 4 heads without the spare:
// head 0 of cylinder c starts at entry (c * 11) % 17, head h 2h entries later.
//   10/0 starts at 8: slot 1 holds sector 10.
//   3/0 starts at 16: slot 1 holds sector 13 (sector 10 stands in slot 9).
//   3/2 starts at 3: slot 1 holds sector 6 (sector 13 stands in slot 5).
//   5/1 starts at 6: slot 5 holds sector 12.
// Interleave 1 and the spare: sector k + 1 in slot k, the spare in slot 16.
INSTANTIATE_TEST_SUITE_P(
    Rows, MarkedRows,
    ::testing::Values(
        RowsCase{"CylinderCorrected", 3, 2, 5, 0, row_keys(10, 0, 1000) + "{Up}3{Enter}",
                 {{{3, 0}, {1}}, {{10, 0}, {}}}, {13}},
        RowsCase{"HeadCorrected", 3, 2, 5, 0, row_keys(3, 0, 1000) + "{Up}{Right}2{Enter}",
                 {{{3, 2}, {1}}, {{3, 0}, {}}}, {6}},
        RowsCase{"CorrectedAboveAnotherRow", 3, 2, 5, 0,
                 row_keys(10, 0, 1000) + row_keys(5, 1, 3000) + "{Up*2}3{Enter}",
                 {{{3, 0}, {1}}, {{5, 1}, {5}}, {{10, 0}, {}}}, {13, 12}},
        RowsCase{"TheSameSpotTwiceWithTheSpare", 1, 0, 0, 1,
                 row_keys(3, 1, 4 * 569 + 10) + row_keys(3, 1, 4 * 569 + 400), {{{3, 1}, {4}}}, {}},
        RowsCase{"TwoSpotsOfOneTrackWithTheSpare", 1, 0, 0, 1,
                 row_keys(3, 1, 4 * 569 + 10) + row_keys(3, 1, 9 * 569), {{{3, 1}, {4, 9}}}, {}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// --- near the end of the list ------------------------------------------------------

std::string numbered_rows(unsigned count) {
    std::string keys;
    for (unsigned i = 0; i < count; ++i) keys += row_keys(i, i % 4, 0);
    return keys;
}

TEST_F(LeavingTheScreen, WarningAppearsAfterThe298thRow) {
    EXPECT_EQ(run_item(numbered_rows(297)), kStoppedWaiting);
    EXPECT_EQ(row(23), "") << "not after the 297th";
    restart();
    EXPECT_EQ(run_item(numbered_rows(298)), kStoppedWaiting);
    EXPECT_TRUE(screen_matches_golden(golden("entry_warning.txt"), screen_rows()));
    EXPECT_EQ(cursor(), (std::pair{20, 23}));
    EXPECT_EQ(bells(), 0u);
}

TEST_F(LeavingTheScreen, WarningStaysWhileTheUserMovesBack) {
    EXPECT_EQ(run_item(numbered_rows(299) + "{PgUp*3}{Down}"), kStoppedWaiting);
    EXPECT_EQ(row(23), std::string(5, ' ') + kWarning);
}

// Past the 300th entry there is no row to store: every key that would edit
// is refused with a beep, and nothing is written past the list.
TEST_F(LeavingTheScreen, AfterTheLastEntryEditingIsRefused) {
    const DefectList before = state.marked_defect_list;
    EXPECT_EQ(run_item(numbered_rows(300) + "5{Enter}x"), kStoppedWaiting);
    EXPECT_EQ(bells(), 3u);
    EXPECT_EQ(cursor(), (std::pair{20, 23}));
    EXPECT_EQ(state.new_defect_list.count, 0);
    EXPECT_EQ(state.new_defect_list.dropped, 0);
    EXPECT_EQ(state.marked_defect_list.count, before.count);
    EXPECT_EQ(entry(299).cylinder, 299);
    EXPECT_EQ(row(20), "") << "the row after the list stays empty";
}

TEST_F(LeavingTheScreen, TheLastEntryCanStillBeChangedAndAllAreMarked) {
    // Up to the last entry, change its cylinder, and mark: 300 track passes.
    EXPECT_EQ(run_item(numbered_rows(300) + "{Up}500{Enter}{Enter}{Enter}M"), kReturned);
    EXPECT_EQ(bells(), 0u);
    const std::vector<Track> done = formatted();
    ASSERT_EQ(done.size(), 300u);
    EXPECT_EQ(done.front(), (Track{0, 0}));
    EXPECT_EQ(done.back(), (Track{500, 3}));
    EXPECT_EQ(state.new_defect_list.count, 0);
}

// Entering the last entry's offset again with it on the bottom row scrolls
// the window; the row that comes in stays empty, as there is no entry for it.
TEST_F(LeavingTheScreen, NoRowIsShownPastTheList) {
    EXPECT_EQ(run_item(numbered_rows(300) + "{Up*11}{PgDn}{Enter*3}"), kStoppedWaiting);
    EXPECT_EQ(row(19), shown_row(299, 3, 0));
    EXPECT_EQ(row(20), "");
    EXPECT_EQ(row(23), std::string(5, ' ') + kWarning);
    EXPECT_EQ(cursor(), (std::pair{20, 23}));
}

// --- keys typed ahead ------------------------------------------------------------------

// Keys already waiting when the screen reads the first of them: the field
// editor must still get them in the order they were typed.
TEST_F(LeavingTheScreen, KeysTypedAheadReachTheFieldsInOrder) {
    const std::string typed = "12\r3\r1000\r";
    for (const char c : typed) {
        const std::uint8_t scan = c == '\r' ? 0x1C : static_cast<std::uint8_t>(c == '0' ? 0x0B : 0x01 + (c - '0'));
        ASSERT_TRUE(platform::keyboard().type_key(static_cast<std::uint8_t>(c), scan));
    }
    EXPECT_EQ(run_to_exit([] { enter_defects(); }), kStoppedWaiting);
    EXPECT_EQ(entry(0).cylinder, 12);
    EXPECT_EQ(entry(0).head, 3);
    EXPECT_EQ(entry(0).byte_offset, 1000);
    EXPECT_EQ(row(10), shown_row(12, 3, 1000));
}

}  // namespace
}  // namespace quarnex::test
