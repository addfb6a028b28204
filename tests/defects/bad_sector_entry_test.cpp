// Menu item B as a whole: the disk prepared, the sectors marked already
// shown, the collected defects offered for marking, the entry screen, and
// the title screen drawn again after it; and when the item does not start.
#include "defects/bad_sector_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen_services.h"
#include "surface/format_disk.h"
#include "tests/defects/entry_screen_fixture.h"
#include "tests/support/golden_screen.h"

namespace quarnex::test {
namespace {

using test::screen_matches_golden;

const std::string kMarker(80, '#');

class BadSectorEntry : public EntryScreenTest {
protected:
    void SetUp() override {
        EntryScreenTest::SetUp();
        start();
    }

    static void fill_rows_with_markers() {
        for (std::uint8_t r = 0; r < 25; ++r) write_colored_string(r, 0, kMarker.c_str(), kAttrNormal);
    }

    static void add(DefectList& list, std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) {
        DefectEntry& e = list.entries[static_cast<std::size_t>(list.count++)];
        e.cylinder = cylinder;
        e.head = head;
        e.sector = sector;
    }
};

// --- when it does not start ---------------------------------------------------------

struct InitialiseFailure {
    const char* name;
    const char* fault;
    const char* keys;  // what the messages on the way out take
};

void PrintTo(const InitialiseFailure& c, std::ostream* out) { *out << c.name; }

class WhenInitialisationFails : public BadSectorEntry, public ::testing::WithParamInterface<InitialiseFailure> {};

TEST_P(WhenInitialisationFails, TheItemEndsBeforeAnyScreenOfItsOwn) {
    TearDown();
    SetUp();
    start({}, {}, {GetParam().fault});
    fill_rows_with_markers();
    set_cursor(19, 20);  // where the menu leaves it, on the item's letter
    add(state.marked_defect_list, 5, 1, 3);
    add(state.new_defect_list, 20, 2, 4);
    EXPECT_EQ(run_item(GetParam().keys), kReturned) << screen_text();
    EXPECT_EQ(front_end().keys_left(), 0u);
    EXPECT_EQ(text_at(23, 0, 32), "# PRESS ANY KEY TO CONTINUE :   ") << "the message was shown";
    for (int r = 0; r < 23; ++r) {
        if (r == 19) continue;  // the fatal mark may stand here, at the cursor
        EXPECT_EQ(row(r), kMarker) << "row " << r << ": nothing cleared, nothing drawn again";
    }
    EXPECT_EQ(accesses(), 0u);
    EXPECT_EQ(state.new_defect_list.count, 1) << "nothing was offered for marking";
    EXPECT_EQ(state.marked_defect_list.count, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WhenInitialisationFails,
    ::testing::Values(InitialiseFailure{"InitialiseCommandFails", "status=0x80@1", "x"},
                      InitialiseFailure{"EscWhileWaitingForReady", "never-ready", "{Poll=5}{Esc}xy"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct NoRowsCase {
    const char* name;
    std::uint16_t cylinders;
    std::uint8_t heads;
    std::uint8_t sectors;
    std::uint8_t spare;
    const char* message;
};

void PrintTo(const NoRowsCase& c, std::ostream* out) { *out << c.name; }

class WithoutRows : public BadSectorEntry, public ::testing::WithParamInterface<NoRowsCase> {};

// No value of some field could ever be accepted, and the entry screen could
// not be left: the item says why and does nothing else.
TEST_P(WithoutRows, TheItemIsRefusedWithAMessage) {
    const NoRowsCase& c = GetParam();
    DriveParameters d;
    d.cylinders = c.cylinders;
    d.heads = c.heads;
    d.sectors_per_track = c.sectors;
    d.spare_sector_flag = c.spare;
    restart(d);
    fill_rows_with_markers();
    // No key: the run stops at the message.
    EXPECT_EQ(run_item(""), kStoppedWaiting);
    EXPECT_EQ(text_at(24, 42, static_cast<int>(std::string(c.message).size())), c.message);
    EXPECT_EQ(row(12), kMarker);
    restart(d);
    EXPECT_EQ(run_item("x"), kReturned);
    EXPECT_EQ(front_end().keys_left(), 0u);
    EXPECT_EQ(accesses(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Parameters, WithoutRows,
    ::testing::Values(NoRowsCase{"NoCylinders", 0, 4, 17, 0, "Drive has no cylinders or heads"},
                      NoRowsCase{"NoHeads", 615, 0, 17, 0, "Drive has no cylinders or heads"},
                      NoRowsCase{"NoSectors", 615, 4, 0, 0, "No numbered sectors on a track"},
                      NoRowsCase{"OnlyTheSpare", 615, 4, 1, 1, "No numbered sectors on a track"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// --- the way through ------------------------------------------------------------------

class WayThrough : public BadSectorEntry {
protected:
    // The state before each step's run: one sector found marked already, two
    // collected defects on tracks formatted plainly.
    void prepare() {
        restart();
        format_plainly(20, 2);
        format_plainly(21, 0);
        forget_accesses();
        add(state.marked_defect_list, 5, 1, 3);
        add(state.new_defect_list, 20, 2, 4);
        add(state.new_defect_list, 21, 0, 7);
        state.error_counters.error_count = 9;
    }
};

TEST_F(WayThrough, FirstTheSectorsMarkedAlready) {
    prepare();
    EXPECT_EQ(run_item(""), kStoppedWaiting);
    EXPECT_EQ(row(1), " Sectors found to be previously marked bad  cylinder/head/sector:");
    EXPECT_EQ(row(4), "       5/ 1/ 3");
    EXPECT_EQ(row(6), "Press any key to continue");
}

TEST_F(WayThrough, ThenTheCollectedDefectsAndTheQuestion) {
    prepare();
    EXPECT_EQ(run_item("x"), kStoppedWaiting);
    EXPECT_EQ(row(1), " Errors will be marked at the following cylinder/head/sector locations:");
    EXPECT_EQ(row(3), "      20/ 2/ 4      21/ 0/ 7");
    EXPECT_EQ(row(5), "Do you wish to mark these blocks bad? (y/n)");
    EXPECT_EQ(accesses(), 0u);
}

TEST_F(WayThrough, YesMarksThemAndTheEntryScreenFollows) {
    prepare();
    EXPECT_EQ(run_item("xy"), kStoppedWaiting);
    EXPECT_EQ(formatted(), (std::vector<Track>{{20, 2}, {21, 0}}));
    for (std::size_t slot = 0; slot < 17; ++slot) {
        EXPECT_EQ(slot_flagged(20, 2, slot), slot == 3) << "sector 4 stands in slot 3";
        EXPECT_EQ(slot_flagged(21, 0, slot), slot == 6) << "sector 7 stands in slot 6";
    }
    EXPECT_EQ(state.new_defect_list.count, 0);
    EXPECT_EQ(state.error_counters.error_count, 0);
    EXPECT_TRUE(screen_matches_golden(golden("entry_set_up.txt"), screen_rows()));
}

TEST_F(WayThrough, NoMarksNothingAndTheEntryScreenFollows) {
    prepare();
    EXPECT_EQ(run_item("xn"), kStoppedWaiting);
    EXPECT_EQ(accesses(), 0u);
    EXPECT_EQ(state.new_defect_list.count, 0);
    EXPECT_TRUE(screen_matches_golden(golden("entry_set_up.txt"), screen_rows()));
}

TEST_F(WayThrough, NothingCollectedGoesStraightToTheEntryScreen) {
    EXPECT_EQ(run_item(""), kStoppedWaiting);
    EXPECT_TRUE(screen_matches_golden(golden("entry_set_up.txt"), screen_rows()));
}

TEST_F(WayThrough, AfterTheEntryScreenTheTitleScreenAndParametersAreDrawnAgain) {
    prepare();
    EXPECT_EQ(run_item("xy{Esc}"), kReturned);
    EXPECT_EQ(front_end().keys_left(), 0u);
    EXPECT_EQ(row(1), std::string(19, ' ') + "TORVANE ST-506 MC FORMAT UTILITY");
    EXPECT_EQ(row(2), std::string(35, ' ') + "Rev. 1.01");
    EXPECT_EQ(row(4), "        Drive Number   (0/1)    :    0      Interleave              :    1");
    EXPECT_EQ(row(8), "        Precomp Cylinder        :  306      Data Transfer  (D/P)    :  DMA");
    for (int r = 9; r < 25; ++r) EXPECT_EQ(row(r), "") << "row " << r;
}

// A track whose numbering this run moved past a bad sector onto the spare
// carries the moved numbering; a spot entered on it later must name the
// sector that stands there now, or the marking would flag the slot beside it.
TEST_F(WayThrough, ASpotOnATrackMarkedBeforeNamesTheSectorNowInItsSlot) {
    DriveParameters d;
    d.cylinders = 4;
    d.spare_sector_flag = 1;
    restart(d);
    keys("x");
    ASSERT_EQ(run_to_exit([] { format_disk(); }), kReturned);
    forget_accesses();

    // Slot 4 holds sector 5; marked, the sectors from there on move one slot on.
    EXPECT_EQ(run_item(row_keys(3, 1, 4 * 569 + 10) + "M"), kReturned);
    EXPECT_EQ(entry(0).sector, 5);
    ASSERT_TRUE(slot_flagged(3, 1, 4));
    // After the shift, slot 5 holds sector 5 and slot 16 (the spare) sector 16.
    EXPECT_EQ(run_item(row_keys(3, 1, 5 * 569 + 10) + row_keys(3, 1, 16 * 569 + 10) + "M"), kReturned);
    EXPECT_EQ(entry(0).sector, 5);
    EXPECT_EQ(entry(1).sector, 16);
    for (std::size_t slot = 0; slot < 17; ++slot)
        EXPECT_EQ(slot_flagged(3, 1, slot), slot == 4 || slot == 5 || slot == 16) << "slot " << slot;
}

}  // namespace
}  // namespace quarnex::test
