/*
 * Runs the parameter screen against a simulated text screen and a scripted keyboard, then checks
 * the cells drawn, the bells rung and the values stored. A typical test draws the title screen,
 * queues keys and runs the form, which works through ten fields in a fixed order: five on the
 * left, then five on the right. A script that covers the ten fields lets the form return; a
 * shorter one ends the run at the key being waited for, so the screen can be examined in mid-edit.
 * The values live in the global program state, which the form both starts from and writes to.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "console/screen_services.h"
#include "params/parameter_screen.h"
#include "platform/pc.h"
#include "platform/program_exit.h"
#include "state/program_state.h"
#include "tests/support/console_fixture.h"

namespace quarnex {
namespace {

// A screen row built from pieces placed at their columns, trailing blanks trimmed.
std::string line(const std::vector<std::pair<int, std::string>>& pieces) {
    // Starts from 80 blanks and overwrites in place, so pieces may come in any order as long as
    // they end by column 80. For a row of blanks find_last_not_of gives npos, and adding 1 wraps
    // to 0, which yields an empty string.
    std::string text(80, ' ');
    for (const auto& [column, piece] : pieces) text.replace(static_cast<std::size_t>(column), piece.size(), piece);
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The ten values the form edits, for comparing whole sets at once.
struct FormValues {
    // The tests fill this struct by position, so the order here must match form_values(),
    // kDefaults and the case table.
    int drive, cylinders, heads, sectors, precomp, interleave, head_skew, cylinder_skew, spare;
    TransferMode mode;
    bool operator==(const FormValues&) const = default;
};

// Lets a failed comparison name each value instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const FormValues& v) {
    return out << "drive " << v.drive << " cyl " << v.cylinders << " heads " << v.heads << " sectors " << v.sectors
               << " precomp " << v.precomp << " interleave " << v.interleave << " head skew " << v.head_skew
               << " cyl skew " << v.cylinder_skew << " spare " << v.spare << " mode "
               << static_cast<int>(v.mode);
}

// Gathers the form's values from the two places that hold them: nine come from the drive
// parameters, the transfer mode from the adapter settings.
FormValues form_values() {
    const DriveParameters& d = state.drive_parameters;
    return {d.drive_number,     d.cylinders,  d.heads,     d.sectors_per_track,
            d.precomp_cylinder, d.interleave, d.head_skew, d.cylinder_skew,
            d.spare_sector_flag, state.adapter_settings.data_mode};
}

// The values in force when a test has changed nothing; pressing Enter on every field must give
// exactly these back.
constexpr FormValues kDefaults{0, 615, 4, 17, 306, 1, 0, 0, 0, TransferMode::DmaWord};

class ParameterScreenTest : public test::ConsoleFixture {
protected:
    // Looks at every cell rather than the known pointer columns, so a pointer left behind anywhere
    // is found.
    bool pointer_anywhere() const {
        for (int r = 0; r < platform::kScreenRows; ++r) {
            for (int c = 0; c < platform::kScreenColumns; ++c) {
                if (cell(r, c).character == static_cast<std::uint8_t>(kPointerChar)) return true;
            }
        }
        return false;
    }
    // Runs the form until the script runs out, leaving the screen as it stood
    // at the key it was waiting for.
    void run_form_until_keys_run_out() {
        // A failed ASSERT leaves just this helper; the calling test carries on with its own
        // checks.
        ASSERT_EQ(run_to_exit([] { enter_parameters(); }), platform::kExitKeyScriptUsedUp);
    }
};

// --- title screen and values ----------------------------------------------------

TEST_F(ParameterScreenTest, TitleScreenWithTheDefaultValues) {
    // Text well below the title, which the drawing has to clear: the second loop below expects row
    // 20 to be blank.
    set_cursor(20, 0);
    print_at_cursor("left over");
    draw_title_screen();
    show_parameters();
    const std::vector<std::string> expected = {
        "",
        line({{19, "TORVANE ST-506 MC FORMAT UTILITY"}}),
        line({{35, "Rev. 1.01"}}),
        line({{23, "Current drive parameters are:"}}),
        line({{8, "Drive Number   (0/1)    :"}, {34, "   0"}, {44, "Interleave              :"}, {70, "   1"}}),
        line({{8, "Max Number Of Cylinders :"}, {34, " 615"}, {44, "Head Skew               :"}, {70, "   0"}}),
        line({{8, "Max Number Of Heads     :"}, {34, "   4"}, {44, "Cylinder Skew           :"}, {70, "   0"}}),
        line({{8, "Max Number of Sectors   :"}, {34, "  17"}, {44, "Alternate Sector (Y/N)  :"}, {71, " No"}}),
        line({{8, "Precomp Cylinder        :"}, {34, " 306"}, {44, "Data Transfer  (D/P)    :"}, {71, "DMA"}}),
    };
    for (int r = 0; r < static_cast<int>(expected.size()); ++r) EXPECT_EQ(row(r), expected[r]) << "row " << r;
    for (int r = static_cast<int>(expected.size()); r < 25; ++r) EXPECT_EQ(row(r), "") << "row " << r;
    expect_screen("params/golden/title_with_defaults.txt");
}

// show_parameters() is not called here, so the value columns must stay empty.
TEST_F(ParameterScreenTest, TitleScreenWithoutValuesHasOnlyTheLabels) {
    draw_title_screen();
    EXPECT_EQ(row(4), line({{8, "Drive Number   (0/1)    :"}, {44, "Interleave              :"}}));
    EXPECT_EQ(row(8), line({{8, "Precomp Cylinder        :"}, {44, "Data Transfer  (D/P)    :"}}));
}

// Word values are shown as signed 16-bit numbers: 40000 appears as 40000 - 65536 = -25536, and
// 65535 as -1. The byte values 255 and 200 stay positive.
TEST_F(ParameterScreenTest, ByteFieldsShowUnsignedAndWordFieldsSigned) {
    DriveParameters& d = state.drive_parameters;
    d.drive_number = 255;
    d.cylinders = 40000;
    d.heads = 200;
    d.head_skew = 65535;
    d.cylinder_skew = 32767;
    // Neither 0 nor 1, to show that another nonzero flag also reads as "Yes".
    d.spare_sector_flag = 7;
    state.adapter_settings.data_mode = TransferMode::PioWord;
    draw_title_screen();
    show_parameters();
    EXPECT_EQ(text_at(4, 34, 4), " 255");
    // Six columns are read because this value is wider than the usual four; it starts at column 34
    // and runs on to the right.
    EXPECT_EQ(text_at(5, 34, 6), "-25536");
    EXPECT_EQ(text_at(6, 34, 4), " 200");
    EXPECT_EQ(text_at(5, 70, 4), "  -1");
    EXPECT_EQ(text_at(6, 70, 5), "32767");
    EXPECT_EQ(text_at(7, 71, 3), "Yes");
    EXPECT_EQ(text_at(8, 71, 3), "PIO");
}

// --- the entry form --------------------------------------------------------------

TEST_F(ParameterScreenTest, EnterOnEveryFieldKeepsEveryValueAndRemovesThePrompt) {
    draw_title_screen();
    keys("{Enter*10}");
    enter_parameters();
    EXPECT_EQ(form_values(), kDefaults);
    EXPECT_TRUE(platform::screen().row_is_blank(10));
    EXPECT_FALSE(pointer_anywhere());
    EXPECT_EQ(bells(), 0u);
    // Each field was shown as the form reached it.
    EXPECT_EQ(text_at(5, 34, 4), " 615");
    EXPECT_EQ(text_at(8, 70, 4), " DMA");
    EXPECT_EQ(front_end().keys_left(), 0u) << "the form reads exactly one key per field";
}

TEST_F(ParameterScreenTest, PromptAndPointerStandWhileTheFirstFieldIsEdited) {
    draw_title_screen();
    // No keys were queued, so the form stops at its very first field.
    run_form_until_keys_run_out();
    EXPECT_EQ(row(10), "        Enter drive specification at prompt or <CR> for default.");
    // The pointer stands two columns left of its label: column 6 for labels at 8, and column 42
    // for the right-hand labels at 44.
    EXPECT_EQ(cell(4, 6).character, 0x10);
    EXPECT_EQ(text_at(4, 34, 4), "   0");
}

// At start-up the form runs on a title screen without values: each value
// appears as the form reaches its field.
TEST_F(ParameterScreenTest, FormAtStartUpShowsTheFieldsItReachedAndItsPointer) {
    draw_title_screen();
    keys("{Enter*3}");
    run_form_until_keys_run_out();
    expect_screen("params/golden/parameter_form.txt");
}

// Fills the prompt's row with x before the form runs, so the tests can see exactly which columns
// the prompt and its removal touch.
class PromptLineTest : public ParameterScreenTest {
protected:
    void SetUp() override {
        ParameterScreenTest::SetUp();
        draw_title_screen();
        set_cursor(10, 0);
        print_at_cursor("%s", std::string(80, 'x').c_str());
    }
};

// The prompt's trailing blanks cover what stood on the row, and the blanks
// that remove it reach exactly as far as its text.
TEST_F(PromptLineTest, PromptCoversItsColumnsTrailingBlanksIncluded) {
    run_form_until_keys_run_out();
    // The prompt covers 73 columns from column 5: 3 blanks, 56 characters of text and 14 blanks.
    // The x's left are 5 before it and 2 after, which makes 80.
    EXPECT_EQ(text_at(10, 0, 80), "xxxxx   Enter drive specification at prompt or <CR> for default." +
                                    std::string(14, ' ') + "xx");
}

TEST_F(PromptLineTest, RemovingThePromptBlanksOnlyItsColumns) {
    keys("{Enter*10}");
    enter_parameters();
    EXPECT_EQ(text_at(10, 0, 80), "xxxxx" + std::string(73, ' ') + "xx");
}

// A refused drive number stays in the program state: the 5 is stored, shown again and has to be
// typed over. The interleave behaves differently, as the next test shows.
TEST_F(ParameterScreenTest, RefusedDriveNumberBeepsAndTheFieldStartsAgainShowingIt) {
    draw_title_screen();
    keys("5{Enter}");
    run_form_until_keys_run_out();
    EXPECT_EQ(bells(), 1u);
    EXPECT_EQ(text_at(4, 34, 4), "   5");
    EXPECT_EQ(cell(4, 6).character, 0x10) << "the pointer is back on the drive field";
    EXPECT_EQ(state.drive_parameters.drive_number, 5);
}

TEST_F(ParameterScreenTest, RefusedInterleaveRestartsFromTheOldValue) {
    draw_title_screen();
    // Five Enters pass the left-hand fields and reach the interleave. As a byte 257 would be 1, a
    // legal value, so the bell is what proves that the full number was checked.
    keys("{Enter*5}257{Enter}");
    run_form_until_keys_run_out();
    EXPECT_EQ(bells(), 1u);
    EXPECT_EQ(text_at(4, 70, 4), "   1");
    EXPECT_EQ(cell(4, 42).character, 0x10);
    EXPECT_EQ(state.drive_parameters.interleave, 1);
}

// A refused 0 is not kept: Enter on the restarted field offers the old 1
// again and takes it, with one beep for the refusal only.
TEST_F(ParameterScreenTest, AfterARefusedZeroEnterTakesTheOldInterleave) {
    draw_title_screen();
    keys("{Enter*5}0{Enter}{Enter}");
    run_form_until_keys_run_out();
    EXPECT_EQ(bells(), 1u);
    EXPECT_EQ(text_at(4, 70, 4), "   1");
    EXPECT_EQ(state.drive_parameters.interleave, 1);
    EXPECT_EQ(cell(5, 42).character, 0x10) << "the form went on to the head skew";
}

TEST_F(ParameterScreenTest, PointerStandsAtTheRightColumnForTheRightHandFields) {
    draw_title_screen();
    keys("{Enter*6}");
    run_form_until_keys_run_out();
    EXPECT_EQ(cell(5, 42).character, 0x10) << "head skew is being edited";
    EXPECT_EQ(cell(4, 42).character, ' ') << "the interleave's pointer went";
    // A number field waits with the cursor on the last of its four columns, 70 to 73; a letter
    // field waits on the first column of its value.
    EXPECT_EQ(platform::screen().cursor_column(), 73);
}

TEST_F(ParameterScreenTest, LetterFieldWaitsWithTheCursorOnItsValue) {
    draw_title_screen();
    // Eight Enters lead to the alternate sector field, the ninth of the ten.
    keys("{Enter*8}");
    run_form_until_keys_run_out();
    EXPECT_EQ(cell(7, 42).character, 0x10);
    EXPECT_EQ(text_at(7, 71, 3), " No");
    EXPECT_EQ(platform::screen().cursor_row(), 7);
    EXPECT_EQ(platform::screen().cursor_column(), 71);
}

// One run of the form: the keys to type, the values expected afterwards and the number of bells.
// The two flags start the run from Yes or PIO instead of the defaults.
struct FormCase {
    const char* name;
    const char* script;
    FormValues expected;
    unsigned bells;
    bool start_with_spare = false;
    bool start_with_pio = false;
};

class FormCaseTest : public ParameterScreenTest, public ::testing::WithParamInterface<FormCase> {};

TEST_P(FormCaseTest, StoresWhatIsTypedAfterItsChecks) {
    const FormCase& c = GetParam();
    // Set before the form runs, because Enter keeps whatever value is in force at that moment.
    if (c.start_with_spare) state.drive_parameters.spare_sector_flag = 1;
    if (c.start_with_pio) state.adapter_settings.data_mode = TransferMode::PioWord;
    draw_title_screen();
    keys(c.script);
    enter_parameters();
    EXPECT_EQ(form_values(), c.expected);
    EXPECT_EQ(bells(), c.bells);
    EXPECT_FALSE(pointer_anywhere());
    EXPECT_TRUE(platform::screen().row_is_blank(10));
    // A leftover key would mean that the form took fewer keys than the script allows for, for
    // instance by accepting a value that should be refused.
    EXPECT_EQ(front_end().keys_left(), 0u);
}

constexpr FormValues with_drive(int v) {
    FormValues f = kDefaults;
    f.drive = v;
    return f;
}

// Shows a case by its name in test output; gtest would otherwise print the raw bytes of the
// struct.
void PrintTo(const FormCase& c, std::ostream* out) { *out << c.name; }

// Drive, heads and sectors are cut to a byte before any check: 256 gives drive 0, 257 gives 1 head
// and 300 gives 300 - 256 = 44 sectors, without a bell. The interleave is checked in full, so 257
// and 129 are refused and 128 is taken. In DriveTwoTwiceThenOne, the bare Enter offers the stored
// 2 again and earns the second bell. Letter fields act on a single key without Enter: in "xp" the
// x beeps and leaves the flag alone, and p already answers the transfer field.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormCaseTest,
    ::testing::Values(
        FormCase{"WrongDriveThenZero", "5{Enter}0{Enter}{Enter*9}", with_drive(0), 1},
        FormCase{"DriveOne", "1{Enter}{Enter*9}", with_drive(1), 0},
        FormCase{"Drive256StoresZero", "256{Enter}{Enter*9}", with_drive(0), 0},
        FormCase{"Drive257StoresOne", "257{Enter}{Enter*9}", with_drive(1), 0},
        FormCase{"DriveTwoTwiceThenOne", "2{Enter}{Enter}1{Enter}{Enter*9}", with_drive(1), 2},
        FormCase{"Heads257StoresOne", "{Enter*2}257{Enter}{Enter*7}",
                 {0, 615, 1, 17, 306, 1, 0, 0, 0, TransferMode::DmaWord}, 0},
        FormCase{"HeadsZeroAndSeventeenRefused", "{Enter*2}0{Enter}17{Enter}16{Enter}{Enter*7}",
                 {0, 615, 16, 17, 306, 1, 0, 0, 0, TransferMode::DmaWord}, 2},
        FormCase{"Sectors300Stores44", "{Enter*3}300{Enter}{Enter*6}",
                 {0, 615, 4, 44, 306, 1, 0, 0, 0, TransferMode::DmaWord}, 0},
        FormCase{"SectorsAboveFortyTakenAsTyped", "{Enter*3}63{Enter}{Enter*6}",
                 {0, 615, 4, 63, 306, 1, 0, 0, 0, TransferMode::DmaWord}, 0},
        FormCase{"WordFieldsTakeAnyValue", "{Enter}9999{Enter}{Enter*2}0{Enter}{Enter}12{Enter}3{Enter}{Enter*2}",
                 {0, 9999, 4, 17, 0, 1, 12, 3, 0, TransferMode::DmaWord}, 0},
        FormCase{"Interleave257AndZeroRefused", "{Enter*5}257{Enter}0{Enter}128{Enter}{Enter*4}",
                 {0, 615, 4, 17, 306, 128, 0, 0, 0, TransferMode::DmaWord}, 2},
        FormCase{"Interleave129Refused", "{Enter*5}129{Enter}3{Enter}{Enter*4}",
                 {0, 615, 4, 17, 306, 3, 0, 0, 0, TransferMode::DmaWord}, 1},
        FormCase{"YesWithLowerCaseY", "{Enter*8}y{Enter}",
                 {0, 615, 4, 17, 306, 1, 0, 0, 1, TransferMode::DmaWord}, 0},
        FormCase{"WrongSpareKeyBeepsAndTheFormGoesOn", "{Enter*8}xp",
                 {0, 615, 4, 17, 306, 1, 0, 0, 0, TransferMode::PioWord}, 1},
        FormCase{"PioWithUpperCaseP", "{Enter*8}YP", {0, 615, 4, 17, 306, 1, 0, 0, 1, TransferMode::PioWord}, 0},
        FormCase{"WrongTransferKeyBeepsAndKeepsTheMode", "{Enter*9}{Up}",
                 {0, 615, 4, 17, 306, 1, 0, 0, 0, TransferMode::DmaWord}, 1},
        FormCase{"NoClearsTheSpareFlag", "{Enter*8}n{Enter}",
                 {0, 615, 4, 17, 306, 1, 0, 0, 0, TransferMode::DmaWord}, 0, true},
        FormCase{"DmaFromPio", "{Enter*9}d", {0, 615, 4, 17, 306, 1, 0, 0, 0, TransferMode::DmaWord}, 0, false, true},
        FormCase{"EnterKeepsYesAndPio", "{Enter*10}", {0, 615, 4, 17, 306, 1, 0, 0, 1, TransferMode::PioWord}, 0,
                 true, true}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(ParameterScreenTest, AcceptedValuesStayShownAsTyped) {
    draw_title_screen();
    // Ten fields: drive 256, cylinders kept, heads 257, five kept, y for the spare flag, and the
    // transfer mode kept. The stored bytes would be 0 and 1, yet the screen keeps the typed
    // digits.
    keys("256{Enter}{Enter}257{Enter}{Enter*5}y{Enter}");
    enter_parameters();
    EXPECT_EQ(text_at(4, 34, 4), " 256") << "the drive field still shows the digits typed";
    EXPECT_EQ(text_at(6, 34, 4), " 257");
    EXPECT_EQ(text_at(7, 71, 3), "Yes");
}

// The second run changes nothing, so the 1 and the 800 it leaves can only come from the first.
TEST_F(ParameterScreenTest, FormRunAgainStartsFromTheValuesInForce) {
    draw_title_screen();
    keys("1{Enter}800{Enter}{Enter*8}");
    enter_parameters();
    keys("{Enter*10}");
    enter_parameters();
    EXPECT_EQ(state.drive_parameters.drive_number, 1);
    EXPECT_EQ(state.drive_parameters.cylinders, 800);
    EXPECT_EQ(text_at(5, 34, 4), " 800");
}

}  // namespace
}  // namespace quarnex
