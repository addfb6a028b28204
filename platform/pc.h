// The console's lower layer: what the PC BIOS and DOS provide to the program
// on the PC, modelled on this host. The text screen, the BIOS keyboard buffer
// in the BIOS data area, the DOS console input, program exit and the DOS heap.
// A front end (terminal or headless) sits behind it: it shows the screen and
// types keys into the keyboard buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/keyboard_buffer.h"
#include "platform/text_screen.h"

namespace quarnex::platform {

class FrontEnd {
public:
    virtual ~FrontEnd() = default;
    // The screen changed. The front end may draw now or coalesce, as long as
    // nothing it shows is older than a frame.
    virtual void screen_changed(const TextScreen& screen) = 0;
    virtual void bell() = 0;
    // The keyboard status test: may type keys into the buffer. Runs up to
    // half a million times per adapter wait, so it must be cheap.
    virtual void poll_keys(KeyboardBuffer& keyboard) = 0;
    // The program is about to block for a key and none is waiting: return
    // once at least one key is in the buffer (or end the program).
    virtual void wait_for_key(KeyboardBuffer& keyboard) = 0;
    // Called once, on every way out of the program, before the process ends.
    virtual void shutdown(int exit_status, const TextScreen& screen) = 0;
};

// Installs the front end (not owned); nullptr uninstalls it.
void install_front_end(FrontEnd* front_end);
FrontEnd* installed_front_end();
// Puts screen, keyboard buffer, console state and the CPU interrupt flag back
// to their power-on state (tests use it between cases). The front end is
// uninstalled too: it belonged to the run that is over.
void reset_pc();

TextScreen& screen();
KeyboardBuffer& keyboard();

// BIOS video, display page 0.
void video_set_cursor(std::uint8_t row, std::uint8_t column);
void video_get_cursor(std::uint8_t& row, std::uint8_t& column);
void video_scroll_up(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                     std::uint8_t left, std::uint8_t bottom, std::uint8_t right);
void video_scroll_down(std::uint8_t lines, std::uint8_t attribute, std::uint8_t top,
                       std::uint8_t left, std::uint8_t bottom, std::uint8_t right);
void video_write_character(std::uint8_t character, std::uint8_t attribute);

// Console output: teletype at the cursor; on the screen when the call returns.
void console_write(std::string_view text);

// Keyboard BIOS, wait for a key: returns scan code * 256 + character code.
std::uint16_t bios_wait_key();
// BIOS data area (segment 0x40), word access at an offset.
std::uint16_t bios_data_read_word(std::uint16_t offset);
void bios_data_write_word(std::uint16_t offset, std::uint16_t value);

// DOS console: character without echo (an extended key gives 0, then its
// scan code on the next call), and the input status test (does not wait).
std::uint8_t dos_read_char();
bool dos_key_waiting();

// Processor interrupt flag: save it and disable, then put the saved state back.
bool save_interrupts_and_disable();
void restore_interrupts(bool were_enabled);
bool interrupts_enabled();

}  // namespace quarnex::platform
