// In-process runs of menu item B and its manual entry screen on the simulated
// machine: a memory drive behind a recording drive, the adapter found as at
// start-up, and a check in TearDown that the machine recorded no protocol
// violation. A run whose keys are used up while the screen waits ends there,
// so the screen and the list can be looked at as the user would see them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/program_state.h"
#include "sim/drive.h"
#include "sim/machine.h"
#include "tests/support/console_fixture.h"
#include "tests/support/sim_fixture.h"

namespace quarnex::test {

using Track = std::pair<std::uint16_t, std::uint8_t>;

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

class EntryScreenTest : public ConsoleFixture {
protected:
    static constexpr int kReturned = -1;
    static constexpr int kStoppedWaiting = 3;  // the keys were used up at a key wait

    void TearDown() override;

    // The simulated machine with a memory drive 0 (615 x 4 unless told), the
    // adapter checked as at start-up. Faults are host --fault specs.
    void start(sim::Geometry geometry = {}, std::vector<sim::DefectSpot> defects = {},
               const std::vector<std::string>& faults = {});
    // A fresh case within a case: program state, PC and machine all anew,
    // with the drive parameters given.
    void restart(const DriveParameters& parameters = {});

    // Runs menu item B with the keys given; returns kReturned or kStoppedWaiting.
    int run_item(const std::string& script);
    // Formats a track of the drive directly, sectors 1 to 17 in order, as a
    // format with interleave 1 and no skew leaves it.
    void format_plainly(std::uint16_t cylinder, std::uint8_t head);
    // Whether the slot's ID on the drive carries the bad bit.
    bool slot_flagged(std::uint16_t cylinder, std::uint8_t head, std::size_t slot) const;

    // Tracks formatted, in order, since the last forget_accesses.
    std::vector<Track> formatted() const;
    std::size_t accesses() const;
    void forget_accesses();
    RecordingDrive& drive() { return *drive_; }
    sim::Machine& machine() { return *machine_; }

    std::vector<std::string> screen_rows() const;
    std::pair<int, int> cursor() const;
    // The text of a cell range.
    std::string text_at(int row, int column, int length) const;
    // What a row of the window shows for an entry.
    static std::string shown_row(unsigned cylinder, unsigned head, unsigned offset);
    static std::string golden(const std::string& name);
    static const DefectEntry& entry(std::size_t i) { return state.new_defect_list.entries[i]; }

private:
    std::unique_ptr<sim::Machine> machine_;
    RecordingDrive* drive_ = nullptr;
    std::size_t accesses_seen_ = 0;
};

}  // namespace quarnex::test
