// Building sector IDs for drive tests, byte for byte as the adapter receives them.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/drive.h"

namespace quarnex::sim::testing {

inline SectorId make_id(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector,
                        bool bad = false) {
    SectorId id;
    id.bytes[0] = static_cast<std::uint8_t>(((cylinder >> 8) & 0x03) | (((cylinder >> 10) & 1) << 3) |
                                            ((head & 0x0F) << 4) | (bad ? kIdBadBit : 0));
    id.bytes[1] = static_cast<std::uint8_t>(cylinder & 0xFF);
    id.bytes[2] = sector;
    id.bytes[3] = 2;
    id.bytes[4] = 0;
    return id;
}

// Sectors 1..count in track order.
inline std::vector<SectorId> plain_track(std::uint16_t cylinder, std::uint8_t head, int count) {
    std::vector<SectorId> ids;
    for (int s = 1; s <= count; ++s) ids.push_back(make_id(cylinder, head, static_cast<std::uint8_t>(s)));
    return ids;
}

}  // namespace quarnex::sim::testing
