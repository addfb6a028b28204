// Program entry, command line and the main menu.
#pragma once

#include <cstdint>

#include "state/exit_status.h"

namespace quarnex {

// Never returns: the program ends through Quit or a start-up failure.
[[noreturn]] void program_main(int argc, char** argv);

std::uint16_t parse_command_line(int argc, char** argv);
void draw_main_menu();
std::uint16_t select_menu_item();
void run_menu_item(std::uint16_t choice);

}  // namespace quarnex
