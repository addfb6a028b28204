/*
 * Tests the bounded lists of new and marked defects and what an append sets off. A position is put
 * into the global state, an append reads it from there, and the test looks at the list, its drop
 * count and the error count. Appending a new defect also tests the error count against thresholds,
 * which can bring up a message or the listing with its question; those tests script keys and run
 * under run_to_exit. The layouts of both listings are checked last.
 */
#include "defects/defect_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen_services.h"
#include "platform/program_exit.h"
#include "state/program_state.h"
#include "tests/support/console_fixture.h"

namespace quarnex {
namespace {

struct Spot {
    std::uint16_t cylinder;
    std::uint8_t head;
    std::uint8_t sector;
};

class DefectLists : public test::ConsoleFixture {
protected:
    // The append functions take no arguments and read the current position from the state, so this
    // has to come before the append.
    static void at(const Spot& s) {
        state.drive_parameters.current_cylinder = s.cylinder;
        state.drive_parameters.current_head = s.head;
        state.drive_parameters.current_sector = s.sector;
    }
    // Fills a list with `count` distinct entries on cylinders 1000 and up.
    static void fill(DefectList& list, int count) {
        // Only the cylinder differs: entry 0 is 1000/0/1 and entry 299 is 1299/0/1, which the
        // tests use to aim at a certain entry.
        for (int i = 0; i < count; ++i)
            list.entries[static_cast<std::size_t>(i)] = DefectEntry{static_cast<std::uint16_t>(1000 + i), 0, 0, 1};
        // Setting the count directly bypasses the append, so filling a list runs no duplicate
        // search and no error threshold.
        list.count = static_cast<std::int16_t>(count);
    }
};

// The same append and duplicate rule holds for both lists.
struct ListCase {
    const char* name;
    void (*append)();
    // A pointer to member names the list without binding it to an object; it is applied to the
    // global state inside each test.
    DefectList ProgramState::*list;
};
const ListCase kLists[] = {
    {"new", add_new_defect, &ProgramState::new_defect_list},
    {"marked", add_marked_defect, &ProgramState::marked_defect_list},
};

TEST_F(DefectLists, AppendToAnEmptyListStoresEntryZero) {
    for (const ListCase& c : kLists) {
        SCOPED_TRACE(c.name);
        DefectList& list = state.*c.list;
        empty_defect_list(list);
        list.entries[0].byte_offset = 1234;
        at({612, 3, 14});
        c.append();
        ASSERT_EQ(list.count, 1);
        EXPECT_EQ(list.entries[0].cylinder, 612);
        EXPECT_EQ(list.entries[0].head, 3);
        EXPECT_EQ(list.entries[0].sector, 14);
        EXPECT_EQ(list.entries[0].byte_offset, 1234) << "the offset is left as it was";
    }
}

TEST_F(DefectLists, DuplicatesAmongTheNewestSixtyFourAreDropped) {
    struct Case {
        const char* name;
        int entries_before;  // distinct entries, the first of them at the position tried
        Spot tried;
        int count_after;
    };
    // Equal to entry 0 as fill() makes it.
    const Spot first{1000, 0, 1};
    // With 64 entries the search covers 0 to 63 and finds entry 0. With 65 it covers 1 to 64, so
    // the same position is missed and stored again as the 66th entry.
    const Case cases[] = {
        {"same as the newest", 1, first, 1},
        {"entry 0 of 64 is still searched", 64, first, 64},
        {"entry 0 of 65 is outside the window", 65, first, 66},
        {"another sector of the same track", 1, {1000, 0, 2}, 2},
        {"another head", 1, {1000, 1, 1}, 2},
        {"another cylinder", 1, {1001, 0, 1}, 2},
    };
    for (const ListCase& l : kLists) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(l.name) + ": " + c.name);
            DefectList& list = state.*l.list;
            empty_defect_list(list);
            fill(list, c.entries_before);
            at(c.tried);
            l.append();
            EXPECT_EQ(list.count, c.count_after);
        }
    }
}

