// The program in process on the simulated machine: the console of
// ConsoleFixture, a Machine behind the port layer with a recording drive 0
// and the DOS heap as its memory, and (with start) the adapter found as at
// start-up. TearDown fails the case when the machine recorded a protocol
// violation the case did not say it expects. Every test of the program's
// own code against the machine uses it; the device tests of the machine
// alone use SimMachineTest.
//
//   class VerifyDisk : public test::ProgramOnMachine {};
//
//   TEST_F(VerifyDisk, CleanDiskHasNoErrors) {
//       start({2, 2});
//       format_whole_drive();
//       keys("x");
//       run_operation([] { verify_disk(); });
//       EXPECT_EQ(text_at(15, 30, 15), "No errors found");
//   }
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/drive/drive.h"
#include "sim/machine.h"
#include "state/program_state.h"
#include "tests/support/console_fixture.h"
#include "tests/support/sim_fixture.h"

namespace quarnex::test {

// A track as (cylinder, head).
using Track = std::pair<std::uint16_t, std::uint8_t>;

class ProgramOnMachine : public ConsoleFixture {
protected:
    void TearDown() override;

    // A fresh machine with a memory drive of this geometry and defect label
    // (intermittent seed 7), the faults given as --fault specs; installed, the
    // adapter checked as at start-up.
    void start(sim::Geometry geometry = {}, std::vector<sim::DefectSpot> defects = {},
               std::vector<std::string> faults = {});
    // start() with the program's cylinders and heads set to the drive's.
    void start_drive(sim::Geometry geometry, std::vector<sim::DefectSpot> defects = {},
                     std::vector<std::string> faults = {});
    // The same with a drive of the case's own (for instance one backed by an
    // image file).
    void start_with_drive(std::unique_ptr<sim::Drive> drive, std::vector<std::string> faults = {});
    // Only the machine, from this configuration, with `drive` as drive 0:
    // the adapter is not looked for (the case runs start-up itself, or tests
    // the search).
    void install_machine(std::unique_ptr<sim::Drive> drive, sim::MachineConfig config = {});
    // Adds the faults of these --fault specs; a malformed one fails the case.
    static void add_faults(sim::MachineConfig& config, const std::vector<std::string>& faults);

    sim::Machine& machine() { return *machine_; }
    RecordingDrive& drive() { return *drive_; }
    const RecordingDrive& drive() const { return *drive_; }
    // The case provokes violations on purpose: TearDown does not fail on them.
    void expect_violations() { violations_expected_ = true; }

    // Checks the violations and takes the machine away; its drives close
    // their image files. TearDown does it for a machine still there.
    void stop_machine();

    // Runs an operation that must return by itself with every key typed.
    void run_operation(const std::function<void()>& body);

    // The drive's log of one kind of access ('F', 'V' or 'W').
    std::vector<RecordingDrive::Access> accesses_of(char kind) const;
    // The tracks the drive was asked to format, in order.
    std::vector<Track> formatted() const;
    // The IDs of a track in track order, as the drive holds them.
    std::vector<sim::SectorId> ids_on_drive(std::uint16_t cylinder, std::uint8_t head) const;

    // A defect list's entries as "cylinder/head/sector", in list order.
    static std::vector<std::string> entries(const DefectList& list);

    // The program's own format of every track (no screen), then an empty log.
    void format_whole_drive();
    // Polls the adapter until it is ready again, so that a command the
    // program stopped waiting for has done all it will do.
    void settle_adapter();

private:
    std::unique_ptr<sim::Machine> machine_;
    RecordingDrive* drive_ = nullptr;
    bool violations_expected_ = false;
};

}  // namespace quarnex::test
