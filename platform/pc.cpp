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
[[gnu::always_inline]] inline Pc& pc() {
    static Pc machine;
    return machine;
}

void show(const TextScreen& s) {
    if (FrontEnd* front_end = pc().front_end) front_end->screen_changed(s);
}

}  // namespace

void install_front_end(FrontEnd* front_end) { pc().front_end = front_end; }
FrontEnd* installed_front_end() { return pc().front_end; }

void reset_pc() { pc() = Pc{}; }

TextScreen& screen() { return pc().screen; }
KeyboardBuffer& keyboard() { return pc().keyboard; }

void video_set_cursor(std::uint8_t row, std::uint8_t column) {
    pc().screen.set_cursor(row, column);
    show(pc().screen);
}

void video_get_cursor(std::uint8_t& row, std::uint8_t& column) {
    row = pc().screen.cursor_row();
    column = pc().screen.cursor_column();
}

void video_scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                     std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    pc().screen.scroll_up(lines, attribute, top, left, bottom, right);
    show(pc().screen);
}

void video_scroll_down(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                       std::uint8_t left, std::uint8_t bottom, std::uint8_t right) {
    pc().screen.scroll_down(lines, attribute, top, left, bottom, right);
    show(pc().screen);
}

void video_write_character(std::uint8_t character, std::uint8_t attribute) {
    pc().screen.write_character(character, attribute);
    show(pc().screen);
}

void console_write(std::string_view text) {
    Pc& m = pc();
    for (const char c : text) {
        if (m.screen.teletype(static_cast<std::uint8_t>(c)) && m.front_end != nullptr) {
            m.front_end->bell();
        }
    }
    show(m.screen);
}

std::uint16_t bios_wait_key() {
    Pc& m = pc();
    while (m.keyboard.empty()) {
        // Without a front end nobody can ever type: that is a key script with
        // nothing left in it.
        if (m.front_end == nullptr) exit_program(kExitKeyScriptUsedUp);
        m.front_end->wait_for_key(m.keyboard);
    }
    return m.keyboard.take();
}

std::uint16_t bios_data_read_word(std::uint16_t offset) { return pc().keyboard.read_word(offset); }

void bios_data_write_word(std::uint16_t offset, std::uint16_t value) {
    pc().keyboard.write_word(offset, value);
}

std::uint8_t dos_read_char() {
    Pc& m = pc();
    if (m.pending_scan_code) {
        const std::uint8_t scan_code = *m.pending_scan_code;
        m.pending_scan_code.reset();
        return scan_code;
    }
    const std::uint16_t key = bios_wait_key();
    const auto character = static_cast<std::uint8_t>(key & 0xFF);
    if (character == 0) m.pending_scan_code = static_cast<std::uint8_t>(key >> 8);
    return character;
}

bool dos_key_waiting() {
    Pc& m = pc();
    if (m.front_end != nullptr) m.front_end->poll_keys(m.keyboard);
    return m.pending_scan_code.has_value() || !m.keyboard.empty();
}

bool save_interrupts_and_disable() {
    const bool were_enabled = pc().interrupts_enabled;
    pc().interrupts_enabled = false;
    return were_enabled;
}

void restore_interrupts(bool were_enabled) { pc().interrupts_enabled = were_enabled; }

bool interrupts_enabled() { return pc().interrupts_enabled; }

}  // namespace quarnex::platform