TEST_F(DefectLists, TheSamePositionTwiceInARowIsStoredOnce) {
    at({7, 1, 9});
    add_new_defect();
    add_new_defect();
    EXPECT_EQ(state.new_defect_list.count, 1);
}

TEST_F(DefectLists, ByteOffsetTakesNoPartInTheComparison) {
    DefectList& list = state.new_defect_list;
    // The fields run cylinder, byte offset, head, sector: this is 5/2/3 at offset 100, and it must
    // match the position 5/2/3 set below.
    list.entries[0] = DefectEntry{5, 100, 2, 3};
    list.count = 1;
    at({5, 2, 3});
    add_new_defect();
    EXPECT_EQ(list.count, 1);
}

// A full list takes nothing more: the count stays at 300 and the spot is
// counted as dropped; a duplicate is not a drop.
TEST_F(DefectLists, AFullListStoresNothingMoreAndCountsTheDrops) {
    for (const ListCase& c : kLists) {
        SCOPED_TRACE(c.name);
        DefectList& list = state.*c.list;
        empty_defect_list(list);
        fill(list, 300);
        at({1, 1, 1});
        c.append();
        c.append();  // dropped, not a duplicate of anything stored
        EXPECT_EQ(list.count, 300);
        EXPECT_EQ(list.dropped, 2u);
        EXPECT_EQ(list.entries[299].cylinder, 1299) << "the last entry is untouched";
        // This is entry 299, inside the newest 64 (236 to 299). The duplicate search has to come
        // before the test for room, or this would count as a third drop.
        at({1299, 0, 1});
        c.append();
        EXPECT_EQ(list.dropped, 2u) << "a duplicate of a stored entry is no drop";

        empty_defect_list(list);
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.dropped, 0u);
    }
}

TEST_F(DefectLists, ACountBeyondTheListIsNeverFollowed) {
    // However the count got there, the search and the listing stay inside.
    DefectList& list = state.new_defect_list;
    fill(list, 300);
    list.count = 32000;
    at({1, 2, 3});
    // Stores 1/2/3 as entry 0 of the marked list. Once the count is 32000, the same position is
    // counted as a drop: the list is taken as full and entry 0 is not among those searched. The
    // wrong count itself is left as it is.
    add_marked_defect();
    state.marked_defect_list.count = 32000;
    add_marked_defect();
    EXPECT_EQ(state.marked_defect_list.count, 32000);
    EXPECT_EQ(state.marked_defect_list.dropped, 1u);
    add_new_defect();
    EXPECT_EQ(list.dropped, 1u);
}

// `error_count` as the new-defect append sees it (the report of this error
// comes after the append), with 17 sectors a track: the first message shows
// from 100 to 117.
TEST_F(DefectLists, ErrorCountOfAHundredShowsItsMessage) {
    struct Case {
        std::uint16_t error_count;
        bool message;
    };
    for (const Case& c : {Case{99, false}, Case{100, true}, Case{117, true}, Case{118, false},
                          Case{254, false}}) {
        SCOPED_TRACE(c.error_count);
        // Every case needs a fresh state. An entry left from the case before would make 3/0/5 a
        // duplicate, which tests no threshold, and no message would appear.
        TearDown();
        SetUp();
        state.error_counters.error_count = c.error_count;
        at({3, 0, 5});
        // No key is scripted, so a message shows itself by ending the run at its key wait.
        const int status = run_to_exit([] { add_new_defect(); });
        EXPECT_EQ(state.new_defect_list.count, 1);
        if (c.message) {
            EXPECT_EQ(status, platform::kExitKeyScriptUsedUp) << "no key wait for the message";
            EXPECT_EQ(text_at(24, 42, 19), " Error count = 100 ");
            EXPECT_EQ(text_at(23, 1, 31), " PRESS ANY KEY TO CONTINUE :   ");
        } else {
            EXPECT_EQ(status, -1) << screen_text();
        }
    }
}

