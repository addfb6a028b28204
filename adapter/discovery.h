// Finding the adapter's slot by its POS ID, and the start-up check that the
// adapter is there and configured.
#pragma once

#include <cstdint>

namespace quarnex {

inline constexpr std::uint8_t kNoSlot = 255;

std::uint8_t find_adapter_slot(std::uint16_t adapter_id);
void check_adapter();  // returns only when the adapter is usable

}  // namespace quarnex
