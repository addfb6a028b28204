#include "platform/pc.h"

#include <optional>

#include "platform/program_exit.h"

namespace quarnex::platform {
namespace {

struct Pc {
    TextScreen screen;
    KeyboardBuffer keyboard;
    // The scan code of an extended key whose 0 the DOS console already gave.
    std::optional<std::uint8_t> pending_scan_code;
    bool interrupts_enabled = true;
    FrontEnd* front_end = nullptr;
};

// Asked for at every keyboard test of every poll of the adapter's waits: the
// test of its one-time construction is inlined there rather than called.
[[gnu::always_inline]] inline Pc& machine() {
    static Pc machine;
    return machine;
}

void show(const TextScreen& s) {
    if (FrontEnd* front_end = machine().front_end) front_end->screen_changed(s);
}

}  // namespace

void install_front_end(FrontEnd* front_end) { machine().front_end = front_end; }
FrontEnd* installed_front_end() { return machine().front_end; }

void reset_pc() { machine() = Pc{}; }

TextScreen& screen() { return machine().screen; }
KeyboardBuffer& keyboard() { return machine().keyboard; }

bool interrupts_enabled() { return machine().interrupts_enabled; }

}  // namespace quarnex::platform

// The PC's services (pc/pc_services.h) on the model.
namespace quarnex {

void pc::video_set_cursor(std::uint8_t row, std::uint8_t column) {
    platform::machine().screen.set_cursor(row, column);
    platform::show(platform::machine().screen);
}

void pc::video_get_cursor(std::uint8_t& row, std::uint8_t& column) {
    row = platform::machine().screen.cursor_row();
    column = platform::machine().screen.cursor_column();
}

void pc::video_scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                         std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    platform::machine().screen.scroll_up(lines, attribute, top, left, bottom, right);
    platform::show(platform::machine().screen);
}

void pc::video_scroll_down(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                           std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    platform::machine().screen.scroll_down(lines, attribute, top, left, bottom, right);
    platform::show(platform::machine().screen);
}

void pc::video_write_character(std::uint8_t character, std::uint8_t attribute) {
    platform::machine().screen.write_character(character, attribute);
    platform::show(platform::machine().screen);
}

void pc::console_write(std::string_view text) {
    platform::Pc& m = platform::machine();
    for (const char c : text) {
        if (m.screen.teletype(static_cast<std::uint8_t>(c)) && m.front_end != nullptr) {
            m.front_end->bell();
        }
    }
    platform::show(m.screen);
}

std::uint16_t pc::bios_wait_key() {
    platform::Pc& m = platform::machine();
    while (m.keyboard.empty()) {
        // Without a front end nobody can ever type: that is a key script with
        // nothing left in it.
        if (m.front_end == nullptr) pc::exit_program(platform::kExitKeyScriptUsedUp);
        m.front_end->wait_for_key(m.keyboard);
    }
    return m.keyboard.take();
}

std::uint16_t pc::bios_data_read_word(std::uint16_t offset) { return platform::machine().keyboard.read_word(offset); }

void pc::bios_data_write_word(std::uint16_t offset, std::uint16_t value) {
    platform::machine().keyboard.write_word(offset, value);
}

std::uint8_t pc::dos_read_char() {
    platform::Pc& m = platform::machine();
    if (m.pending_scan_code) {
        const std::uint8_t scan_code = *m.pending_scan_code;
        m.pending_scan_code.reset();
        return scan_code;
    }
    const std::uint16_t key = pc::bios_wait_key();
    const auto character = static_cast<std::uint8_t>(key & 0xFF);
    if (character == 0) m.pending_scan_code = static_cast<std::uint8_t>(key >> 8);
    return character;
}

bool pc::dos_key_waiting() {
    platform::Pc& m = platform::machine();
    if (m.front_end != nullptr) m.front_end->poll_keys(m.keyboard);
    return m.pending_scan_code.has_value() || !m.keyboard.empty();
}

bool pc::save_interrupts_and_disable() {
    const bool were_enabled = platform::machine().interrupts_enabled;
    platform::machine().interrupts_enabled = false;
    return were_enabled;
}

void pc::restore_interrupts(bool were_enabled) { platform::machine().interrupts_enabled = were_enabled; }

}  // namespace quarnex