TEST_F(DefectLists, TheHundredLimitFollowsTheSectorsPerTrack) {
    // The upper end is 100 plus the sectors per track and belongs to the range: 126 shows the
    // message with 26 sectors, but would not with 17, where the range ends at 117.
    state.drive_parameters.sectors_per_track = 26;
    state.error_counters.error_count = 126;
    at({3, 0, 5});
    keys("x");
    EXPECT_EQ(run_to_exit([] { add_new_defect(); }), -1);
    EXPECT_EQ(front_end().keys_left(), 0u) << "126 is within 100 + 26";
    EXPECT_EQ(row(24), "") << "the message line is cleared after the key";
}

// A spot the full list cannot take is still a new error: at 255 the list is
// shown and marked as for any other spot.
TEST_F(DefectLists, ASpotDroppedForWantOfRoomStillTestsTheThresholds) {
    fill(state.new_defect_list, 300);
    state.error_counters.error_count = 255;
    at({1, 1, 1});
    // The x answers the message about the errors, the n the question whether to mark them.
    keys("xn");
    EXPECT_EQ(run_to_exit([] { add_new_defect(); }), -1);
    EXPECT_EQ(front_end().keys_left(), 0u);
    EXPECT_EQ(state.new_defect_list.count, 0) << "the question empties the full list";
    EXPECT_EQ(state.new_defect_list.dropped, 0u);
    EXPECT_EQ(state.error_counters.error_count, 0);
}

TEST_F(DefectLists, ADuplicateTestsNoThreshold) {
    // Far enough over the limit that a new spot would ask to mark the errors. No key is scripted,
    // so a prompt would end the run with a status other than -1.
    state.error_counters.error_count = 300;
    at({3, 0, 5});
    state.new_defect_list.entries[0] = DefectEntry{3, 0, 0, 5};
    state.new_defect_list.count = 1;
    EXPECT_EQ(run_to_exit([] { add_new_defect(); }), -1) << screen_text();
}

