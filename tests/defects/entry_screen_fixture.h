// In-process runs of menu item B and its manual entry screen on the simulated
// machine (see ProgramOnMachine: TearDown fails a case whose machine recorded
// a protocol violation). A run whose keys are used up while the screen waits
// ends there, so the screen and the list can be looked at as the user would
// see them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "state/program_state.h"
#include "tests/support/program_on_machine.h"

namespace quarnex::test {

// The keys that enter one row: cylinder, head and bytes from index.
std::string row_keys(unsigned cylinder, unsigned head, unsigned offset);

// Rows entered with the cylinder, head and offset of entry i, so that the
// window shows which entry stands on which row: 100 + i, i % 4 and
// 600 * (i % 16) (every offset inside the 17 slots of a track).
struct Entry {
    unsigned cylinder;
    unsigned head;
    unsigned offset;
};
Entry browse_entry(unsigned i);
std::string browse_rows(unsigned count);

class EntryScreenTest : public ProgramOnMachine {
protected:
    static constexpr int kReturned = -1;
    static constexpr int kStoppedWaiting = 3;  // the keys were used up at a key wait

    // A fresh case within a case: program state, PC and machine (615 x 4) all
    // anew, with the drive parameters given.
    void restart(const DriveParameters& parameters = {});

    // Runs menu item B with the keys given; returns kReturned or kStoppedWaiting.
    int run_item(const std::string& script);
    // Formats a track of the drive directly, sectors 1 to 17 in order, as a
    // format with interleave 1 and no skew leaves it.
    void format_plainly(std::uint16_t cylinder, std::uint8_t head);
    // Whether the slot's ID on the drive carries the bad bit.
    bool slot_flagged(std::uint16_t cylinder, std::uint8_t head, std::size_t slot) const;

    // All drive accesses since the start or the last forget_accesses (and
    // formatted() the tracks formatted in that time).
    std::size_t accesses() const;
    void forget_accesses();

    std::pair<int, int> cursor() const;
    // What a row of the window shows for an entry.
    static std::string shown_row(unsigned cylinder, unsigned head, unsigned offset);
    static std::string golden(const std::string& name);
    static const DefectEntry& entry(std::size_t i) { return state.new_defect_list.entries[i]; }
};

}  // namespace quarnex::test
