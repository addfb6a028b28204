/*
 * Puts the devices on one bus and carries each port access of the program to the device that
 * claimed the port. An access charges the clock, looks for its route in the bus's table and,
 * failing that, asks the bus for a full route; what no device takes is recorded as a violation,
 * and a refused read returns all ones. The trace is written after the device has acted. The
 * constructor claims the ports and then powers the machine on, while drives are attached
 * afterwards and outlast later power-ons.
 */
#include "sim/machine.h"

#include <cstdio>

#include "sim/st506/st506_registers.h"

namespace quarnex::sim {
namespace {

// Lines of the trace and of violations name the device by what it is.
constexpr std::string_view kNobody = "bus";

// The first two bytes are the card's ID, low byte first: 0xDFFD is stored as 0xFD, 0xDF.
PosCard adapter_card(std::uint8_t pos2, std::uint8_t pos3) {
    PosCard card;
    card.bytes = {static_cast<std::uint8_t>(kAdapterPosId & 0xFF),
                  static_cast<std::uint8_t>(kAdapterPosId >> 8),
                  pos2,
                  pos3,
                  0x00,
                  0x00,
                  0x00,
                  0x00};
    return card;
}

}  // namespace

// Members are built in the order the class declares them, not the order written here. config_ has
// to stay first, because the parameter has been moved from and the others read their settings from
// config_; the log, clock and fault plan must likewise come before the devices that are handed
// them.
Machine::Machine(MachineConfig config)
    : config_(std::move(config)),
      faults_(config_.faults),
      clock_(config_.clock.io_cost_ns, config_.clock.realtime),
      pos_(log_, cpu_),
      dma_(log_, cpu_, config_.memory),
      port_a_(log_, cpu_, config_.port_a),
      adapter_(log_, cpu_, dma_, faults_, config_.timing,
               static_cast<std::uint8_t>(config_.pos3 & 0x0F), clock_, config_.clock.mode,
               config_.clock.work_out_drive_time || config_.clock.realtime || !config_.trace_path.empty()) {
    // Opened before the ports are claimed and the power comes on, so that a refused claim and the
    // first "power on" can appear in the trace.
    if (!config_.trace_path.empty()) trace_.open(config_.trace_path);
    log_.set_listener([this](const Violation& v) { trace_.violation(v); });
    if (trace_.enabled()) {
        // The listener holds this machine's address, which stays good because a Machine can't be
        // copied or moved.
        adapter_.drive_times().on_operation_ended(
            [this](const OperationTimes& times) { trace_.note("drive time of the " + describe(times)); });
    }

    // Each device on its own ports; a refused claim is a recorded violation
    // and stops the host from running the program (wired()).
    const std::string_view pos = device_name(&pos_), dma = device_name(&dma_), port_a = device_name(&port_a_);
    std::vector<PortClaim> ports = {
        {kPosSetupPort, kPosSetupPort, Width::Byte, &pos_, pos},
        {kPosFirstPort, kPosLastPort, Width::Byte, &pos_, pos},
        {kDmaFunctionPort, kDmaFunctionPort, Width::Byte, &dma_, dma},
        {kDmaExecutePort, kDmaExecutePort, Width::Byte, &dma_, dma},
        {kSystemPortA, kSystemPortA, Width::Byte, &port_a_, port_a},
    };
    // Without the card its ports stay unclaimed, so a program that uses them anyway gets
    // violations and floating reads.
    if (config_.adapter_present) {
        const std::string_view adapter = device_name(&adapter_);
        ports.push_back({st506::kData, st506::kData + 1, Width::Word, &adapter_, adapter});
        ports.push_back({st506::kAttention, st506::kAttention, Width::Byte, &adapter_, adapter});
        ports.push_back({st506::kRequest, st506::kRequest, Width::Byte, &adapter_, adapter});
    }
    // A refusal does not stop construction; the result is kept for wired(), which the host has to
    // ask.
    wired_ = claim_ports(bus_, ports, log_);
    adapter_.on_card_removed([this] {
        pos_.remove_card(config_.adapter_slot);
        trace_.note("the adapter card leaves slot " + std::to_string(config_.adapter_slot));
    });
    // Comes last because it puts the cards in and resets every device, which needs all of the
    // wiring above.
    power_on();
}

Machine::~Machine() = default;

void Machine::attach_drive(std::size_t number, std::unique_ptr<Drive> drive) {
    // at() throws for a number above 1, so the plain index on the next line is in range. The
    // machine owns the drive and the adapter gets only a pointer, null for an absent drive.
    drives_.at(number) = std::move(drive);
    adapter_.attach_drive(number, drives_[number].get());
}

void Machine::insert_cards() {
    // Empties every slot first, so that a card which left during a run, or a changed one, does not
    // carry over into the next power-on.
    for (std::uint8_t slot = 0; slot < kSlotCount; ++slot) pos_.remove_card(slot);
    if (!config_.adapter_present) return;
    // The mask keeps the slot within 0-7.
    pos_.insert_card(config_.adapter_slot & 0x07, adapter_card(config_.pos2, config_.pos3));
    if (config_.twin_slot) {
        pos_.insert_card(*config_.twin_slot & 0x07, adapter_card(config_.twin_pos2, config_.twin_pos3));
    }
}

void Machine::power_on() {
    // Interrupt state and the count of disabled stretches start afresh. No step here clears the
    // violation log or sets back the clock, and the drives are left attached.
    cpu_ = Cpu{};
    insert_cards();
    pos_.power_on();
    dma_.power_on();
    port_a_.power_on();
    adapter_.power_on();
    trace_.note("power on");
}

std::uint8_t Machine::read_byte(std::uint16_t port) {
    return static_cast<std::uint8_t>(read(port, Width::Byte));
}
void Machine::write_byte(std::uint16_t port, std::uint8_t value) { write(port, Width::Byte, value); }
std::uint16_t Machine::read_word(std::uint16_t port) { return read(port, Width::Word); }
void Machine::write_word(std::uint16_t port, std::uint16_t value) { write(port, Width::Word, value); }

// Routed once for the whole string; the trace, which shows every access,
// takes them one by one.
void Machine::write_words(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) {
    const Bus::Route* tabled = bus_.tabled_route(port, Width::Word);
    // The short way skips both the trace and the refusal handling, so a traced string, or one for
    // a port without a device in the table, has to go word by word.
    if (trace_.enabled() || tabled == nullptr || tabled->kind != Bus::RouteKind::Device) [[unlikely]] {
        write_words_one_by_one(port, bytes, count);
        return;
    }
    // The device is called directly, not through write(), so the whole string's accesses are
    // charged here.
    clock_.access(count);
    tabled->device->write_words(port, bytes, count);
}

void Machine::write_words_one_by_one(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) {
    // The qualified name picks the base class's version; a plain write_words() would call the
    // override above and recurse without end.
    PortBackend::write_words(port, bytes, count);
}

void Machine::disable_interrupts() {
    // Counts only the change from enabled to disabled: two disables in a row are one stretch, and
    // a single enable ends it.
    if (cpu_.interrupts_enabled) ++cpu_.disabled_stretches;
    cpu_.interrupts_enabled = false;
    trace_.note("interrupts disabled");
}

void Machine::enable_interrupts() {
    cpu_.interrupts_enabled = true;
    trace_.note("interrupts enabled");
    // A slot's setup runs from its select to the 0x00 written back, all with
    // interrupts off: turning them on in between means the slot was left
    // selected.
    if (const auto slot = pos_.selected_slot()) {
        // The value recorded is the slot with bit 3 set, 0x0B for slot 3. The violation is only
        // noted; interrupts are on all the same.
        log_.record("interrupts enabled with POS slot " + std::to_string(*slot) +
                        " still selected for setup",
                    0x96, static_cast<std::uint16_t>(*slot | 0x08), "cpu");
    }
}

std::uint32_t Machine::physical_address(const void* buffer) {
    // The caller gets 0 for an unknown buffer, with the violation as the only sign that it is not
    // a real address.
    if (const auto address = config_.memory.address_of(buffer)) return *address;
    log_.record("physical address asked for memory that is not a DOS heap block", 0, 0, "cpu");
    return 0;
}

std::uint16_t Machine::read(std::uint16_t port, Width width) {
    // Charged before routing, so a refused access costs the same as one that succeeds. The
    // untabled and refused paths must not charge it again.
    clock_.access();
    // The table's entry is read where it stands, not copied: a status poll
    // comes here hundreds of thousands of times a pass.
    const Bus::Route* tabled = bus_.tabled_route(port, width);
    if (tabled == nullptr || tabled->kind != Bus::RouteKind::Device) [[unlikely]]
        return read_untabled(port, width);
    PortDevice* const device = tabled->device;
    const std::uint16_t value = device->read(port, width);
    // Traced after the device has answered, so the line shows the state the read left it in.
    if (trace_.enabled()) [[unlikely]] trace_read(port, width, value, device);
    return value;
}

void Machine::trace_read(std::uint16_t port, Width width, std::uint16_t value, const PortDevice* device) {
    trace_.port_read(width, port, value, device_name(device), device->state_name());
}

void Machine::trace_write(std::uint16_t port, Width width, std::uint16_t value, const PortDevice* device) {
    trace_.port_write(width, port, value, device_name(device), device->state_name());
}

// A port above the table, or one no device answers at this width.
std::uint16_t Machine::read_untabled(std::uint16_t port, Width width) {
    // The full lookup tells apart a device beyond the table, an unclaimed port and a wrong width;
    // only the first gets an answer from a device.
    const Bus::Route route = bus_.route(port, width);
    if (route.kind != Bus::RouteKind::Device) return refused_read(port, width, route);
    const std::uint16_t value = route.device->read(port, width);
    if (trace_.enabled()) trace_.port_read(width, port, value, device_name(route.device), route.device->state_name());
    return value;
}

std::uint16_t Machine::refused_read(std::uint16_t port, Width width, const Bus::Route& route) {
    // Nothing drives the bus, so every bit of the access's width reads as 1.
    const std::uint16_t floating = width == Width::Word ? 0xFFFF : 0xFF;
    // This kind names no device, so the log and trace use the bus's name. The kind handled below
    // it is a claimed port accessed at the wrong width, where the device can be named.
    if (route.kind == Bus::RouteKind::Unclaimed) {
        log_.record(std::string(width_name(width)) + " read of a port nothing answers", port, 0,
                    std::string(kNobody));
        trace_.port_read(width, port, floating, kNobody, "unclaimed");
        return floating;
    }
    log_.record(std::string(width_name(width)) + " read of a " + std::string(width_name(route.claimed_width)) +
                    " port",
                port, 0, route.device->state_name());
    trace_.port_read(width, port, floating, device_name(route.device), route.device->state_name());
    return floating;
}

void Machine::write(std::uint16_t port, Width width, std::uint16_t value) {
    clock_.access();
    const Bus::Route* tabled = bus_.tabled_route(port, width);
    if (tabled == nullptr || tabled->kind != Bus::RouteKind::Device) [[unlikely]] {
        write_untabled(port, width, value);
        return;
    }
    PortDevice* const device = tabled->device;
    device->write(port, width, value);
    // The state in this line is the one the write led to, not the one it met.
    if (trace_.enabled()) [[unlikely]] trace_write(port, width, value, device);
}

void Machine::write_untabled(std::uint16_t port, Width width, std::uint16_t value) {
    const Bus::Route route = bus_.route(port, width);
    if (route.kind != Bus::RouteKind::Device) {
        refused_write(port, width, value, route);
        return;
    }
    route.device->write(port, width, value);
    if (trace_.enabled()) trace_.port_write(width, port, value, device_name(route.device), route.device->state_name());
}

// Mirrors refused_read(), but the violation keeps the value written. No device sees that value.
void Machine::refused_write(std::uint16_t port, Width width, std::uint16_t value, const Bus::Route& route) {
    if (route.kind == Bus::RouteKind::Unclaimed) {
        log_.record(std::string(width_name(width)) + " write to a port nothing answers", port, value,
                    std::string(kNobody));
        trace_.port_write(width, port, value, kNobody, "unclaimed");
        return;
    }
    log_.record(std::string(width_name(width)) + " write to a " + std::string(width_name(route.claimed_width)) +
                    " port",
                port, value, route.device->state_name());
    trace_.port_write(width, port, value, device_name(route.device), route.device->state_name());
}

// Goes by address, so the names the constructor gives the port claims and those in the trace
// agree. A new device needs a line here, or it is shown as the bus.
std::string_view Machine::device_name(const PortDevice* device) const {
    if (device == &pos_) return "pos";
    if (device == &dma_) return "dma";
    if (device == &port_a_) return "port A";
    if (device == &adapter_) return "adapter";
    return kNobody;
}

std::string Machine::violation_report() const {
    std::string text;
    for (const Violation& v : log_.all()) text += describe(v) + "\n";
    // The log may keep fewer violations than occurred; the last line gives the number left out.
    if (log_.dropped() > 0) text += std::to_string(log_.dropped()) + " more not kept\n";
    return text;
}

std::vector<std::string> Machine::drive_time_lines() const {
    std::vector<std::string> lines;
    for (const OperationTimes& times : adapter_.drive_times().operations()) lines.push_back(describe(times));
    return lines;
}

// The operation in hand ends with the run, so that the trace has its line.
Result<void> Machine::close_trace() {
    // Must come before the trace closes: ending the operation calls the listener set in the
    // constructor, which writes its line to the trace.
    adapter_.drive_times().end_operation();
    // Read before closing, so that a machine whose trace was not open reports no failure here; a
    // file that could not be opened is trace_opened()'s to report.
    const bool was_open = trace_.enabled();
    trace_.close();
    if (was_open && !trace_.error().empty()) return Failure{trace_.error()};
    return done();
}

Result<void> Machine::trace_opened() const {
    // No trace asked for counts as success, so a host can call this whatever the configuration.
    if (config_.trace_path.empty() || trace_.enabled()) return done();
    return Failure{trace_.error()};
}

}  // namespace quarnex::sim
