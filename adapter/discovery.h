// Finding the adapter by its POS ID, and putting adapter and drive into a
// known state before each disk operation.
#pragma once

#include <cstdint>

#include "state/program_state.h"

namespace quarnex {

inline constexpr std::uint8_t kNoSlot = 255;

void read_pos_bytes(std::uint8_t slot);
std::uint8_t find_adapter_slot(std::uint16_t adapter_id);
void check_adapter();  // returns only when the adapter is usable
void clear_pos_bit3(std::uint8_t slot);
CompletionCode reset_adapter();
CompletionCode send_configuration();
CompletionCode send_init_command();
CompletionCode initialize_disk();

}  // namespace quarnex
