// Protocol slips of the program as the simulated machine sees them. A device
// records a violation instead of guessing what the program meant; the machine
// carries on as the hardware would, so the program's own error handling runs.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quarnex::sim {

struct Violation {
    std::string description;  // what the program did wrong, in plain words
    std::uint16_t port = 0;
    std::uint16_t value = 0;
    std::string state;  // the device's state when it happened
};

class ViolationLog {
public:
    // A program stuck in a wrong loop can repeat one slip half a million
    // times; the log keeps the first kCapacity and counts the rest.
    static constexpr std::size_t kCapacity = 1000;

    void record(std::string description, std::uint16_t port, std::uint16_t value,
                std::string state);
    const std::vector<Violation>& all() const { return entries_; }
    std::size_t dropped() const { return dropped_; }
    // Every violation recorded, those not kept included. Readable from a
    // signal handler at any moment (the list itself may be growing then).
    std::uint64_t total() const { return total_.load(std::memory_order_relaxed); }
    bool empty() const { return entries_.empty() && dropped_ == 0; }
    void clear();

    // Called for every violation recorded (the trace listens here).
    void set_listener(std::function<void(const Violation&)> listener) {
        listener_ = std::move(listener);
    }

private:
    std::vector<Violation> entries_;
    std::size_t dropped_ = 0;
    std::atomic<std::uint64_t> total_{0};
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    std::function<void(const Violation&)> listener_;
};

// A value as violation texts show it: "0x" and at least two hex digits.
std::string hex_text(unsigned value);

// One line for a person: "<description> (port 0x322, value 0x64, state Idle)".
std::string describe(const Violation& violation);

}  // namespace quarnex::sim
