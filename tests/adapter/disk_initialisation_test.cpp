/*
 * Checks the steps that bring the adapter up, which are reset, configuration and the initialise
 * command, first singly and then chained by initialize_disk. Each test queues the status bytes
 * that the polling loops will read, in the order of the waits, and then compares the recorded port
 * traffic. Once the queue is empty the adapter stays busy, so a wait can then be ended only by a
 * scripted Esc. A failing step stops the chain: its completion is handed up after the messages,
 * and no later command is sent.
 */
#include "adapter/disk_initialisation.h"

#include "console/screen_services.h"
#include "platform/program_exit.h"

#include <ostream>

#include "tests/adapter/adapter_fixture.h"
#include "tests/support/case_names.h"

namespace quarnex::test {
namespace {

using DiskInitialisationTest = AdapterTest;

TEST_F(DiskInitialisationTest, ResetPulsesAttentionThenWaitsForReadyThenSignalsDone) {
    // The two busy reads make the reset poll more than once before it may go on.
    ports.queue(kStatusPort, {kBusy, kBusy, kReady});
    ASSERT_EQ(reset_adapter(), completion::Success);
    // The order is the point: 0xC0 and 0x00 go out before the first status read, and 0x40 only
    // after the read that gave ready. The last field of an event tells whether interrupts were
    // off.
    const std::vector<PortEvent> expected{
        {Access::WriteByte, kAttentionPort, 0xC0, false}, {Access::WriteByte, kAttentionPort, 0x00, false},
        {Access::ReadByte, kStatusPort, kBusy, false},    {Access::ReadByte, kStatusPort, kBusy, false},
        {Access::ReadByte, kStatusPort, kReady, false},   {Access::WriteByte, kAttentionPort, 0x40, false},
    };
    EXPECT_EQ(ports.events(), expected) << describe(ports.events());
}

TEST_F(DiskInitialisationTest, ConfigurationReturnsTheAdaptersVerdict) {
    // One status for each wait: ready for the command, DRQ for the block, the interrupt for the
    // end.
    ports.queue(kStatusPort, {kReady, kDrq, kInterrupt});
    ports.queue(kInterruptStatusPort, {0xE0});
    EXPECT_EQ(send_configuration(), completion::InvalidAndRejected);
}

TEST_F(DiskInitialisationTest, InitialiseCommandRunsWithTheLightOn) {
    // Gives port A a bit that is not the light's: switching on has to write 0x01 | 0x80 = 0x81,
    // and switching off has to bring 0x01 back.
    ports.set_default(kPortA, 0x01);
    ports.queue(kStatusPort, {kReady, kDrq, kBusy, kInterrupt});
    ports.queue(kInterruptStatusPort, {0x04});
    ASSERT_EQ(send_init_command(), completion::Success);
    EXPECT_EQ(ports.word_writes(kDataPort), (std::vector<std::uint16_t>{0x0080, 0x0000, 0x0000}));
    EXPECT_EQ(ports.byte_writes(kPortA), (std::vector<std::uint8_t>{0x81, 0x01}));
    // the light goes on after the block and off after the interrupt
    const auto ev = ports.events_on({kDataPort, kPortA, kStatusPort, kInterruptStatusPort});
    std::vector<std::string> kinds;
    for (const auto& e : ev) {
        if (e.access == Access::WriteWord) {
            // Consecutive data words are folded into one entry, so the list shows the order of the
            // stages and not the length of the block.
            if (kinds.empty() || kinds.back() != "block") kinds.push_back("block");
        } else if (e.port == kPortA && e.access == Access::WriteByte) {
            kinds.push_back(e.value & 0x80 ? "on" : "off");
        } else if (e.access == Access::ReadByte && e.port == kStatusPort && e.value == kInterrupt) {
            // Status reads that gave ready, DRQ or busy are passed over; only the one that ended
            // the wait is kept.
            kinds.push_back("interrupt");
        } else if (e.access == Access::ReadByte && e.port == kInterruptStatusPort) {
            kinds.push_back("outcome");
        }
    }
    // The outcome is read after the light has gone off, so the light does not depend on what the
    // adapter reports.
    EXPECT_EQ(kinds, (std::vector<std::string>{"block", "on", "interrupt", "off", "outcome"}));
}

TEST_F(DiskInitialisationTest, InitialiseLeavesTheLightOnWhenItsInterruptWaitFails) {
    ports.queue(kStatusPort, {kReady, kDrq});  // then busy for ever
    // The Esc is held back for some polls so that it falls into the interrupt wait and not into
    // the two waits before it; the x answers the abort message.
    keys("{Poll=5}{Esc}x");
    EXPECT_EQ(send_init_command(), completion::Aborted);
    // A second write would be the light going off. Port A has no default set here, so the value is
    // 0x80 alone.
    EXPECT_EQ(ports.byte_writes(kPortA), std::vector<std::uint8_t>{0x80});
}

TEST_F(DiskInitialisationTest, InitialiseDiskRunsResetConfigurationAndInitialiseInOrder) {
    // reset: ready; configuration: ready, DRQ, interrupt; initialise: the same
    ports.queue(kStatusPort, {kReady, kReady, kDrq, kInterrupt, kReady, kDrq, kInterrupt});
    ASSERT_EQ(initialize_disk(), completion::Success);
    // 0xC0, 0x00 and 0x40 belong to the reset; each of the two commands then adds one 0x64.
    EXPECT_EQ(ports.byte_writes(kAttentionPort), (std::vector<std::uint8_t>{0xC0, 0x00, 0x40, 0x64, 0x64}));
    // 0x40 requests the configuration, 0x80 the initialise command.
    EXPECT_EQ(ports.byte_writes(kRequestPort), (std::vector<std::uint8_t>{0x40, 0x80}));
    // Seven words of configuration block and three of initialise block.
    EXPECT_EQ(ports.word_writes(kDataPort).size(), 7u + 3u);
    EXPECT_EQ(message_line(), "");
}

TEST_F(DiskInitialisationTest, EscInTheResetsReadyWaitFailsTheInitialisation) {
    // The x answers the abort message and the y the failure message, so the call returns instead
    // of running out of keys.
    keys("{Poll=4}{Esc}xy");
    EXPECT_EQ(initialize_disk(), completion::Aborted);
    // The 0x40 that closes a completed reset is missing, because ready never came.
    EXPECT_EQ(ports.byte_writes(kAttentionPort), (std::vector<std::uint8_t>{0xC0, 0x00}))
        << "nothing after the failed step";
    EXPECT_TRUE(ports.word_writes(kDataPort).empty());
}

struct InitMessageStage {
    const char* keys;
    const char* message;
};

std::ostream& operator<<(std::ostream& os, const InitMessageStage& c) {
    return os << "keys \"" << c.keys << "\"";
}

class InitialiseAbortMessages : public DiskInitialisationTest,
                                public ::testing::WithParamInterface<InitMessageStage> {};

TEST_P(InitialiseAbortMessages, TheAbortThenTheFailureAreShown) {
    keys(GetParam().keys);
    EXPECT_EQ(run_to_exit([] { initialize_disk(); }), platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(message_line(), GetParam().message);
}

// Without a further key the run stops at the abort message; the x takes it on to the message of
// initialize_disk.
INSTANTIATE_TEST_SUITE_P(Stages, InitialiseAbortMessages,
                         ::testing::Values(InitMessageStage{"{Poll=4}{Esc}", "User Abort while waiting for ready"},
                                           InitMessageStage{"{Poll=4}{Esc}x", "unable to initialize disk"}),
                         quarnex::test::PrintedName());

TEST_F(DiskInitialisationTest, AFailedInitialisationShowsAbortFatalMarkAndFailureInTurn) {
    keys("{Poll=4}{Esc}xy");
    EXPECT_EQ(initialize_disk(), completion::Aborted);
    // The mark shows up among the messages because the first message leaves the cursor at the
    // start of the message line, and the mark is printed at the cursor.
    EXPECT_EQ(messages(), (std::vector<std::string>{"User Abort while waiting for ready", "   FATAL ERROR",
                                                    "unable to initialize disk"}));
}

TEST_F(DiskInitialisationTest, AFailingConfigurationIsHandedUpAfterTheMessages) {
    // Fixes the place where the mark will land, which is looked at in the last line of the test.
    set_cursor(0, 0);
    // The first ready serves the reset; the other three take the configuration to its interrupt,
    // where the outcome 0x41 makes it fail.
    ports.queue(kStatusPort, {kReady, kReady, kDrq, kInterrupt});
    ports.queue(kInterruptStatusPort, {0x41});
    // One key is enough, as no abort message comes first.
    keys("x");
    EXPECT_EQ(initialize_disk(), completion::EquipmentFailed);
    EXPECT_EQ(ports.byte_writes(kRequestPort), std::vector<std::uint8_t>{0x40}) << "no initialise command";
    // no message came before, so the mark is printed where the cursor was
    EXPECT_EQ(messages(), std::vector<std::string>{"unable to initialize disk"});
    EXPECT_EQ(row(0).substr(0, 14), "   FATAL ERROR");
}

}  // namespace
}  // namespace quarnex::test
