/*
 * Stands in for the port hardware: reads are answered from scripts a test has set up, writes drive
 * the slot selection and optional hooks, and both leave events in one ordered log. Byte and word
 * accesses share `answer` and `written`. The query methods filter that log, while read counts are
 * kept apart from it. A test constructs the object, scripts the ports, runs the code under test
 * and then inspects the log; construction and destruction swap the installed backend.
 */
#include "tests/support/scripted_ports.h"

#include <algorithm>
#include <cstdio>

namespace quarnex::test {
namespace {

constexpr std::uint16_t kPosSetup = 0x96;
constexpr std::uint16_t kPosFirst = 0x100;
constexpr std::uint16_t kPosLast = 0x107;
constexpr std::uint16_t kPosByte2 = 0x102;
constexpr std::uint16_t kStatus = 0x322;

const char* access_name(Access a) {
    switch (a) {
        case Access::ReadByte: return "inb";
        case Access::WriteByte: return "outb";
        case Access::ReadWord: return "inw";
        case Access::WriteWord: return "outw";
        case Access::DisableInterrupts: return "cli";
        case Access::EnableInterrupts: return "sti";
        case Access::PhysicalAddress: return "physical_address";
    }
    // Reached only by a value outside the enumeration, since the switch handles each named access.
    return "?";
}

bool is_write(Access a) { return a == Access::WriteByte || a == Access::WriteWord; }

}  // namespace

std::string describe(const PortEvent& e) {
    char text[64];
    switch (e.access) {
        case Access::DisableInterrupts:
        case Access::EnableInterrupts:
            std::snprintf(text, sizeof text, "%s", access_name(e.access));
            break;
        case Access::PhysicalAddress:
            // With the address 0x012350 the event holds 0x2350 and prints as "..2350"; the dots
            // mark the upper bits the event cannot carry.
            std::snprintf(text, sizeof text, "physical_address -> ..%04X", e.value);
            break;
        default:
            // A byte write of 0x64 to port 0x322 with interrupts off gives "outb 322 <- 64 (cli)".
            // The 02 is a minimum width, so a word value such as 0x1234 still prints whole.
            std::snprintf(text, sizeof text, "%s %03X %s %02X%s", access_name(e.access), e.port,
                          is_write(e.access) ? "<-" : "->", e.value, e.interrupts_off ? " (cli)" : "");
            break;
    }
    return text;
}

std::string describe(const std::vector<PortEvent>& events) {
    std::string out;
    for (const PortEvent& e : events) {
        out += describe(e);
        out += '\n';
    }
    return out;
}

// The former backend is fetched in the initialiser, before the body replaces it; fetched
// afterwards, `previous_` would point at this object.
ScriptedPorts::ScriptedPorts() : previous_(installed_port_backend()) { install_port_backend(this); }

ScriptedPorts::~ScriptedPorts() {
    // Restores only while this object is still the installed one, so a backend installed later
    // stays in place.
    if (installed_port_backend() == this) install_port_backend(previous_);
}

void ScriptedPorts::queue(std::uint16_t port, std::initializer_list<std::uint16_t> values) {
    auto& q = queues_[port];
    // Appends, so several calls for one port build up a single script in call order.
    q.insert(q.end(), values.begin(), values.end());
}

void ScriptedPorts::queue_repeated(std::uint16_t port, std::uint16_t value, std::size_t times) {
    auto& q = queues_[port];
    q.insert(q.end(), times, value);
}

void ScriptedPorts::set_default(std::uint16_t port, std::uint16_t value) { defaults_[port] = value; }

void ScriptedPorts::set_callback(std::uint16_t port, std::function<std::uint16_t()> answer_fn) {
    callbacks_[port] = std::move(answer_fn);
}

// The port's queue comes back into play with its values intact, because `answer` returns before
// touching the queue while a callback is set.
void ScriptedPorts::clear_callback(std::uint16_t port) { callbacks_.erase(port); }

void ScriptedPorts::on_write(std::uint16_t port, std::function<void(std::uint16_t)> hook) {
    write_hooks_[port] = std::move(hook);
}

void ScriptedPorts::insert_card(std::uint8_t slot, const std::array<std::uint8_t, 8>& pos_bytes) {
    // `at` throws std::out_of_range for a slot above 7.
    cards_.at(slot) = pos_bytes;
}

void ScriptedPorts::remove_card(std::uint8_t slot) { cards_.at(slot).reset(); }

std::optional<std::array<std::uint8_t, 8>> ScriptedPorts::card(std::uint8_t slot) const {
    return cards_.at(slot);
}

// Read counts, the used part of the read budget and the interrupt state survive this; only the log
// is emptied.
void ScriptedPorts::clear_events() { events_.clear(); }

std::uint64_t ScriptedPorts::reads_of(std::uint16_t port) const {
    const auto it = read_counts_.find(port);
    return it == read_counts_.end() ? 0 : it->second;
}

std::uint64_t ScriptedPorts::status_reads() const { return reads_of(kStatus); }

std::vector<std::uint8_t> ScriptedPorts::byte_writes(std::uint16_t port) const {
    std::vector<std::uint8_t> out;
    for (const PortEvent& e : events_) {
        if (e.access == Access::WriteByte && e.port == port) out.push_back(static_cast<std::uint8_t>(e.value));
    }
    return out;
}

std::vector<std::uint16_t> ScriptedPorts::word_writes(std::uint16_t port) const {
    std::vector<std::uint16_t> out;
    for (const PortEvent& e : events_) {
        if (e.access == Access::WriteWord && e.port == port) out.push_back(e.value);
    }
    return out;
}

std::vector<std::uint8_t> ScriptedPorts::word_write_bytes(std::uint16_t port) const {
    std::vector<std::uint8_t> out;
    for (const std::uint16_t w : word_writes(port)) {
        // The word 0x1234 yields 0x34, then 0x12.
        out.push_back(static_cast<std::uint8_t>(w & 0xFF));
        out.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return out;
}

std::vector<PortEvent> ScriptedPorts::events_on(std::initializer_list<std::uint16_t> ports,
                                                bool with_interrupt_flag) const {
    std::vector<PortEvent> out;
    for (const PortEvent& e : events_) {
        // Interrupt-flag and address events carry port 0, so they are sorted out by kind first;
        // otherwise asking for port 0 would match them.
        const bool flag = e.access == Access::DisableInterrupts || e.access == Access::EnableInterrupts;
        const bool on_port = !flag && e.access != Access::PhysicalAddress &&
                             std::find(ports.begin(), ports.end(), e.port) != ports.end();
        if (on_port || (flag && with_interrupt_flag)) out.push_back(e);
    }
    return out;
}

std::vector<std::pair<std::uint16_t, std::uint16_t>> ScriptedPorts::writes() const {
    std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
    for (const PortEvent& e : events_) {
        if (is_write(e.access)) out.emplace_back(e.port, e.value);
    }
    return out;
}

std::uint16_t ScriptedPorts::answer(std::uint16_t port) {
    // The budget is shared by all ports and spans the object's whole life. The read that exceeds
    // it throws before it is counted for its port or logged.
    if (++reads_ > read_budget_) {
        throw ReadBudgetExceeded("port read budget exhausted at a read of port " + std::to_string(port));
    }
    ++read_counts_[port];
    if (const auto cb = callbacks_.find(port); cb != callbacks_.end()) return cb->second();
    // A queue that has run dry does not repeat its last value: the read falls through to the POS
    // card and the default.
    if (auto q = queues_.find(port); q != queues_.end() && !q->second.empty()) {
        const std::uint16_t v = q->second.front();
        q->second.pop_front();
        return v;
    }
    // Without a selected slot these ports behave like others and give their default. With slot 3
    // selected, a read of 0x103 returns byte 3 of the card in slot 3.
    if (port >= kPosFirst && port <= kPosLast && selected_slot_) {
        const auto& c = cards_[*selected_slot_];
        return c ? (*c)[port - kPosFirst] : 0xFF;
    }
    const auto d = defaults_.find(port);
    return d == defaults_.end() ? 0 : d->second;
}

void ScriptedPorts::written(std::uint16_t port, std::uint16_t value) {
    if (port == kPosSetup) {
        // Bit 3 enables the selection and the low three bits name the slot: 0x0B selects slot 3,
        // while 0x03 deselects whatever was selected.
        if ((value & 0x08) != 0) {
            selected_slot_ = static_cast<std::uint8_t>(value & 7);
        } else {
            selected_slot_.reset();
        }
    } else if (port == kPosByte2 && selected_slot_ && cards_[*selected_slot_]) {
        (*cards_[*selected_slot_])[2] = static_cast<std::uint8_t>(value);
    }
    // Runs last, so a hook already sees the new slot selection or POS byte, and the event of the
    // write that triggered it.
    if (const auto hook = write_hooks_.find(port); hook != write_hooks_.end()) hook->second(value);
}

std::uint8_t ScriptedPorts::read_byte(std::uint16_t port) {
    // The answer is fetched before logging because the event needs its value; events that a
    // callback causes therefore precede this read in the log.
    const auto v = static_cast<std::uint8_t>(answer(port) & 0xFF);
    events_.push_back({Access::ReadByte, port, v, interrupts_off_});
    return v;
}

void ScriptedPorts::write_byte(std::uint16_t port, std::uint8_t value) {
    // Logged before `written` runs, so accesses made by a hook follow the write that caused them.
    events_.push_back({Access::WriteByte, port, value, interrupts_off_});
    written(port, value);
}

std::uint16_t ScriptedPorts::read_word(std::uint16_t port) {
    const std::uint16_t v = answer(port);
    events_.push_back({Access::ReadWord, port, v, interrupts_off_});
    return v;
}

void ScriptedPorts::write_word(std::uint16_t port, std::uint16_t value) {
    events_.push_back({Access::WriteWord, port, value, interrupts_off_});
    written(port, value);
}

void ScriptedPorts::disable_interrupts() {
    // The flag changes before the event is stored, so the event shows the new state: true here,
    // false when interrupts are enabled again.
    interrupts_off_ = true;
    events_.push_back({Access::DisableInterrupts, 0, 0, true});
}

void ScriptedPorts::enable_interrupts() {
    interrupts_off_ = false;
    events_.push_back({Access::EnableInterrupts, 0, 0, false});
}

std::uint32_t ScriptedPorts::physical_address(const void* buffer) {
    address_buffer_ = buffer;
    events_.push_back({Access::PhysicalAddress, 0, static_cast<std::uint16_t>(physical_address_ & 0xFFFF),
                       interrupts_off_});
    return physical_address_;
}

}  // namespace quarnex::test
