// A port backend for tests that answers reads from per-port scripts and keeps
// a record of every access in order, so a test can check the exact sequence
// the program put on the ports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "port/port_backend.h"

namespace quarnex::test {

enum class Access : std::uint8_t {
    ReadByte,
    WriteByte,
    ReadWord,
    WriteWord,
    DisableInterrupts,
    EnableInterrupts,
    PhysicalAddress,
};

struct PortEvent {
    Access access;
    std::uint16_t port;   // 0 for the interrupt-flag and address events
    std::uint16_t value;  // read or written; the low 16 bits of the address
    bool interrupts_off;  // the state of the interrupt flag during the access

    bool operator==(const PortEvent&) const = default;
};

std::string describe(const PortEvent& event);
std::string describe(const std::vector<PortEvent>& events);

// Thrown when a test's read budget runs out: a loop that should have ended
// keeps polling. Tests see it as a failure instead of a hang.
struct ReadBudgetExceeded : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ScriptedPorts final : public PortBackend {
public:
    // Installs itself as the port backend; the destructor uninstalls it.
    ScriptedPorts();
    ~ScriptedPorts() override;
    ScriptedPorts(const ScriptedPorts&) = delete;
    ScriptedPorts& operator=(const ScriptedPorts&) = delete;

    // ----- Scripting reads. A read takes, in this order: the port's callback,
    // the next value of its queue, the POS card of the selected slot (ports
    // 0x100..0x107), and finally the port's default value.
    void queue(std::uint16_t port, std::initializer_list<std::uint16_t> values);
    void queue_repeated(std::uint16_t port, std::uint16_t value, std::size_t times);
    void set_default(std::uint16_t port, std::uint16_t value);
    void set_callback(std::uint16_t port, std::function<std::uint16_t()> answer);
    void clear_callback(std::uint16_t port);
    // Called after every write to the port, with the value written.
    void on_write(std::uint16_t port, std::function<void(std::uint16_t)> hook);

    // A card in a slot: its POS bytes answer reads of 0x100..0x107 while the
    // slot is selected through 0x96 ((slot & 7) | 0x08). Writes to 0x102 of a
    // selected card change its byte 2. Empty slots read 0xFF.
    void insert_card(std::uint8_t slot, const std::array<std::uint8_t, 8>& pos_bytes);
    void remove_card(std::uint8_t slot);
    std::optional<std::array<std::uint8_t, 8>> card(std::uint8_t slot) const;

    void set_physical_address(std::uint32_t address) { physical_address_ = address; }
    // The buffer of the last physical_address call, or nullptr.
    const void* address_asked_for() const { return address_buffer_; }

    // ----- What happened.
    const std::vector<PortEvent>& events() const { return events_; }
    void clear_events();
    std::uint64_t reads_of(std::uint16_t port) const;
    std::uint64_t status_reads() const;  // reads of 0x322

    // Values written to one port, in order; byte writes or word writes only.
    std::vector<std::uint8_t> byte_writes(std::uint16_t port) const;
    std::vector<std::uint16_t> word_writes(std::uint16_t port) const;
    // The bytes carried by the word writes to a port, low half first.
    std::vector<std::uint8_t> word_write_bytes(std::uint16_t port) const;
    // Events touching the given ports (and, if asked, the interrupt flag).
    std::vector<PortEvent> events_on(std::initializer_list<std::uint16_t> ports,
                                     bool with_interrupt_flag = false) const;
    // Writes of any width, in order: (port, value).
    std::vector<std::pair<std::uint16_t, std::uint16_t>> writes() const;

    // PortBackend
    std::uint8_t read_byte(std::uint16_t port) override;
    void write_byte(std::uint16_t port, std::uint8_t value) override;
    std::uint16_t read_word(std::uint16_t port) override;
    void write_word(std::uint16_t port, std::uint16_t value) override;
    void disable_interrupts() override;
    void enable_interrupts() override;
    std::uint32_t physical_address(const void* buffer) override;

private:
    std::uint16_t answer(std::uint16_t port);
    void written(std::uint16_t port, std::uint16_t value);

    PortBackend* previous_ = nullptr;
    std::vector<PortEvent> events_;
    std::map<std::uint16_t, std::deque<std::uint16_t>> queues_;
    std::map<std::uint16_t, std::uint16_t> defaults_;
    std::map<std::uint16_t, std::function<std::uint16_t()>> callbacks_;
    std::map<std::uint16_t, std::function<void(std::uint16_t)>> write_hooks_;
    std::map<std::uint16_t, std::uint64_t> read_counts_;
    std::array<std::optional<std::array<std::uint8_t, 8>>, 8> cards_{};
    std::optional<std::uint8_t> selected_slot_;
    std::uint32_t physical_address_ = 0x012350;
    const void* address_buffer_ = nullptr;
    // Reads allowed in total before ReadBudgetExceeded is thrown.
    std::uint64_t read_budget_ = 8'000'000;
    std::uint64_t reads_ = 0;
    bool interrupts_off_ = false;
};

}  // namespace quarnex::test
