// Faults the simulated adapter can be told to show, for tests and for the
// host option --fault=SPEC. A fault waits for its trigger (a command), then
// acts: some once, some for the rest of the run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result/result.h"

namespace quarnex::sim {

enum class FaultKind : std::uint8_t {
    NeverReady,   // the adapter turns busy for ever
    NoDrq,        // the next DRQ (control block or data phase) never comes
    NoInterrupt,  // the command's interrupt never comes
    CardRemoved,  // the card leaves its slot: POS reads empty, ports float at 0xFF
    Status,       // the command ends with a chosen interrupt status
    SlowDrive,    // the drive seeks far slower than any drive should (kSlowSeekProfile)
};

struct FaultTrigger {
    enum class Kind : std::uint8_t { Start, CommandNumber, Position };
    Kind kind = Kind::Start;
    std::uint32_t command_number = 0;  // CommandNumber: the N-th CCB since start, from 1
    std::uint16_t cylinder = 0;        // Position: the first command addressing it
    std::uint8_t head = 0;
    bool operator==(const FaultTrigger&) const = default;
};

struct FaultSpec {
    FaultKind kind = FaultKind::NeverReady;
    std::uint8_t status = 0;  // Status only
    FaultTrigger trigger;
    bool operator==(const FaultSpec&) const = default;
};

// The fault a --fault=SPEC text describes, or why the text is not one.
Result<FaultSpec> parse_fault_spec(std::string_view text);
std::string describe(const FaultSpec& spec);
// What --fault=SPEC accepts, for the host's help text.
std::string_view fault_spec_help();

// The faults of one run: armed when their trigger fires, used up when they
// act (never-ready and card-removed stay for the rest of the run).
class FaultPlan {
public:
    FaultPlan() = default;
    explicit FaultPlan(std::vector<FaultSpec> specs);

    // Power-on arms every fault without a trigger.
    void power_on();
    // A CCB arrived: its number since start (from 1) and the track it names.
    void command_received(std::uint32_t number, std::uint16_t cylinder, std::uint8_t head);

    // Persistent faults, true from the moment they are armed.
    bool never_ready() const;
    bool card_removed() const;
    bool slow_drive() const;
    // One-shot faults: true once, when armed, and then used up.
    bool take_no_drq();
    bool take_no_interrupt();
    std::optional<std::uint8_t> take_status();

    const std::vector<FaultSpec>& specs() const { return specs_; }

private:
    struct Entry {
        FaultSpec spec;
        bool armed = false;
        bool used = false;
    };
    bool persistent(FaultKind kind) const;
    Entry* armed_unused(FaultKind kind);

    std::vector<FaultSpec> specs_;
    std::vector<Entry> entries_;
};

}  // namespace quarnex::sim
