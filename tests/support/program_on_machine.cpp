/*
 * Builds the simulated machine a test case runs against and takes it down again. The start
 * functions lead one into the next down to install_machine, which wraps the given drive in a
 * recording one and makes the machine the port backend. The log queries and the format helper then
 * reach that drive through a pointer the fixture does not own. A start call therefore has to come
 * before anything that touches the drive, and the pointer is good only until stop_machine.
 */
#include "tests/support/program_on_machine.h"

#include "adapter/discovery.h"
#include "adapter/disk_initialisation.h"
#include "port/port_backend.h"
#include "sim/st506/st506_faults.h"
#include "state/program_state.h"
#include "surface/format_disk.h"

namespace quarnex::test {

void ProgramOnMachine::TearDown() {
    stop_machine();
    // Cleared only after stop_machine, which still reads it to decide whether violations fail the
    // case.
    violations_expected_ = false;
    ConsoleFixture::TearDown();
}

void ProgramOnMachine::stop_machine() {
    if (machine_ && !violations_expected_) expect_no_violations(*machine_);
    // The backend goes before the machine, so the port layer is not left pointing at a destroyed
    // object. A second call finds no machine and checks nothing.
    install_port_backend(nullptr);
    machine_.reset();
    drive_ = nullptr;
}

void ProgramOnMachine::start(sim::Geometry geometry, std::vector<sim::DefectSpot> defects,
                             std::vector<std::string> faults) {
    start_with_drive(sim::make_memory_drive(geometry, std::move(defects), 7), std::move(faults));
}

void ProgramOnMachine::start_drive(sim::Geometry geometry, std::vector<sim::DefectSpot> defects,
                                   std::vector<std::string> faults) {
    state.drive_parameters.cylinders = geometry.cylinders;
    state.drive_parameters.heads = geometry.heads;
    start(geometry, std::move(defects), std::move(faults));
}

void ProgramOnMachine::add_faults(sim::MachineConfig& config, const std::vector<std::string>& faults) {
    for (const std::string& text : faults) {
        const auto parsed = sim::parse_fault_spec(text);
        // ASSERT_TRUE returns from this function only, so the caller has to find out for itself:
        // with three specs and a malformed second one, config holds one fault and the counts
        // differ.
        ASSERT_TRUE(parsed) << text << ": " << parsed.error();
        config.faults.push_back(*parsed);
    }
}

void ProgramOnMachine::install_machine(std::unique_ptr<sim::Drive> drive, sim::MachineConfig config) {
    // The assignment below destroys a machine from an earlier start, which must not be the
    // installed backend at that moment.
    install_port_backend(nullptr);
    machine_ = std::make_unique<sim::Machine>(on_dos_heap(std::move(config)));
    auto recording = std::make_unique<RecordingDrive>(std::move(drive));
    // Taken before the move, which leaves `recording` empty; the machine owns the drive from then
    // on.
    drive_ = recording.get();
    machine_->attach_drive(0, std::move(recording));
    install_port_backend(machine_.get());
}

void ProgramOnMachine::start_with_drive(std::unique_ptr<sim::Drive> drive, std::vector<std::string> faults) {
    sim::MachineConfig config;
    add_faults(config, faults);
    if (config.faults.size() != faults.size()) return;  // a malformed spec failed the case
    install_machine(std::move(drive), std::move(config));
    check_adapter();
}

void ProgramOnMachine::run_operation(const std::function<void()>& body) {
    EXPECT_EQ(run_to_exit(body), -1) << "waited for a key not typed:\n" << screen_text();
    EXPECT_EQ(front_end().keys_left(), 0u) << "keys left over:\n" << screen_text();
}

std::vector<RecordingDrive::Access> ProgramOnMachine::accesses_of(char kind) const {
    std::vector<RecordingDrive::Access> out;
    for (const RecordingDrive::Access& a : drive_->accesses())
        if (a.kind == kind) out.push_back(a);
    return out;
}

std::vector<Track> ProgramOnMachine::formatted() const {
    std::vector<Track> out;
    // A track formatted twice appears twice, so retries show up in the result.
    for (const RecordingDrive::Access& a : accesses_of('F')) out.emplace_back(a.cylinder, a.head);
    return out;
}

std::vector<sim::SectorId> ProgramOnMachine::ids_on_drive(std::uint16_t cylinder, std::uint8_t head) const {
    std::vector<sim::SectorId> out;
    for (const sim::TrackSlot& slot : drive_->inner().track_slots(cylinder, head)) out.push_back(slot.id);
    return out;
}

std::vector<std::string> ProgramOnMachine::entries(const DefectList& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.count; ++i) {
        const DefectEntry& e = list.entries[static_cast<std::size_t>(i)];
        out.push_back(std::to_string(e.cylinder) + "/" + std::to_string(e.head) + "/" + std::to_string(e.sector));
    }
    return out;
}

void ProgramOnMachine::format_whole_drive() {
    ASSERT_EQ(initialize_disk(), completion::Success);
    ASSERT_EQ(format_all_cylinders(), completion::Success);
    // Later log queries then see only what the case itself causes. A failed step above returns
    // before this.
    drive_->clear_log();
}

void ProgramOnMachine::settle_adapter() {
    for (int i = 0; i < 10000; ++i) {
        // Ready means that bits 0, 2 and 4 are all clear: 0x08 ends the wait, 0x01 does not. The
        // bound turns an adapter that never settles into a failure instead of a hang.
        if ((pc::port_read_byte(0x322) & 0x15) == 0) return;
    }
    ADD_FAILURE() << "the adapter stays busy: " << machine_->adapter().state_name();
}

}  // namespace quarnex::test
