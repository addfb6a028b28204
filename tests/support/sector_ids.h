// Sector IDs for tests, byte for byte as the format command hands them to
// the adapter: cylinder bits 8-9 in byte 0 bits 0-1 and bit 10 in bit 3, the
// bad-sector flag in bit 2, the head in bits 4-7; then cylinder bits 0-7,
// the sector number, size code 2 (512 bytes) and a zero flag byte.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sim/drive/drive.h"

namespace quarnex::test {

sim::SectorId sector_id(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector, bool bad = false);

// Sectors 1..count in track order.
std::vector<sim::SectorId> plain_track(std::uint16_t cylinder, std::uint8_t head, int count);

// A sector's data with every byte `value`.
std::array<std::uint8_t, sim::kSectorBytes> filled_sector(std::uint8_t value);

// The same IDs one after the other, as the ID table in the buffer.
std::vector<std::uint8_t> id_table(std::uint16_t cylinder, std::uint8_t head, std::uint8_t count);

}  // namespace quarnex::test
