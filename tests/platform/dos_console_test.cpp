/*
 * Tests the emulated PC's screen, keyboard, BIOS data and interrupt-flag services through the pc::
 * functions. Most tests install a front end that records what it is handed, then call a service or
 * put a key straight into the keyboard buffer and check the result on the other side. The screen,
 * the keys, a pending scan code and the interrupt flag outlive a single call, so the fixture
 * resets the PC around each test. The last two tests remove the front end to see how the services
 * behave without one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pc.h"
#include "platform/program_exit.h"
#include "tests/support/console_fixture.h"

namespace quarnex {
using namespace platform;
namespace {

// Records what the PC hands its front end.
class RecordingFrontEnd final : public FrontEnd {
public:
    void screen_changed(const TextScreen& s) override {
        ++screen_changes;
        rows_seen.push_back(s.row_text(0));
    }
    void bell() override {
        ++bells;
        // Noting how many screen changes came before the bell shows its place in the order: 0
        // means it rang before the screen was first shown.
        screen_changes_at_bell.push_back(screen_changes);
    }
    // Types nothing, so a status test finds only the keys that the test itself queued.
    void poll_keys(KeyboardBuffer&) override { ++polls; }
    void wait_for_key(KeyboardBuffer& kb) override {
        ++waits;
        // One fixed key makes a wait that got this far recognisable: 'w' is 0x77, so the BIOS key
        // word is 0x1177.
        kb.type_key('w', 0x11);
    }
    void shutdown(int, const TextScreen&) override {}

    int screen_changes = 0;
    int bells = 0;
    int polls = 0;
    int waits = 0;
    std::vector<int> screen_changes_at_bell;
    std::vector<std::string> rows_seen;
};

class PcTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset must come first, because it also uninstalls the front end.
        reset_pc();
        install_front_end(&front);
    }
    // The PC holds a pointer to the front member, so it has to be uninstalled before the fixture
    // is destroyed.
    void TearDown() override { reset_pc(); }
    RecordingFrontEnd front;
};

TEST_F(PcTest, ConsoleWriteShowsTheScreenOnceWithAllOfTheText) {
    pc::console_write("AB\aC");
    EXPECT_EQ(front.screen_changes, 1);
    EXPECT_EQ(front.rows_seen.back(), "ABC");
    EXPECT_EQ(front.bells, 1);
    EXPECT_EQ(front.screen_changes_at_bell, std::vector<int>{0});  // rung while writing
}

TEST_F(PcTest, EveryVideoServiceShowsTheScreen) {
    pc::video_set_cursor(0, 5);
    pc::video_write_character('x', 0x70);
    // Both scrolled windows start at row 1, so the 'x' on row 0 is still there to be checked.
    pc::video_scroll_up(1, 0x07, 1, 0, 24, 79);
    pc::video_scroll_down(1, 0x07, 1, 0, 24, 79);
    EXPECT_EQ(front.screen_changes, 4);
    EXPECT_EQ(front.rows_seen.back(), "     x");
    // 99 lies off the screen, so an output that was left unwritten would show.
    std::uint8_t row = 99, column = 99;
    pc::video_get_cursor(row, column);
    EXPECT_EQ(row, 0);
    // Writing the character left the cursor at column 5, where it was set.
    EXPECT_EQ(column, 5);
}

TEST_F(PcTest, WaitForKeyAsksTheFrontEndOnlyWhenTheBufferIsEmpty) {
    keyboard().type_key('k', 0x25);
    // The scan code is the high byte and the character the low one: 0x25 and 'k' (0x6B) give
    // 0x256B.
    EXPECT_EQ(pc::bios_wait_key(), 0x256B);
    EXPECT_EQ(front.waits, 0);
    EXPECT_EQ(pc::bios_wait_key(), 0x1177);
    EXPECT_EQ(front.waits, 1);
}

TEST_F(PcTest, StatusTestPollsTheFrontEndAndConsumesNothing) {
    EXPECT_FALSE(pc::dos_key_waiting());
    keyboard().type_key('k', 0x25);
    EXPECT_TRUE(pc::dos_key_waiting());
    EXPECT_TRUE(pc::dos_key_waiting());
    // Each status test polls, also when a key is already waiting.
    EXPECT_EQ(front.polls, 3);
    EXPECT_EQ(keyboard().waiting(), 1);
    EXPECT_EQ(pc::dos_read_char(), 'k');
}

TEST_F(PcTest, ExtendedKeyReadsAsZeroThenItsScanCode) {
    keyboard().type_key(0, 0x48);
    keyboard().type_key('a', 0x1E);
    EXPECT_EQ(pc::dos_read_char(), 0);
    EXPECT_TRUE(pc::dos_key_waiting());  // the scan code is still to come
    EXPECT_EQ(pc::dos_read_char(), 0x48);
    EXPECT_EQ(pc::dos_read_char(), 'a');
    EXPECT_EQ(front.waits, 0);
}

TEST_F(PcTest, PendingScanCodeCountsAsWaitingWithAnEmptyBuffer) {
    keyboard().type_key(0, 0x50);
    EXPECT_EQ(pc::dos_read_char(), 0);
    // The whole key has left the buffer, so the scan code is held outside it and the status test
    // has to look at both places.
    EXPECT_TRUE(keyboard().empty());
    EXPECT_TRUE(pc::dos_key_waiting());
    EXPECT_EQ(pc::dos_read_char(), 0x50);
    EXPECT_FALSE(pc::dos_key_waiting());
}

TEST_F(PcTest, BiosDataWordsAreTheKeyboardBuffer) {
    // An empty buffer has head and tail at 0x1E. Moving the tail on by one two-byte entry makes
    // one key waiting, and the next write fills in that entry.
    pc::bios_data_write_word(pc::kBdaKeyboardTail, 0x20);
    pc::bios_data_write_word(0x1E, 0x1C0D);
    EXPECT_EQ(keyboard().waiting(), 1);
    EXPECT_EQ(pc::bios_data_read_word(pc::kBdaKeyboardHead), 0x1E);
    EXPECT_EQ(pc::bios_wait_key(), 0x1C0D);
}

TEST_F(PcTest, InterruptFlagIsSavedAndRestoredAsItWas) {
    EXPECT_TRUE(interrupts_enabled());
    const bool outer = pc::save_interrupts_and_disable();
    EXPECT_TRUE(outer);
    EXPECT_FALSE(interrupts_enabled());
    const bool inner = pc::save_interrupts_and_disable();
    EXPECT_FALSE(inner);
    // inner is false, so restoring it keeps interrupts off. A restore that simply enabled them
    // would end the outer section too early.
    pc::restore_interrupts(inner);
    EXPECT_FALSE(interrupts_enabled());  // still inside the outer section
    pc::restore_interrupts(outer);
    EXPECT_TRUE(interrupts_enabled());
}

TEST_F(PcTest, ResetPutsEverythingBackAndUninstallsTheFrontEnd) {
    pc::console_write("junk");
    keyboard().type_key(0, 0x48);
    EXPECT_EQ(pc::dos_read_char(), 0);  // leaves a scan code pending
    pc::save_interrupts_and_disable();
    reset_pc();
    EXPECT_EQ(installed_front_end(), nullptr);
    EXPECT_TRUE(interrupts_enabled());
    EXPECT_TRUE(screen().row_is_blank(0));
    EXPECT_EQ(screen().cursor_column(), 0);
    EXPECT_EQ(pc::bios_data_read_word(pc::kBdaKeyboardTail), 0x1E);
    keyboard().type_key('q', 0x10);
    EXPECT_EQ(pc::dos_read_char(), 'q');  // the old scan code is gone
}

class PcWithoutFrontEndTest : public test::ConsoleFixture {};

TEST_F(PcWithoutFrontEndTest, WaitingForAKeyWithNoFrontEndEndsAsAUsedUpScript) {
    install_front_end(nullptr);
    EXPECT_EQ(run_to_exit([] { pc::bios_wait_key(); }), kExitKeyScriptUsedUp);
}

TEST_F(PcWithoutFrontEndTest, ServicesWorkWithNoFrontEnd) {
    install_front_end(nullptr);
    pc::console_write("hi\a");
    EXPECT_EQ(row(0), "hi");
    EXPECT_FALSE(pc::dos_key_waiting());
}

}  // namespace
}  // namespace quarnex
