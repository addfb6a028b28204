// What the program asks of the PC it runs on: the BIOS video and keyboard
// services, the DOS console, the BIOS data area, the processor's interrupt
// flag, the DOS heap and the way out. Every layer of the program reaches the
// machine through this header and pc/port_io.h only; the host's model of the
// PC (platform/) and the real machine's services (dos_services/) each implement it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quarnex::pc {

// The BIOS keyboard buffer in the BIOS data area (segment 0x40): head word at
// 0x1A, tail word at 0x1C, sixteen two-byte slots at 0x1E..0x3D holding
// scan * 256 + char. Empty when head == tail; full when the slot after the
// tail is the head.
inline constexpr std::uint16_t kBdaKeyboardHead = 0x1A;
inline constexpr std::uint16_t kBdaKeyboardTail = 0x1C;
inline constexpr std::uint16_t kBdaKeyboardStart = 0x1E;
inline constexpr std::uint16_t kBdaKeyboardEnd = 0x3E;  // one past the last slot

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

// A block of the DOS heap, paragraph aligned; nullptr when the heap cannot
// give it. Blocks are taken at start-up only and never given back.
std::uint8_t* dos_allocate(std::size_t bytes);

// Ends the program with an exit status (the program's own: 0 after Quit, 1
// after a start-up failure).
[[noreturn]] void exit_program(int status);

// The last message the program showed for acknowledgement, for a platform
// that can name the cause of an end at start-up after the screen is gone.
void note_last_message(const char* text);

}  // namespace quarnex::pc
