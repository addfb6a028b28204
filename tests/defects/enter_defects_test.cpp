// The manual entry screen of menu item B, driven by keys as a user types
// them, on the simulated machine.
#include "defects/enter_defects.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/pc.h"
#include "tests/defects/entry_screen_fixture.h"
#include "tests/support/golden_screen.h"

namespace quarnex::test {
namespace {

using test::screen_matches_golden;

class EnterDefects : public EntryScreenTest {
protected:
    void SetUp() override {
        EntryScreenTest::SetUp();
        start();
    }

    // The entry a window row shows, told by its cylinder (browse_entry), or
    // -1 for a blank row.
    int entry_on_row(int r) const {
        const std::string cylinder = text_at(r, 20, 4);
        if (cylinder == "    ") return -1;
        return std::stoi(cylinder) - 100;
    }
    // Every window row shows the entry it should for a window whose top row
    // shows `top`, up to the last entered one; the rows after it are blank.
    void expect_window_from(int top, int entered) const {
        for (int r = 10; r <= 20; ++r) {
            const int i = top + (r - 10);
            EXPECT_EQ(entry_on_row(r), i < entered ? i : -1) << "window row " << r << "\n" << screen_text();
        }
    }
};

// --- set-up ------------------------------------------------------------------------

TEST_F(EnterDefects, SetUpShowsItsTextsAndWaitsAtTheFirstCylinder) {
    // Rows left in the list's entries by an earlier screen are cleared.
    for (DefectEntry& e : state.new_defect_list.entries) e = DefectEntry{321, 1234, 3, 9};
    EXPECT_EQ(run_item(""), kStoppedWaiting);
    EXPECT_TRUE(screen_matches_golden(golden("entry_set_up.txt"), screen_rows()));
    EXPECT_EQ(cursor(), (std::pair{10, 20}));
    for (std::size_t i = 0; i < kDefectListCapacity; ++i) {
        const DefectEntry& e = entry(i);
        ASSERT_TRUE(e.cylinder == 0 && e.head == 0 && e.sector == 0 && e.byte_offset == 0) << "entry " << i;
    }
    EXPECT_EQ(state.new_defect_list.count, 0);
    EXPECT_EQ(cell(5, 7).character, 0x18) << "the up-arrow glyph";
    EXPECT_EQ(cell(5, 10).character, 0x19) << "the down-arrow glyph";
    EXPECT_EQ(bells(), 0u);
}

// --- fields ------------------------------------------------------------------------

TEST_F(EnterDefects, ThreeEntersStoreAZeroRowWithTheSectorOfSlotZero) {
    EXPECT_EQ(run_item("{Enter*3}"), kStoppedWaiting);
    EXPECT_EQ(entry(0).cylinder, 0);
    EXPECT_EQ(entry(0).head, 0);
    EXPECT_EQ(entry(0).byte_offset, 0);
    EXPECT_EQ(entry(0).sector, 1);
    EXPECT_EQ(row(10), shown_row(0, 0, 0));
    EXPECT_EQ(cursor(), (std::pair{11, 23})) << "on the next row, at the cylinder";
    EXPECT_EQ(state.new_defect_list.count, 0) << "the count stays 0 while the screen runs";
    EXPECT_EQ(accesses(), 0u) << "looking a sector up asks nothing of the drive";
}

TEST_F(EnterDefects, EachFieldEditsInItsOwnColumnsAndTheCursorMovesOn) {
    EXPECT_EQ(run_item("37{Enter}"), kStoppedWaiting);
    EXPECT_EQ(text_at(10, 19, 5), "   37");
    EXPECT_EQ(cursor(), (std::pair{10, 43})) << "the head field's last digit";
    restart();
    EXPECT_EQ(run_item("37{Enter}1{Enter}"), kStoppedWaiting);
    EXPECT_EQ(text_at(10, 41, 3), "  1");
    EXPECT_EQ(cursor(), (std::pair{10, 64}));
    restart();
    EXPECT_EQ(run_item("37{Enter}1{Enter}2104{Enter}"), kStoppedWaiting);
    EXPECT_EQ(row(10), shown_row(37, 1, 2104));
    EXPECT_EQ(entry(0).sector, 4) << "2104 / 569 = slot 3";
}

struct RefusedValueCase {
    const char* name;
    DriveParameters parameters;
    std::string refused;    // keys typed first: refused with a beep
    std::string accepted;   // then the keys that complete the row
    Entry stored;
};

void PrintTo(const RefusedValueCase& c, std::ostream* out) { *out << c.name; }

DriveParameters parameters_with(std::uint16_t cylinders, std::uint8_t heads, std::uint8_t sectors) {
    DriveParameters d;
    d.cylinders = cylinders;
    d.heads = heads;
    d.sectors_per_track = sectors;
    return d;
}

class RefusedValue : public EnterDefects, public ::testing::WithParamInterface<RefusedValueCase> {};

// A refused value beeps and the same field is edited again: the next value
// typed lands in it, not in the next field.
TEST_P(RefusedValue, BeepsAndTheFieldIsEditedAgain) {
    const RefusedValueCase& c = GetParam();
    restart(c.parameters);
    EXPECT_EQ(run_item(c.refused + c.accepted), kStoppedWaiting);
    EXPECT_EQ(bells(), 1u);
    EXPECT_EQ(entry(0).cylinder, c.stored.cylinder);
    EXPECT_EQ(entry(0).head, c.stored.head);
    EXPECT_EQ(entry(0).byte_offset, static_cast<std::int16_t>(c.stored.offset));
    EXPECT_EQ(cursor(), (std::pair{11, 23})) << "the row was completed once";
}

INSTANTIATE_TEST_SUITE_P(
    Fields, RefusedValue,
    ::testing::Values(
        RefusedValueCase{"CylinderEqualToCylinders", parameters_with(615, 4, 17), "615{Enter}",
                         "614{Enter}3{Enter}9672{Enter}", {614, 3, 9672}},
        RefusedValueCase{"CylinderOfTheFullField", parameters_with(615, 4, 17), "9999{Enter}",
                         "0{Enter}0{Enter}0{Enter}", {0, 0, 0}},
        RefusedValueCase{"CylinderOnASmallDrive", parameters_with(40, 2, 17), "40{Enter}", "39{Enter}1{Enter}1{Enter}",
                         {39, 1, 1}},
        RefusedValueCase{"HeadEqualToHeads", parameters_with(615, 4, 17), "12{Enter}4{Enter}", "3{Enter}5{Enter}",
                         {12, 3, 5}},
        RefusedValueCase{"HeadOfTheFullField", parameters_with(615, 16, 17), "12{Enter}99{Enter}", "15{Enter}5{Enter}",
                         {12, 15, 5}},
        // 17 slots of 569 bytes end at 9672; 26 of 572 at 14871.
        RefusedValueCase{"OffsetPastTheLastSlot", parameters_with(615, 4, 17), "1{Enter}2{Enter}9673{Enter}",
                         "9672{Enter}", {1, 2, 9672}},
        RefusedValueCase{"OffsetPastTheLastLongSlot", parameters_with(615, 4, 26), "1{Enter}2{Enter}14872{Enter}",
                         "14871{Enter}", {1, 2, 14871}},
        // Six digits hold more than a signed 16-bit offset: 40000 is negative.
        RefusedValueCase{"OffsetAbove32767", parameters_with(615, 4, 17), "1{Enter}2{Enter}40000{Enter}",
                         "3{Enter}", {1, 2, 3}},
        // 60 slots of 572 bytes reach past 32767: 33000 would name slot 57.
        RefusedValueCase{"OffsetAbove32767OnALongTrack", parameters_with(615, 4, 60), "1{Enter}2{Enter}33000{Enter}",
                         "32767{Enter}", {1, 2, 32767}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(EnterDefects, RefusedCylinderShowsTheRowsOldValueAgain) {
    EXPECT_EQ(run_item(row_keys(7, 1, 100) + "{Up}615{Enter}"), kStoppedWaiting);
    EXPECT_EQ(bells(), 1u);
    EXPECT_EQ(text_at(10, 19, 5), "    7") << "the field starts again from the row's value";
    EXPECT_EQ(cursor(), (std::pair{10, 23}));
    EXPECT_EQ(entry(0).cylinder, 7);
}

// --- the sector under the offset -------------------------------------------------------

struct SlotCase {
    std::uint8_t sectors_per_track;
    unsigned offset;
    std::uint8_t sector;  // interleave 1, no skew: slot k holds sector k + 1
};

class SlotOfTheOffset : public EnterDefects, public ::testing::WithParamInterface<SlotCase> {};

TEST_P(SlotOfTheOffset, GivesTheSectorOfThatSlot) {
    restart(parameters_with(615, 4, GetParam().sectors_per_track));
    EXPECT_EQ(run_item(row_keys(3, 2, GetParam().offset)), kStoppedWaiting);
    EXPECT_EQ(entry(0).sector, GetParam().sector);
    EXPECT_EQ(bells(), 0u);
}

void PrintTo(const SlotCase& c, std::ostream* out) {
    *out << int(c.sectors_per_track) << " sectors, offset " << c.offset;
}

INSTANTIATE_TEST_SUITE_P(Boundaries, SlotOfTheOffset,
                         ::testing::Values(SlotCase{17, 568, 1}, SlotCase{17, 569, 2}, SlotCase{26, 571, 1},
                                           SlotCase{26, 572, 2}, SlotCase{18, 571, 1}, SlotCase{18, 572, 2},
                                           SlotCase{17, 9672, 17}, SlotCase{26, 14871, 26}),
                         [](const auto& test_case) {
                             return std::to_string(test_case.param.sectors_per_track) + "Sectors" +
                                    std::to_string(test_case.param.offset);
                         });

TEST_F(EnterDefects, WithoutInterleaveOrSkewSlotKHoldsSectorKPlusOne) {
    std::string keys;
    for (unsigned k = 0; k < 17; ++k) keys += row_keys(200, 1, k * 569 + 300);
    EXPECT_EQ(run_item(keys), kStoppedWaiting);
    for (unsigned k = 0; k < 17; ++k) EXPECT_EQ(entry(k).sector, k + 1) << "slot " << k;
}

struct LayoutCase {
    const char* name;
    std::uint8_t interleave;
    std::uint16_t head_skew;
    std::uint16_t cylinder_skew;
    std::uint8_t spare;
    std::uint16_t cylinder;
    std::uint8_t head;
    std::array<std::uint8_t, 17> sectors;  // by slot, as the track is laid out
};

void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class TrackLayout : public EnterDefects, public ::testing::WithParamInterface<LayoutCase> {};

// The layouts are the worked examples of the sector ID table.
TEST_P(TrackLayout, TheSectorIsTheOneTheTableLaysIntoTheSlot) {
    const LayoutCase& c = GetParam();
    DriveParameters d;
    d.interleave = c.interleave;
    d.head_skew = c.head_skew;
    d.cylinder_skew = c.cylinder_skew;
    d.spare_sector_flag = c.spare;
    restart(d);
    std::string keys;
    for (unsigned k = 0; k < 17; ++k) keys += row_keys(c.cylinder, c.head, k * 569 + 568);
    EXPECT_EQ(run_item(keys), kStoppedWaiting);
    for (unsigned k = 0; k < 17; ++k) EXPECT_EQ(entry(k).sector, c.sectors[k]) << "slot " << k;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, TrackLayout,
    ::testing::Values(
        LayoutCase{"Interleave3", 3, 0, 0, 0, 0, 0, {1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17, 6, 12}},
        LayoutCase{"HeadSkew", 3, 2, 0, 0, 0, 1, {6, 12, 1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17}},
        LayoutCase{"CylinderSkew", 3, 2, 1, 0, 1, 0, {10, 16, 5, 11, 17, 6, 12, 1, 7, 13, 2, 8, 14, 3, 9, 15, 4}},
        LayoutCase{"SpareAndSkew", 2, 1, 0, 1, 5, 0, {9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16, 1, 0}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// While the screen lasts a row keeps the sector of its offset's Enter; M
// looks every row up again before marking (MarkedRows holds that).
TEST_F(EnterDefects, TheSectorIsLookedUpOnlyWhenTheOffsetIsEntered) {
    DriveParameters d;
    d.interleave = 3;
    d.head_skew = 2;
    d.cylinder_skew = 1;
    restart(d);
    // Cylinder 1 head 0 holds sector 10 in slot 0; then the row's cylinder is
    // changed to 0 (slot 0: sector 1) without entering the offset again.
    EXPECT_EQ(run_item(row_keys(1, 0, 5) + "{Up}0{Enter}{Down}"), kStoppedWaiting);
    EXPECT_EQ(entry(0).cylinder, 0);
    EXPECT_EQ(entry(0).sector, 10) << "the sector of the cylinder the row had when its offset was entered";
    restart(d);
    EXPECT_EQ(run_item(row_keys(1, 0, 5) + "{Up}0{Enter}{Enter}{Enter}"), kStoppedWaiting);
    EXPECT_EQ(entry(0).sector, 1) << "entering the offset again looks it up on the new cylinder";
}

// --- moving about -------------------------------------------------------------------

TEST_F(EnterDefects, UpOnTheFirstEntryDoesNothing) {
    EXPECT_EQ(run_item("{Up}"), kStoppedWaiting);
    EXPECT_TRUE(screen_matches_golden(golden("entry_set_up.txt"), screen_rows()));
    EXPECT_EQ(cursor(), (std::pair{10, 20})) << "the cursor stays where it was";
    restart();
    EXPECT_EQ(run_item(browse_rows(2) + "{Up*2}{Up}5{Enter}"), kStoppedWaiting);
    EXPECT_EQ(cursor(), (std::pair{10, 43}));
    EXPECT_EQ(entry(0).cylinder, 5) << "still on the first entry";
    EXPECT_EQ(entry(1).cylinder, 101);
}

TEST_F(EnterDefects, DownStopsAtTheLastEnteredRow) {
    EXPECT_EQ(run_item(browse_rows(3) + "{Down}"), kStoppedWaiting);
    EXPECT_EQ(cursor(), (std::pair{13, 23})) << "on the empty row, which Down does not leave";
    restart();
    EXPECT_EQ(run_item(browse_rows(3) + "{Up}{Down}{Down}7{Enter}"), kStoppedWaiting);
    EXPECT_EQ(entry(2).cylinder, 7) << "Down stopped on the last entered row";
    EXPECT_EQ(entry(3).cylinder, 0);
    restart();
    EXPECT_EQ(run_item("{Down}"), kStoppedWaiting);
    EXPECT_EQ(cursor(), (std::pair{10, 23})) << "no rows: nothing to move to";
}

TEST_F(EnterDefects, TheWindowScrollsPastRow20AndBack) {
    EXPECT_EQ(run_item(browse_rows(15)), kStoppedWaiting);
    EXPECT_TRUE(screen_matches_golden(golden("entry_scrolled.txt"), screen_rows()));
    EXPECT_EQ(cursor(), (std::pair{20, 23}));
    restart();
    EXPECT_EQ(run_item(browse_rows(15) + "{Up*15}"), kStoppedWaiting);
    EXPECT_TRUE(screen_matches_golden(golden("entry_scrolled_back.txt"), screen_rows()));
    EXPECT_EQ(cursor(), (std::pair{10, 23}));
    restart();
    // Down again to the last entered row scrolls the window up entry by entry.
    EXPECT_EQ(run_item(browse_rows(15) + "{Up*15}{Down*14}"), kStoppedWaiting);
    expect_window_from(4, 15);
    EXPECT_EQ(cursor(), (std::pair{20, 23}));
}

// With the last entered row on row 20, entering its offset again scrolls
// the window and brings the entry after it in: the empty row, cleared to 0.
TEST_F(EnterDefects, OffsetEnteredAgainOnTheBottomRowBringsTheNextEntryIn) {
    EXPECT_EQ(run_item(browse_rows(11) + "{Up*11}{PgDn}{Enter*3}"), kStoppedWaiting);
    EXPECT_EQ(row(19), shown_row(110, 2, 6000));
    EXPECT_EQ(row(20), shown_row(0, 0, 0));
    EXPECT_EQ(cursor(), (std::pair{20, 23}));
    restart();
    // A row in the middle: the entry after it, as entered.
    EXPECT_EQ(run_item(browse_rows(30) + "{PgUp*5}{PgDn}{Enter*3}"), kStoppedWaiting);
    EXPECT_EQ(row(20), shown_row(122, 2, 600 * 6));
}

struct PageCase {
    const char* name;
    unsigned rows;     // entered first (browse_entry)
    std::string keys;  // then these
    int top;           // entry shown on window row 10 afterwards
    std::pair<int, int> cursor;
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.name; }

class Paging : public EnterDefects, public ::testing::WithParamInterface<PageCase> {};

// After the rows are entered the cursor stands on the empty row after them, on
// window row 20 once more than ten were entered.
TEST_P(Paging, MovesTheWindowAndTheCursor) {
    const PageCase& c = GetParam();
    EXPECT_EQ(run_item(browse_rows(c.rows) + c.keys), kStoppedWaiting);
    expect_window_from(c.top, static_cast<int>(c.rows));
    EXPECT_EQ(cursor(), c.cursor);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, Paging,
    ::testing::Values(
        // From index 50 on row 20: to row 10 (index 40), then ten back.
        PageCase{"PgUpGoesToTheTopRowThenTenBack", 50, "{PgUp}", 30, {10, 23}},
        PageCase{"PgUpStopsAtTheFirstEntry", 50, "{PgUp*3}", 10, {10, 23}},
        PageCase{"PgUpAtTheFirstEntryDoesNothing", 50, "{PgUp*6}", 0, {10, 23}},
        // From index 0 on row 10: to row 20 (index 10), then eleven on.
        PageCase{"PgDnGoesToTheBottomRowThenElevenOn", 50, "{PgUp*5}{PgDn}", 11, {20, 23}},
        PageCase{"PgDnStopsAtTheLastEnteredRow", 50, "{PgUp*5}{PgDn*4}", 39, {20, 23}},
        PageCase{"PgDnOnTheLastEnteredRowStays", 50, "{PgUp*5}{PgDn*5}", 39, {20, 23}},
        // Fewer rows than the window: PgDn lands on the empty row, at the
        // field's first column.
        PageCase{"PgDnLandsOnTheEmptyRow", 3, "{Up*3}{PgDn}", 0, {13, 20}},
        PageCase{"PgDnLandsOnTheEmptyRowFromTheMiddle", 6, "{Up*4}{Right}{PgDn}", 0, {16, 40}},
        // Ten rows: the empty row after them is the bottom row, so the index
        // plus the rows to the bottom equals the row count without exceeding
        // it. The paging branch moves there, and the cursor rests at the
        // field's fourth column as after any move.
        PageCase{"PgDnToTheEmptyRowOnTheBottomRow", 10, "{Up*4}{PgDn}", 0, {20, 23}},
        PageCase{"PgDnToTheEmptyRowOnTheBottomRowInTheHead", 10, "{Up*9}{Right}{PgDn}", 0, {20, 43}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(EnterDefects, PgDnOntoTheEmptyRowEntersTheNextRowThere) {
    EXPECT_EQ(run_item(browse_rows(3) + "{Up*3}{PgDn}" + row_keys(9, 2, 1200)), kStoppedWaiting);
    EXPECT_EQ(entry(3).cylinder, 9);
    EXPECT_EQ(entry(3).head, 2);
    EXPECT_EQ(entry(3).sector, 3);
    EXPECT_EQ(row(13), shown_row(9, 2, 1200));
    EXPECT_EQ(entry(2).cylinder, 102) << "the rows before it are kept";
}

TEST_F(EnterDefects, LeftAndRightMoveAmongTheFieldsInACircle) {
    const std::vector<std::pair<std::string, int>> moves = {
        {"{Left}", 63}, {"{Left*2}", 43}, {"{Left*3}", 23}, {"{Right}", 43}, {"{Right*2}", 63}, {"{Right*3}", 23}};
    for (const auto& [keys, column] : moves) {
        SCOPED_TRACE(keys);
        restart();
        EXPECT_EQ(run_item(keys), kStoppedWaiting);
        EXPECT_EQ(cursor(), (std::pair{10, column}));
    }
    // On the offset field a row is complete at once, with the cylinder and
    // head it holds.
    restart();
    EXPECT_EQ(run_item("{Left}1138{Enter}"), kStoppedWaiting);
    EXPECT_EQ(entry(0).byte_offset, 1138);
    EXPECT_EQ(entry(0).sector, 3);
    EXPECT_EQ(cursor(), (std::pair{11, 23}));
}

// --- the keypad -----------------------------------------------------------------------

struct Outcome {
    std::string screen;
    std::pair<int, int> cursor;
    std::vector<std::uint16_t> cylinders;
    bool operator==(const Outcome&) const = default;
};

struct KeypadCase {
    const char* keypad;
    const char* named;
};

void PrintTo(const KeypadCase& c, std::ostream* out) { *out << c.keypad << " as " << c.named; }

class Keypad : public EnterDefects, public ::testing::WithParamInterface<KeypadCase> {
protected:
    // 25 rows, back up a few, the key, and 7 typed into the field under the
    // cursor then: where the key left the cursor shows in all three.
    Outcome outcome_with(const std::string& key) {
        restart();
        EXPECT_EQ(run_item(browse_rows(25) + "{Up*12}" + key + "7{Enter}"), kStoppedWaiting);
        Outcome o{screen_text(), cursor(), {}};
        for (std::size_t i = 0; i < 26; ++i) o.cylinders.push_back(entry(i).cylinder);
        return o;
    }
};

// Only the scan code counts: with Num Lock on, a keypad digit is the key it
// doubles as.
TEST_P(Keypad, DigitActsAsTheKeyItDoublesAs) {
    const Outcome by_keypad = outcome_with(std::string("{") + GetParam().keypad + "}");
    const Outcome by_name = outcome_with(std::string("{") + GetParam().named + "}");
    const Outcome without = outcome_with("");
    EXPECT_EQ(by_keypad, by_name) << by_keypad.screen << "\n" << by_name.screen;
    EXPECT_NE(by_name, without) << "the key should have moved something";
}

INSTANTIATE_TEST_SUITE_P(NumLockOn, Keypad,
                         ::testing::Values(KeypadCase{"Kp2", "Down"}, KeypadCase{"Kp3", "PgDn"},
                                           KeypadCase{"Kp4", "Left"}, KeypadCase{"Kp6", "Right"},
                                           KeypadCase{"Kp8", "Up"}, KeypadCase{"Kp9", "PgUp"}),
                         [](const auto& test_case) { return std::string(test_case.param.keypad); });

TEST_F(EnterDefects, MainRowDigitsGoToTheField) {
    EXPECT_EQ(run_item("2{Enter}3{Enter}9{Enter}"), kStoppedWaiting);
    EXPECT_EQ(entry(0).cylinder, 2);
    EXPECT_EQ(entry(0).head, 3);
    EXPECT_EQ(entry(0).byte_offset, 9);
    EXPECT_EQ(bells(), 0u);
}

}  // namespace
}  // namespace quarnex::test
