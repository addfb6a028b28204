/*
 * Tests the headless front end, which plays a list of scripted keys and can print the screen when
 * the run ends. The fixture tests load a script and then act as the program, mixing blocking reads
 * with status tests. A plain key is typed only for a blocking read, while a key marked {Poll=n}
 * also appears once n status tests have found nothing. The last tests build the front end by hand
 * with their own output stream, to see exactly what is printed and when.
 */
#include "platform/headless_front_end.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/key_script.h"
#include "platform/pc.h"
#include "platform/program_exit.h"
#include "platform/screen_text.h"
#include "tests/support/console_fixture.h"

namespace quarnex {
using namespace platform;
namespace {

class HeadlessTest : public test::ConsoleFixture {
protected:
    // A program loop that tests the keyboard status n times and throws away
    // whatever it finds, as a polling wait does.
    static int poll_and_drop(int n) {
        int found = 0;
        for (int i = 0; i < n; ++i) {
            if (pc::dos_key_waiting()) {
                ++found;
                // Reads one character, not one key, so an extended key would be found twice: once
                // for its 0 and once for its scan code.
                pc::dos_read_char();
            }
        }
        return found;
    }
};

TEST_F(HeadlessTest, ScriptedKeysAreTypedOnlyWhenTheProgramBlocks) {
    keys("ab");
    EXPECT_EQ(poll_and_drop(1000), 0);  // nothing is typed for the status tests
    EXPECT_EQ(pc::dos_read_char(), 'a');
    EXPECT_FALSE(pc::dos_key_waiting());  // one key per block, not the whole script
    EXPECT_EQ(pc::dos_read_char(), 'b');
}

TEST_F(HeadlessTest, ExtendedKeyFromTheScriptReadsAsTwoCharacters) {
    keys("{Left}");
    EXPECT_EQ(pc::dos_read_char(), 0);
    EXPECT_EQ(pc::dos_read_char(), 0x4B);
}

TEST_F(HeadlessTest, PollKeyIsTypedAfterNStatusTests) {
    keys("{Poll=3}{Esc}x");
    EXPECT_FALSE(pc::dos_key_waiting());
    EXPECT_FALSE(pc::dos_key_waiting());
    EXPECT_FALSE(pc::dos_key_waiting());
    EXPECT_TRUE(pc::dos_key_waiting());  // the fourth test finds it
    EXPECT_EQ(pc::dos_read_char(), 0x1B);
    EXPECT_EQ(poll_and_drop(50), 0);  // the plain key after it waits for a block
    EXPECT_EQ(pc::dos_read_char(), 'x');
}

TEST_F(HeadlessTest, PollZeroIsTypedAtTheFirstStatusTest) {
    keys("{Poll=0}q");
    EXPECT_TRUE(pc::dos_key_waiting());
    EXPECT_EQ(pc::dos_read_char(), 'q');
}

TEST_F(HeadlessTest, PollKeyCountsOnlyOnceTheKeyBeforeItIsTyped) {
    keys("a{Poll=2}b");
    // Ten tests are far more than the two asked for, but they don't count while 'a' is still ahead
    // in the script.
    EXPECT_EQ(poll_and_drop(10), 0);  // 'a' is not typed, so 'b' is not next
    EXPECT_EQ(pc::dos_read_char(), 'a');
    // The count starts here, after 'a' was read: two tests find nothing and the third finds 'b'.
    EXPECT_FALSE(pc::dos_key_waiting());
    EXPECT_FALSE(pc::dos_key_waiting());
    EXPECT_TRUE(pc::dos_key_waiting());
    EXPECT_EQ(pc::dos_read_char(), 'b');
}

TEST_F(HeadlessTest, PollKeyIsReleasedAtOnceWhenTheProgramBlocks) {
    keys("{Poll=1000}z");
    EXPECT_FALSE(pc::dos_key_waiting());
    // Only one of the 1000 status tests has been made; a blocking read does not wait for the rest.
    EXPECT_EQ(pc::dos_read_char(), 'z');
    EXPECT_EQ(front_end().keys_left(), 0u);
}

TEST_F(HeadlessTest, ConsecutivePollKeysCountFromTheOneBefore) {
    keys("{Poll=1}a{Poll=1}b");
    EXPECT_EQ(poll_and_drop(2), 1);  // 'a' found by the second test and dropped
    EXPECT_FALSE(pc::dos_key_waiting());  // first test for 'b'
    EXPECT_TRUE(pc::dos_key_waiting());
    EXPECT_EQ(pc::dos_read_char(), 'b');
}

TEST_F(HeadlessTest, UsedUpScriptPrintsTheScreenAndExitsWithThree) {
    // The script holds one key for two reads, so the second read is the one that runs out.
    keys("k");
    pc::console_write("FIRST LINE\nsecond \x10");
    const int status = run_to_exit([] {
        pc::dos_read_char();
        pc::dos_read_char();
        ADD_FAILURE() << "the second read must end the run";
    });
    EXPECT_EQ(status, kExitKeyScriptUsedUp);
    std::string want = "FIRST LINE\nsecond \u25BA\n";
    // Blank rows are printed as empty lines, so the output has one line for each screen row.
    for (int r = 2; r < kScreenRows; ++r) want += "\n";
    EXPECT_EQ(printed(), want);
    EXPECT_TRUE(front_end().shut_down());
}

TEST_F(HeadlessTest, BellsAreCounted) {
    pc::console_write("\a\a");
    pc::console_write("x\a");
    EXPECT_EQ(bells(), 3u);
    EXPECT_EQ(row(0), "x");
}

TEST_F(HeadlessTest, KeepsTheLastScreenItWasShown) {
    pc::console_write("shown");
    EXPECT_EQ(front_end().last_screen().row_text(0), "shown");
}

TEST(HeadlessDumpTest, DumpOnExitPrintsOnceEvenWhenTheScriptRunsOut) {
    reset_pc();
    std::ostringstream out;
    HeadlessFrontEnd::Options options;
    options.dump_on_exit = true;
    options.out = &out;
    HeadlessFrontEnd front({}, options);
    install_front_end(&front);
    // Throwing from the handler brings control back to the test instead of ending the process.
    set_exit_handler([](int status) { throw test::ProgramExited{status}; });
    pc::console_write("once");
    int status = -1;
    try {
        pc::bios_wait_key();
    } catch (const test::ProgramExited& e) {
        status = e.status;
    }
    EXPECT_EQ(status, kExitKeyScriptUsedUp);
    // Comparing the whole output with one copy of the screen is what shows that it was not printed
    // twice.
    EXPECT_EQ(out.str(), screen_text(screen()));
    EXPECT_EQ(out.str().substr(0, 5), "once\n");
    // The handler and the front end pointer are global. Both must be cleared here, because the
    // local front is about to be destroyed.
    set_exit_handler(nullptr);
    reset_pc();
}

TEST(HeadlessDumpTest, DumpOnExitPrintsAtAnyExit) {
    reset_pc();
    std::ostringstream out;
    HeadlessFrontEnd::Options options;
    options.dump_on_exit = true;
    options.out = &out;
    HeadlessFrontEnd front({}, options);
    // Calls shutdown directly with status 0 and no script run, so dump_on_exit alone causes the
    // printing. A blank screen comes out as 25 newlines.
    front.shutdown(0, screen());
    EXPECT_EQ(out.str(), std::string(25, '\n'));
}

TEST(HeadlessDumpTest, WithoutDumpOnExitAnOrdinaryExitPrintsNothing) {
    reset_pc();
    std::ostringstream out;
    HeadlessFrontEnd::Options options;
    options.out = &out;
    HeadlessFrontEnd front({}, options);
    front.shutdown(0, screen());
    EXPECT_EQ(out.str(), "");
}

}  // namespace
}  // namespace quarnex
