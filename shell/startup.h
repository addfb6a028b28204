// Program entry, command line and the main menu.
#pragma once

#include <cstdint>

namespace quarnex {

// Exit statuses of the program (host-side statuses are in platform/exit_status.h).
inline constexpr int kExitAfterQuit = 0;
inline constexpr int kExitStartupFailure = 1;

// Never returns: the program ends through Quit or a start-up failure.
[[noreturn]] void program_main(int argc, char** argv);

std::uint16_t parse_command_line(int argc, char** argv);
void draw_main_menu();
std::uint16_t select_menu_item();
void run_menu_item(std::uint16_t choice);

}  // namespace quarnex
