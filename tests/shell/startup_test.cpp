/*
 * Runs program_main() to its exit with scripted arguments, keys and ports, then judges the run by
 * its exit status, the program state and the text screen. Heap size, adapter card and keys have to
 * be set before run(), which returns once the program has ended. A run that waits for a key when
 * none is left ends with kExitKeyScriptUsedUp, so that status and the screen together show where
 * the program was waiting. The other endings are kExitStartupFailure, for missing memory or a
 * missing adapter, and kExitAfterQuit.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/dos_heap.h"
#include "platform/pc.h"
#include "platform/program_exit.h"
#include "shell/startup.h"
#include "state/program_state.h"
#include "tests/shell/args.h"
#include "tests/support/console_fixture.h"
#include "tests/support/golden_screen.h"
#include "tests/support/scripted_ports.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kArbitrationLevel = 3;

class StartupTest : public test::ConsoleFixture {
protected:
    void SetUp() override {
        test::ConsoleFixture::SetUp();
        // Start-up takes its buffers itself, from an empty heap.
        platform::reset_dos_heap();
        // Cleared so that a non-null pointer after a run proves that start-up itself took the
        // buffer.
        state.format_buffer = nullptr;
        state.read_buffer = nullptr;
    }

    // A test that does not call this runs without an adapter. The arbitration level in the fourth
    // byte must come back in state.adapter_settings.
    void insert_adapter() { ports.insert_card(2, {0xFD, 0xDF, 0x01, kArbitrationLevel, 0, 0, 0, 0}); }

    int run(test::Args& args) {
        return run_to_exit([&args] { program_main(args.argc(), args.argv()); });
    }

    // The menu keeps its pointer in column 18; the form's pointer, checked directly in other
    // tests, is in column 6.
    bool pointer_on_row(int r) const { return cell(r, 18).character == 0x10; }

    // Records port accesses, so an empty events() shows that the adapter check has not begun.
    test::ScriptedPorts ports;
};

TEST_F(StartupTest, WithoutRoomForTheSecondBufferItStopsBeforeDrawingAnything) {
    platform::set_dos_heap_size(20000);  // one block of 16384 and its header fit, two do not
    insert_adapter();
    test::Args args{"1"};
    EXPECT_EQ(run(args), kExitStartupFailure);
    EXPECT_NE(state.format_buffer, nullptr) << "the first buffer was taken";
    EXPECT_EQ(row(2), " INSUFFICENT MEMORY");
    for (int r = 0; r < 25; ++r) {
        if (r != 2) {
            EXPECT_EQ(row(r), "") << "row " << r;
        }
    }
    EXPECT_TRUE(ports.events().empty()) << "the adapter was not looked for";
}

TEST_F(StartupTest, WithoutRoomForEitherBufferItStopsTheSameWay) {
    // Exactly one buffer's worth of heap leaves no room for the block's header, so even the first
    // request fails and format_buffer stays null.
    platform::set_dos_heap_size(16384);
    test::Args args{};
    EXPECT_EQ(run(args), kExitStartupFailure);
    EXPECT_EQ(state.format_buffer, nullptr);
    EXPECT_EQ(row(2), " INSUFFICENT MEMORY");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(platform::screen().cursor_row(), 4);
}

TEST_F(StartupTest, DriveNumberAloneShowsTheValuesSkipsTheFormAndOpensTheMenu) {
    insert_adapter();
    test::Args args{"1"};
    // No key: the run ends at the menu, waiting for one.
    EXPECT_EQ(run(args), platform::kExitKeyScriptUsedUp);
    expect_screen("shell/golden/startup.txt");
    EXPECT_EQ(state.drive_parameters.drive_number, 1);
    EXPECT_EQ(state.adapter_settings.dma_arbitration_level, kArbitrationLevel);
    EXPECT_EQ(state.menu_choice, 0);
    EXPECT_EQ(bells(), 0u);
}

TEST_F(StartupTest, WithoutParametersTheFormRunsBeforeTheAdapterCheck) {
    test::Args args{};
    // No adapter and no keys: the run must end inside the form, before the
    // check has touched a port.
    EXPECT_EQ(run(args), platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(row(10), "        Enter drive specification at prompt or <CR> for default.");
    EXPECT_EQ(cell(4, 6).character, 0x10);
    EXPECT_TRUE(ports.events().empty());
}

TEST_F(StartupTest, FormConfirmedByEnterLeavesTheDefaultsAndTheMenuFollows) {
    insert_adapter();
    keys("{Enter*10}");
    test::Args args{};
    EXPECT_EQ(run(args), platform::kExitKeyScriptUsedUp);
    const DriveParameters& d = state.drive_parameters;
    EXPECT_EQ(d.cylinders, 615);
    EXPECT_EQ(d.heads, 4);
    EXPECT_EQ(d.sectors_per_track, 17);
    EXPECT_EQ(d.precomp_cylinder, 306);
    EXPECT_EQ(d.interleave, 1);
    EXPECT_EQ(state.adapter_settings.data_mode, TransferMode::DmaWord);
    EXPECT_EQ(state.error_detail, 0);
    // The same screen as with the command line, but for drive 0.
    std::vector<std::string> expected_rows;
    ASSERT_TRUE(test::read_golden_screen(test::golden_path("shell/golden/startup.txt"), expected_rows));
    // The value sits 14 characters into the match: 5 for "(0/1)", 4 blanks, the colon, and 4 more
    // blanks. Searching for the label first makes a changed golden screen fail here instead of
    // patching the wrong cell.
    const std::size_t drive_value = expected_rows[4].find("(0/1)    :    1");
    ASSERT_NE(drive_value, std::string::npos);
    expected_rows[4][drive_value + 14] = '0';
    EXPECT_EQ(test::numbered_rows(screen_rows()), test::numbered_rows(expected_rows));
}

TEST_F(StartupTest, SwitchAloneTurnsOnErrorDetailAndStillRunsTheForm) {
    test::Args args{"e"};
    EXPECT_EQ(run(args), platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(state.error_detail, 1);
    EXPECT_EQ(cell(4, 6).character, 0x10) << "the form is waiting at the drive number";
}

TEST_F(StartupTest, DefaultsAreAssignedBeforeTheCommandLineIsRead) {
    insert_adapter();
    // These four values differ from what start-up must leave, so a skipped default would show. The
    // arguments give only drive and cylinders: error_detail must fall back to 0, while cylinders
    // ends at 820 because the command line is applied after the defaults.
    state.error_detail = 1;
    state.drive_parameters.cylinders = 99;
    state.new_defect_list.count = 7;
    state.menu_choice = 4;
    test::Args args{"0", "820"};
    EXPECT_EQ(run(args), platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(state.error_detail, 0);
    EXPECT_EQ(state.drive_parameters.cylinders, 820);
    EXPECT_EQ(state.new_defect_list.count, 0);
    EXPECT_NE(state.format_buffer, nullptr);
    EXPECT_NE(state.read_buffer, nullptr);
    EXPECT_NE(state.format_buffer, state.read_buffer);
    EXPECT_TRUE(pointer_on_row(13)) << "the menu starts on its first item";
}

TEST_F(StartupTest, MissingAdapterEndsWithStatusOne) {
    keys("xx");  // acknowledges the check's message
    test::Args args{"1"};
    EXPECT_EQ(run(args), kExitStartupFailure);
}

TEST_F(StartupTest, QuitFromTheMenuEndsWithStatusZero) {
    insert_adapter();
    // The menu starts on its first item, so Up goes round to the quit item and Enter chooses it.
    keys("{Up}{Enter}");
    test::Args args{"1"};
    EXPECT_EQ(run(args), kExitAfterQuit);
    EXPECT_EQ(row(0), " Exit QUARNEX. Please reboot before proceeding.");
    EXPECT_EQ(row(1), "");
}

TEST_F(StartupTest, AfterAnItemTheMenuIsDrawnAgainWithThePointerOnIt) {
    insert_adapter();
    // Change the parameters from the menu: drive 0 becomes drive 0 again, the
    // cylinders become 900; then the menu is back.
    keys("{Down}{Up}{Enter}0{Enter}900{Enter}{Enter*8}");
    test::Args args{"1"};
    EXPECT_EQ(run(args), platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(state.drive_parameters.drive_number, 0);
    EXPECT_EQ(state.drive_parameters.cylinders, 900);
    EXPECT_EQ(row(11), std::string(30, ' ') + " ENTER MENU CHOICE");
    EXPECT_TRUE(pointer_on_row(13));
    EXPECT_TRUE(platform::screen().row_is_blank(10)) << "the form's prompt went";
    // The cylinder value is right-aligned in four columns, hence the blank before 900.
    EXPECT_EQ(row(5).substr(34, 4), " 900");
}

}  // namespace
}  // namespace quarnex
