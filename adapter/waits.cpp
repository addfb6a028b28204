#include "adapter/waits.h"

#include "adapter/adapter_registers.h"
#include "console/screen_services.h"
#include "pc/port_io.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kEscape = 27;

// What one poll of the status register found.
struct Poll {
    bool met = false;
    CompletionCode result = completion::Success;
};

// The loop every wait shares: a fixed number of polls, no delay between them,
// and a look at the keyboard after every unmet poll so that Esc can abandon a
// hung adapter. Any other key is swallowed and does not restart the count.
template <typename PollFn>
CompletionCode poll_until(PollFn poll, CompletionCode timeout_code, const char* abort_text) {
    for (std::int32_t passes_left = kWaitPasses; passes_left > 0; --passes_left) {
        const Poll p = poll();
        if (p.met) return p.result;
        if (key_waiting() != 0 && read_char() == kEscape) {
            state.adapter_abandoned = 1;
            show_message(abort_text);
            return completion::Aborted;
        }
    }
    // The adapter may still finish what it was waiting for: the next command
    // must not meet it busy or with that interrupt pending.
    state.adapter_timed_out = 1;
    return timeout_code;
}

}  // namespace

std::uint8_t read_adapter_status() { return pc::port_read_byte(ports::kStatus); }
std::uint8_t read_interrupt_status() { return pc::port_read_byte(ports::kInterruptStatus); }

CompletionCode wait_ready() {
    return poll_until(
        [] { return Poll{(read_adapter_status() & ports::kStatusNotReadyMask) == 0, completion::Success}; },
        completion::AdapterNotReady, "User Abort while waiting for ready");
}

CompletionCode wait_drq() {
    return poll_until(
        [] { return Poll{(read_adapter_status() & ports::kStatusDrq) != 0, completion::Success}; },
        completion::DrqTimeout, "User Abort while waiting for DRQ");
}

// DRQ is tested before the interrupt bit, on a fresh status read each, so an
// adapter that shows both is taken as asking for data.
CompletionCode wait_drq_or_interrupt() {
    return poll_until(
        [] {
            if ((read_adapter_status() & ports::kStatusDrq) != 0) return Poll{true, completion::Success};
            if ((read_adapter_status() & ports::kStatusInterrupt) != 0)
                return Poll{true, read_completion_code()};
            return Poll{};
        },
        completion::DrqTimeout, "User Abort while waiting for DRQ");
}

CompletionCode wait_interrupt() {
    return poll_until(
        [] { return Poll{(read_adapter_status() & ports::kStatusInterrupt) != 0, completion::Success}; },
        completion::InterruptTimeout, "User Abort while waiting for INTR");
}

CompletionCode read_completion_code() {
    const std::uint8_t v = read_interrupt_status();
    using namespace ports;
    if (v == kIntStatusSuccess || v == kIntStatusRetried) return completion::Success;
    if ((v & kIntStatusErrorRecovery) != 0) return completion::ErrorRecovery;
    if ((v & kIntStatusEquipmentCheck) != 0) return completion::EquipmentFailed;
    switch (v & kIntStatusKindMask) {
        case kIntStatusTerminated: return completion::TerminationError;
        case kIntStatusRejected: return completion::CommandRejected;
        case kIntStatusInvalid: return completion::InvalidCommand;
        case kIntStatusInvalidAndRejected: return completion::InvalidAndRejected;
        default: return completion::UnclassifiedError;
    }
}

// Port A is shared with other system functions: only the light bit may change,
// and nothing may slip in between the read and the write back.
void set_activity_light(std::uint8_t on) {
    pc::disable_interrupts();
    std::uint8_t port_a = pc::port_read_byte(ports::kSystemPortA);
    if (on != 0) {
        port_a = static_cast<std::uint8_t>(port_a | ports::kActivityLight);
    } else {
        port_a = static_cast<std::uint8_t>(port_a & ~ports::kActivityLight);
    }
    pc::port_write_byte(ports::kSystemPortA, port_a);
    pc::enable_interrupts();
}

}  // namespace quarnex
