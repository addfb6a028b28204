// The title screen with its parameter panel, and the parameter entry form.
#pragma once

#include <cstdint>

namespace quarnex {

void draw_title_screen();
void show_parameters();
void enter_parameters();
std::uint16_t edit_parameter_field(std::uint8_t row, std::uint8_t pointer_column,
                                   std::uint16_t value);

}  // namespace quarnex