// At 255 the list is shown and the question asked in the middle of the pass;
// after the answer the list is empty, the count 0, and the title screen and
// parameters are back.
TEST_F(DefectLists, OverTwoHundredFiftyFiveErrorsAsksToMarkThem) {
    state.error_counters.error_count = 255;
    state.new_defect_list.entries[0] = DefectEntry{40, 0, 1, 2};
    state.new_defect_list.count = 1;
    at({41, 2, 7});
    const int stopped = run_to_exit([] { add_new_defect(); });
    EXPECT_EQ(stopped, platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(text_at(24, 42, 22), "Over 255 errors found!");

    // A run that ended at a key wait cannot be resumed, so each stage starts over with one more
    // key: none stops at the message, x at the question, and xn runs through to the return.
    TearDown();
    SetUp();
    state.error_counters.error_count = 255;
    state.new_defect_list.entries[0] = DefectEntry{40, 0, 1, 2};
    state.new_defect_list.count = 1;
    at({41, 2, 7});
    keys("x");  // the message's key; then the question waits
    EXPECT_EQ(run_to_exit([] { add_new_defect(); }), platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(row(1), " Errors will be marked at the following cylinder/head/sector locations:");
    // The spot being appended, 41/2/7, is already in the listing, so it is stored before the
    // threshold is tested.
    EXPECT_EQ(row(3), "      40/ 1/ 2      41/ 2/ 7");
    EXPECT_EQ(row(5), "Do you wish to mark these blocks bad? (y/n)");

    TearDown();
    SetUp();
    state.error_counters.error_count = 255;
    // A value to look for on the redrawn screen, showing that the parameters there come from the
    // current state.
    state.drive_parameters.cylinders = 777;
    at({41, 2, 7});
    keys("xn");
    EXPECT_EQ(run_to_exit([] { add_new_defect(); }), -1);
    EXPECT_EQ(front_end().keys_left(), 0u);
    EXPECT_EQ(state.new_defect_list.count, 0);
    EXPECT_EQ(state.error_counters.error_count, 0);
    EXPECT_NE(screen_text().find("TORVANE ST-506 MC FORMAT UTILITY"), std::string::npos) << screen_text();
    EXPECT_NE(screen_text().find("Max Number Of Cylinders :  777"), std::string::npos) << screen_text();
    EXPECT_EQ(state.drive_parameters.current_cylinder, 41) << "the pass goes on from its own position";
    EXPECT_EQ(state.drive_parameters.current_head, 2);
    EXPECT_EQ(state.drive_parameters.current_sector, 7);
}

TEST_F(DefectLists, NewDefectScreenLayout) {
    // Cleared first: nothing of what stood on the screen is left.
    for (int r = 0; r < 25; ++r) {
        set_cursor(static_cast<std::uint8_t>(r), 0);
        print_at_cursor("%s", std::string(80, '#').c_str());
    }
    // Even an empty list clears the screen, but it prints no heading.
    list_new_defects();
    for (int r = 0; r < 25; ++r) EXPECT_EQ(row(r), "") << "an empty list leaves a blank screen";
    EXPECT_EQ(front_end().keys_left(), 0u);

    // The cylinder is padded to eight columns, head and sector to two each; with two slashes that
    // makes 14. The values mix narrow and wide numbers to show that the columns hold, and the
    // sixth entry has to open a second line.
    const DefectEntry entries[] = {{0, 0, 0, 1}, {12, 0, 3, 4}, {614, 0, 15, 17},
                                   {1023, 0, 7, 26}, {5, 0, 1, 9}, {300, 0, 2, 12}};
    DefectList& list = state.new_defect_list;
    for (std::size_t i = 0; i < 6; ++i) list.entries[i] = entries[i];
    list.count = 6;
    EXPECT_EQ(run_to_exit([] { list_new_defects(); }), -1) << "no key wait";
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(row(1), " Errors will be marked at the following cylinder/head/sector locations:");
    EXPECT_EQ(row(2), "");
    // Five entries of 14 columns: a line of 70.
    EXPECT_EQ(row(3), "       0/ 0/ 1      12/ 3/ 4     614/15/17    1023/ 7/26       5/ 1/ 9");
    EXPECT_EQ(row(3).size(), 70u);
    EXPECT_EQ(row(4), "     300/ 2/12");
    EXPECT_EQ(row(5), "");
    expect_screen("defects/golden/new_defects.txt");
}

TEST_F(DefectLists, MarkedDefectScreenLayoutAndKey) {
    list_marked_defects();
    for (int r = 0; r < 25; ++r) EXPECT_EQ(row(r), "");
    EXPECT_EQ(front_end().keys_left(), 0u) << "an empty list waits for no key";

    DefectList& list = state.marked_defect_list;
    for (std::size_t i = 0; i < 6; ++i) list.entries[i] = DefectEntry{static_cast<std::uint16_t>(100 + i), 0, 1, 9};
    list.count = 6;
    // Without a key the run stops at the wait after the listing. The list is not emptied by being
    // shown, so the second run below draws the same entries again.
    EXPECT_EQ(run_to_exit([] { list_marked_defects(); }), platform::kExitKeyScriptUsedUp)
        << "a key is awaited";
    keys("x");
    EXPECT_EQ(run_to_exit([] { list_marked_defects(); }), -1);
    EXPECT_EQ(front_end().keys_left(), 0u);
    EXPECT_EQ(row(1), " Sectors found to be previously marked bad  cylinder/head/sector:");
    EXPECT_EQ(row(2), "");
    EXPECT_EQ(row(3), "");
    // The entries start on row 4, one row lower than in the listing of new defects. The key prompt
    // follows the last line of entries after one blank row, so the second line here puts it on row
    // 7.
    EXPECT_EQ(row(4), "     100/ 1/ 9     101/ 1/ 9     102/ 1/ 9     103/ 1/ 9     104/ 1/ 9");
    EXPECT_EQ(row(5), "     105/ 1/ 9");
    EXPECT_EQ(row(6), "");
    EXPECT_EQ(row(7), "Press any key to continue");
    EXPECT_EQ(bells(), 0u);
    expect_screen("defects/golden/marked_defects.txt");
}

}  // namespace
}  // namespace quarnex
