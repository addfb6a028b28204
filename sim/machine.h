// The simulated Micro Channel machine behind the port layer: the POS
// registers, the DMA controller, system control port A and the ST-506 disk
// adapter with its drives, wired to their ports on one bus. Every access is
// checked against what the hardware accepts; slips are recorded as
// violations (violations()) and, with a trace file, written to the trace.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/port_backend.h"
#include "result/result.h"
#include "sim/board/bus.h"
#include "sim/board/dma_controller.h"
#include "sim/drive/drive.h"
#include "sim/st506/st506_faults.h"
#include "sim/board/memory_map.h"
#include "sim/board/pos.h"
#include "sim/board/sim_clock.h"
#include "sim/st506/st506_adapter.h"
#include "sim/board/system_port_a.h"
#include "sim/board/trace.h"
#include "sim/board/violations.h"

namespace quarnex::sim {

inline constexpr std::uint16_t kAdapterPosId = 0xDFFD;

// Defaults: the adapter card in slot 3 (not slot 0, so a search that only
// looks at the first slot fails), configured (POS byte 2 = 0x01), arbitration
// level 3; port A at its power-on value 0x02; busy spells of a few polls.
struct MachineConfig {
    bool adapter_present = true;   // false: --no-adapter, every slot empty
    std::uint8_t adapter_slot = 3;  // 0-7
    std::uint8_t pos2 = 0x01;       // bits 0-1 = 01: configured
    std::uint8_t pos3 = 0x03;       // arbitration level in bits 0-3
    // A second card with the adapter's ID (tests of the slot search).
    std::optional<std::uint8_t> twin_slot;
    std::uint8_t twin_pos2 = 0x01;
    std::uint8_t twin_pos3 = 0x05;
    std::uint8_t port_a = kSystemPortAPowerOn;
    AdapterTiming timing;
    ClockConfig clock;
    std::vector<FaultSpec> faults;
    std::string trace_path;  // empty: no trace
    // The program's memory, for DMA and the buffers' physical addresses.
    MemoryMap memory;
};

class Machine : public PortBackend {
public:
    explicit Machine(MachineConfig config = {});
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    ~Machine() override;

    // Drives 0 and 1; nullptr leaves the drive absent.
    void attach_drive(std::size_t number, std::unique_ptr<Drive> drive);
    Drive* drive(std::size_t number) const { return drives_.at(number).get(); }

    // What to do when a drive cannot do what the host must for it (read a
    // track's record, store a write): the host's account of it. Without a
    // handler the command ends with an adapter error and the run goes on.
    void on_host_fault(std::function<void(const HostFault&)> handler) {
        // A trace that cannot be written is the host's failure too.
        trace_.on_write_failure(
            [handler](const std::string& problem) { handler(HostFault{HostFaultKind::HostIo, problem}); });
        adapter_.on_host_fault(std::move(handler));
    }
    // Told of every format, verify or write command for a track.
    void on_track_command(std::function<void(const TrackCommand&)> listener) {
        adapter_.on_track_command(std::move(listener));
    }

    // Every device to its power-on state; the cards go back into their slots
    // and the faults wait for their triggers again. Drives keep their surface.
    void power_on();

    // PortBackend
    std::uint8_t read_byte(std::uint16_t port) override;
    void write_byte(std::uint16_t port, std::uint8_t value) override;
    std::uint16_t read_word(std::uint16_t port) override;
    void write_word(std::uint16_t port, std::uint16_t value) override;
    void write_words(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) override;
    void disable_interrupts() override;
    void enable_interrupts() override;
    std::uint32_t physical_address(const void* buffer) override;

    const std::vector<Violation>& violations() const { return log_.all(); }
    const ViolationLog& violation_log() const { return log_; }
    // Every violation, one a line (for test failure messages).
    std::string violation_report() const;

    // The machine's clock; a keyboard status test costs as much as a port access.
    const SimClock& clock() const { return clock_; }
    void keyboard_tested() { clock_.access(); }
    // What each disk operation cost the drive, one line each (the exit report).
    std::vector<std::string> drive_time_lines() const;

    bool interrupts_enabled() const { return cpu_.interrupts_enabled; }
    bool activity_light() const { return port_a_.light_on(); }
    std::uint64_t status_polls() const { return adapter_.status_polls(); }
    std::uint32_t commands() const { return adapter_.commands(); }

    const MachineConfig& config() const { return config_; }
    St506Adapter& adapter() { return adapter_; }
    const St506Adapter& adapter() const { return adapter_; }
    Pos& pos() { return pos_; }
    const DmaController& dma() const { return dma_; }
    SystemPortA& port_a() { return port_a_; }
    const Trace& trace() const { return trace_; }
    // Writes out what the trace still holds (a pending run of repeats) and
    // closes it; the process may end without destroying the machine.
    // Fails with the trace's problem if its last lines could not be written.
    Result<void> close_trace();
    // Fails with why the trace file could not be opened, when it could not.
    Result<void> trace_opened() const;
    // Fails when the bus refused a device's ports: two devices wired to one
    // port is a fault of the simulator's, and a run on it would be no test
    // of the program. The refusal is a recorded violation too.
    Result<void> wired() const { return wired_; }

private:
    std::uint16_t read(std::uint16_t port, Width width);
    void write(std::uint16_t port, Width width, std::uint16_t value);
    // Accesses the port table does not route (above it, or not a device's):
    // out of the line of the polls.
    [[gnu::noinline]] std::uint16_t read_untabled(std::uint16_t port, Width width);
    [[gnu::noinline]] void write_untabled(std::uint16_t port, Width width, std::uint16_t value);
    // A string of words the trace shows, or that no device takes whole.
    [[gnu::noinline]] void write_words_one_by_one(std::uint16_t port, const std::uint8_t* bytes, std::size_t count);
    // The trace's line of an access that reached a device: out of the line
    // of the accesses too, which then keep to a few registers.
    [[gnu::noinline]] void trace_read(std::uint16_t port, Width width, std::uint16_t value, const PortDevice* device);
    [[gnu::noinline]] void trace_write(std::uint16_t port, Width width, std::uint16_t value, const PortDevice* device);
    // Accesses no device takes: recorded as violations, out of the line of
    // the accesses that reach one.
    std::uint16_t refused_read(std::uint16_t port, Width width, const Bus::Route& route);
    void refused_write(std::uint16_t port, Width width, std::uint16_t value, const Bus::Route& route);
    void insert_cards();
    std::string_view device_name(const PortDevice* device) const;

    MachineConfig config_;
    ViolationLog log_;
    Cpu cpu_;
    FaultPlan faults_;
    SimClock clock_;
    Trace trace_;
    Bus bus_;
    Pos pos_;
    DmaController dma_;
    SystemPortA port_a_;
    St506Adapter adapter_;
    std::array<std::unique_ptr<Drive>, 2> drives_;
    Result<void> wired_ = done();  // the first claim the bus refused
};

}  // namespace quarnex::sim
