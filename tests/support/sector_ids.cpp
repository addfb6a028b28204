/*
 * Builds sector IDs and sector data as test input. `sector_id` packs one ID, `plain_track` repeats
 * it for consecutive sectors, and `id_table` flattens such a track into the byte stream a format
 * transfer sends.
 */
#include "tests/support/sector_ids.h"

namespace quarnex::test {

sim::SectorId sector_id(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector, bool bad) {
    sim::SectorId id;
    // Cylinder 0x703 with head 2 gives 0x03 | 0x08 | 0x20 = 0x2B, or 0x2F when marked bad; byte 1
    // is then 0x03.
    id.bytes[0] = static_cast<std::uint8_t>(((cylinder >> 8) & 0x03) | (((cylinder >> 10) & 1) << 3) |
                                            ((head & 0x0F) << 4) | (bad ? 0x04 : 0));
    id.bytes[1] = static_cast<std::uint8_t>(cylinder & 0xFF);
    id.bytes[2] = sector;
    id.bytes[3] = 0x02;
    id.bytes[4] = 0x00;
    return id;
}

std::vector<sim::SectorId> plain_track(std::uint16_t cylinder, std::uint8_t head, int count) {
    std::vector<sim::SectorId> ids;
    // A count of zero or less gives an empty track.
    for (int s = 1; s <= count; ++s) ids.push_back(sector_id(cylinder, head, static_cast<std::uint8_t>(s)));
    return ids;
}

std::vector<std::uint8_t> id_table(std::uint16_t cylinder, std::uint8_t head, std::uint8_t count) {
    std::vector<std::uint8_t> table;
    for (const sim::SectorId& id : plain_track(cylinder, head, count)) {
        table.insert(table.end(), id.bytes.begin(), id.bytes.end());
    }
    return table;
}

std::array<std::uint8_t, sim::kSectorBytes> filled_sector(std::uint8_t value) {
    std::array<std::uint8_t, sim::kSectorBytes> data;
    data.fill(value);
    return data;
}

}  // namespace quarnex::test
