// The 5-byte sector IDs of one track, in track order, at the start of the
// FormatBuffer.
#pragma once

#include <cstdint>

namespace quarnex {

inline constexpr std::uint8_t kIdBadBit = 0x04;
inline constexpr std::size_t kIdEntryBytes = 5;

void build_id_table(std::uint16_t cylinder, std::uint8_t head);
void flag_bad_sectors();

}  // namespace quarnex
