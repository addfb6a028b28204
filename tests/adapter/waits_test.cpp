/*
 * Checks four polling waits, the decoder that turns an interrupt status into a completion code,
 * and the switch for the activity light, all against simulated ports and a scripted keyboard. A
 * test first loads port values or keys, then calls the code, then checks the result together with
 * the port accesses or the screen. The access counts matter as much as the result: they show how
 * long a wait went on and whether it touched the interrupt status at all. Keys have to be scripted
 * before a wait starts, because the wait itself takes them between its polls.
 */
#include "adapter/waits.h"

#include <ostream>

#include "console/screen_services.h"
#include "tests/adapter/adapter_fixture.h"
#include "tests/support/case_names.h"

namespace quarnex::test {
namespace {

using WaitFn = CompletionCode (*)();

class WaitTest : public AdapterTest {};

// --- wait_ready: which status values count as ready -----------------------

struct ReadyCase {
    // In these cases a status is ready when status & 0x15 is zero. 0xEA sets every other bit of
    // the low byte at once and must still be ready, while 0x01, 0x04 and 0x10 each hold up the
    // wait on their own.
    std::uint16_t status;
    bool ready;
};

std::ostream& operator<<(std::ostream& os, const ReadyCase& c) {
    return os << "status 0x" << std::hex << c.status << (c.ready ? " ready" : " not ready");
}

class WaitReadyStatus : public AdapterTest, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(WaitReadyStatus, ReadyOnlyWhenBusyTransferAndDrqAreClear) {
    const ReadyCase c = GetParam();
    // The first poll sees the value under test; the second, if the first was
    // not ready, sees a plainly ready adapter.
    ports.queue(kStatusPort, {c.status, kReady});
    EXPECT_EQ(wait_ready(), completion::Success);
    // Both kinds of case end in Success, because the second queued value ends the wait. Only the
    // read count tells them apart: 0xEA must end after one read, 0x12 after two.
    EXPECT_EQ(ports.status_reads(), c.ready ? 1u : 2u) << "status 0x" << std::hex << c.status;
}

INSTANTIATE_TEST_SUITE_P(StatusBits, WaitReadyStatus,
                         ::testing::Values(ReadyCase{0x00, true}, ReadyCase{0x02, true},
                                           ReadyCase{0x08, true}, ReadyCase{0xEA, true},
                                           ReadyCase{0x01, false}, ReadyCase{0x04, false},
                                           ReadyCase{0x10, false}, ReadyCase{0x15, false},
                                           ReadyCase{0x12, false}),
                         quarnex::test::PrintedName());

TEST_F(WaitTest, WaitDrqIsMetOnlyByTheDrqBit) {
    // 0x05 sets two of the bits that hold up wait_ready but must mean nothing here. Only the
    // fourth value, 0x10, ends the wait, hence four reads.
    ports.queue(kStatusPort, {0x00, 0x02, 0x05, 0x10});
    EXPECT_EQ(wait_drq(), completion::Success);
    EXPECT_EQ(ports.status_reads(), 4u);
}

TEST_F(WaitTest, WaitInterruptIsMetOnlyByTheInterruptBit) {
    ports.queue(kStatusPort, {0x00, 0x10, 0x05, 0x02});
    EXPECT_EQ(wait_interrupt(), completion::Success);
    EXPECT_EQ(ports.status_reads(), 4u);
    EXPECT_EQ(ports.reads_of(kInterruptStatusPort), 0u) << "the interrupt wait itself decodes nothing";
}

// --- wait_drq_or_interrupt ---------------------------------------------------

TEST_F(WaitTest, DrqWinsOverASimultaneousInterrupt) {
    ports.queue(kStatusPort, {0x12});
    // 0x84 decodes to TerminationError, so a wait that looked at the interrupt bit first would
    // return that instead of Success.
    ports.set_default(kInterruptStatusPort, 0x84);
    EXPECT_EQ(wait_drq_or_interrupt(), completion::Success);
    EXPECT_EQ(ports.status_reads(), 1u);
    EXPECT_EQ(ports.reads_of(kInterruptStatusPort), 0u);
}

struct InterruptFirstCase {
    // 0x00 and 0x04 decode to Success, the same code a DRQ gives. A caller therefore cannot tell
    // from Success alone whether DRQ came or an interrupt ended the wait before it.
    std::uint16_t interrupt_status;
    CompletionCode expected;
};

std::ostream& operator<<(std::ostream& os, const InterruptFirstCase& c) {
    return os << "interrupt status 0x" << std::hex << c.interrupt_status << " -> " << std::dec << c.expected;
}

class WaitDrqOrInterruptDecodes : public AdapterTest,
                                  public ::testing::WithParamInterface<InterruptFirstCase> {};

TEST_P(WaitDrqOrInterruptDecodes, AnInterruptBeforeDrqEndsTheWaitWithTheDecodedStatus) {
    // First pass: neither bit on either read. Second pass: DRQ still clear,
    // then the interrupt bit on the second read.
    ports.queue(kStatusPort, {0x00, 0x00, 0x00, 0x02});
    ports.queue(kInterruptStatusPort, {GetParam().interrupt_status});
    EXPECT_EQ(wait_drq_or_interrupt(), GetParam().expected);
    EXPECT_EQ(ports.status_reads(), 4u);
    EXPECT_EQ(ports.reads_of(kInterruptStatusPort), 1u);
}

INSTANTIATE_TEST_SUITE_P(Outcomes, WaitDrqOrInterruptDecodes,
                         ::testing::Values(InterruptFirstCase{0x00, completion::Success},
                                           InterruptFirstCase{0x04, completion::Success},
                                           InterruptFirstCase{0x02, completion::ErrorRecovery},
                                           InterruptFirstCase{0x84, completion::TerminationError}),
                         quarnex::test::PrintedName());

// --- time-outs ----------------------------------------------------------------

struct TimeoutCase {
    const char* name;
    WaitFn wait;
    // Has to leave the wait unmet on every poll. 0x15 sets all the bits wait_ready needs clear and
    // lacks 0x02 for the interrupt wait; 0x05 lacks both 0x10 and 0x02, so neither half of the
    // combined wait is met.
    std::uint16_t never_met_status;
    CompletionCode timeout_code;
    // The limit is 524,288 (2 to the 19th) passes. The combined wait reads the status twice per
    // pass, once for DRQ and once for the interrupt, so the same limit gives 1,048,576 reads.
    std::uint64_t status_reads;
};

class WaitTimeout : public AdapterTest, public ::testing::WithParamInterface<TimeoutCase> {};

TEST_P(WaitTimeout, GivesUpAfterExactlyTheFixedNumberOfPolls) {
    const TimeoutCase c = GetParam();
    ports.set_default(kStatusPort, c.never_met_status);
    EXPECT_EQ(c.wait(), c.timeout_code);
    EXPECT_EQ(ports.status_reads(), c.status_reads);
    // A time-out returns the wait's own code, not a decoded one, so the interrupt status must stay
    // unread.
    EXPECT_EQ(ports.reads_of(kInterruptStatusPort), 0u);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TimeoutCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const TimeoutCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(
    AllWaits, WaitTimeout,
    ::testing::Values(TimeoutCase{"ready", wait_ready, 0x15, completion::AdapterNotReady, 524'288},
                      TimeoutCase{"drq", wait_drq, 0x05, completion::DrqTimeout, 524'288},
                      TimeoutCase{"drq_or_interrupt", wait_drq_or_interrupt, 0x05, completion::DrqTimeout,
                                  1'048'576},
                      TimeoutCase{"interrupt", wait_interrupt, 0x15, completion::InterruptTimeout, 524'288}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// --- keys during a wait ------------------------------------------------------

struct AbortCase {
    const char* name;
    WaitFn wait;
    const char* message;
};

class WaitAbort : public AdapterTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(WaitAbort, EscShowsTheWaitsMessageAndAborts) {
    const AbortCase c = GetParam();
    // Esc arrives after a few polls; the message then waits for a key, and
    // with the script used up the run ends there, leaving the message shown.
    keys("{Poll=3}{Esc}");
    // The wait does not return here, so there is no completion code to check; run_to_exit gives
    // back the status the run ended with.
    const int status = run_to_exit([&] { c.wait(); });
    EXPECT_EQ(status, platform::kExitKeyScriptUsedUp);
    EXPECT_EQ(message_line(), c.message);
}

TEST_P(WaitAbort, EscAcknowledgedGivesAbortedAndStopsPolling) {
    const AbortCase c = GetParam();
    keys("{Poll=3}{Esc}x");
    // No status is set in this test, so it relies on the fixture's default meeting none of the
    // four waits; otherwise the result would be Success before Esc is seen.
    EXPECT_EQ(c.wait(), completion::Aborted);
    // The bound has to cover the combined wait, which uses two reads per pass: eight reads allow
    // it four passes.
    EXPECT_LE(ports.status_reads(), 8u) << "the wait went on polling after Esc";
    EXPECT_EQ(message_line(), "") << "the message is taken down once acknowledged";
    // Only the message itself is cleared. The prompt on row 23 is still on the screen after the
    // wait has returned.
    EXPECT_NE(row(23).find("PRESS ANY KEY TO CONTINUE"), std::string::npos);
}

void PrintTo(const AbortCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(
    AllWaits, WaitAbort,
    ::testing::Values(AbortCase{"ready", wait_ready, "User Abort while waiting for ready"},
                      AbortCase{"drq", wait_drq, "User Abort while waiting for DRQ"},
                      AbortCase{"drq_or_interrupt", wait_drq_or_interrupt, "User Abort while waiting for DRQ"},
                      AbortCase{"interrupt", wait_interrupt, "User Abort while waiting for INTR"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(WaitTest, OtherKeysAreSwallowedWithoutRestartingTheCount) {
    keys("{Poll=10}a{Poll=1000}b");
    // Staying busy forces the wait to run out. If taking either key restarted the count, the total
    // would exceed 524,288 by the polls already made.
    ports.set_default(kStatusPort, kBusy);
    EXPECT_EQ(wait_ready(), completion::AdapterNotReady);
    EXPECT_EQ(ports.status_reads(), 524'288u);
    EXPECT_EQ(key_waiting(), 0) << "both keys should have been taken by the wait";
}

TEST_F(WaitTest, AnExtendedKeyIsTakenAsTwoCharactersOnTwoPasses) {
    // Pass 1 not ready: the 0 of the Up key is taken. Pass 2 ready: the wait
    // ends and the scan code is still waiting.
    keys("{Poll=0}{Up}");
    ports.queue(kStatusPort, {kBusy, kReady});
    EXPECT_EQ(wait_ready(), completion::Success);
    // Stops the test before read_char is called with no key waiting. What is left is 0x48, the
    // scan code of Up without its leading 0, so code that reads keys after a wait can meet half a
    // key.
    ASSERT_NE(key_waiting(), 0);
    EXPECT_EQ(read_char(), 0x48);
}

TEST_F(WaitTest, AnExtendedKeyAndThenEscStillAborts) {
    keys("{Poll=0}{Down}{Poll=0}{Esc}x");
    EXPECT_EQ(wait_interrupt(), completion::Aborted);
    EXPECT_EQ(ports.status_reads(), 3u) << "0, scan code, then Esc: one character per pass";
}

// --- the completion-code decoder -------------------------------------------

struct DecodeCase {
    // Cases with several bits set pin the order of the tests: 0x82 gives ErrorRecovery although
    // its top bits alone would give TerminationError. The top three bits are compared as a group,
    // so 0xC8 & 0xE0 = 0xC0 is InvalidCommand, while 0x24 & 0xE0 = 0x20 matches no rule.
    std::uint8_t value;
    CompletionCode code;
};

std::ostream& operator<<(std::ostream& os, const DecodeCase& c) {
    // The cast makes the stream print a number; a std::uint8_t would come out as a character.
    return os << "0x" << std::hex << int(c.value) << " -> " << std::dec << c.code;
}

class CompletionDecoder : public AdapterTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(CompletionDecoder, DecodesTheInterruptStatusWithOneRead) {
    ports.queue(kInterruptStatusPort, {GetParam().value});
    EXPECT_EQ(read_completion_code(), GetParam().code) << "interrupt status 0x" << std::hex
                                                       << int(GetParam().value);
    EXPECT_EQ(ports.reads_of(kInterruptStatusPort), 1u);
    EXPECT_EQ(ports.status_reads(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, CompletionDecoder,
    ::testing::Values(DecodeCase{0x00, completion::Success}, DecodeCase{0x04, completion::Success},
                      // bit 0x02 comes before everything else but exact success
                      DecodeCase{0x82, completion::ErrorRecovery}, DecodeCase{0x06, completion::ErrorRecovery},
                      DecodeCase{0x03, completion::ErrorRecovery},
                      // then bit 0x01; 0x05 is not exactly 0x04
                      DecodeCase{0x41, completion::EquipmentFailed}, DecodeCase{0x05, completion::EquipmentFailed},
                      DecodeCase{0xE1, completion::EquipmentFailed},
                      // then the top three bits
                      DecodeCase{0x80, completion::TerminationError}, DecodeCase{0x84, completion::TerminationError},
                      DecodeCase{0xA0, completion::CommandRejected}, DecodeCase{0xC0, completion::InvalidCommand},
                      DecodeCase{0xC8, completion::InvalidCommand}, DecodeCase{0xE0, completion::InvalidAndRejected},
                      // nothing matches
                      DecodeCase{0x24, completion::UnclassifiedError}, DecodeCase{0x08, completion::UnclassifiedError},
                      DecodeCase{0x40, completion::UnclassifiedError}, DecodeCase{0x60, completion::UnclassifiedError}),
    quarnex::test::PrintedName());

// --- the activity light ------------------------------------------------------

struct LightCase {
    std::uint8_t port_a;
    // Any nonzero value switches the light on; it is not a mask. With 0x40 and port A at 0x7F the
    // byte written is 0xFF.
    std::uint8_t on;
    std::uint8_t written;
};

std::ostream& operator<<(std::ostream& os, const LightCase& c) {
    return os << "port A 0x" << std::hex << int(c.port_a) << " on=" << int(c.on) << " -> 0x" << int(c.written);
}

class ActivityLight : public AdapterTest, public ::testing::WithParamInterface<LightCase> {};

TEST_P(ActivityLight, ChangesOnlyBit7WithInterruptsOff) {
    const LightCase c = GetParam();
    ports.set_default(kPortA, c.port_a);
    set_activity_light(c.on);
    // The whole list is compared, so an extra access or another order fails. Read and write must
    // both lie between disabling and enabling interrupts: a handler that changed port A between
    // them would have its change overwritten by the stale byte.
    const std::vector<PortEvent> expected{
        {Access::DisableInterrupts, 0, 0, true},
        {Access::ReadByte, kPortA, c.port_a, true},
        {Access::WriteByte, kPortA, c.written, true},
        {Access::EnableInterrupts, 0, 0, false},
    };
    EXPECT_EQ(ports.events(), expected) << describe(ports.events());
}

INSTANTIATE_TEST_SUITE_P(Bits, ActivityLight,
                         ::testing::Values(LightCase{0x00, 1, 0x80}, LightCase{0x25, 1, 0xA5},
                                           LightCase{0x80, 1, 0x80}, LightCase{0x7F, 0x40, 0xFF},
                                           LightCase{0xFF, 0, 0x7F}, LightCase{0xA5, 0, 0x25},
                                           LightCase{0x00, 0, 0x00}),
                         quarnex::test::PrintedName());

}  // namespace
}  // namespace quarnex::test
