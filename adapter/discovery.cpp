// Placeholder until adapter discovery lands.
#include "adapter/discovery.h"

namespace quarnex {
void read_pos_bytes(std::uint8_t) {}
std::uint8_t find_adapter_slot(std::uint16_t) { return kNoSlot; }
void check_adapter() {}
void clear_pos_bit3(std::uint8_t) {}
CompletionCode reset_adapter() { return completion::Success; }
CompletionCode send_configuration() { return completion::Success; }
CompletionCode send_init_command() { return completion::Success; }
CompletionCode initialize_disk() { return completion::Success; }
}  // namespace quarnex
