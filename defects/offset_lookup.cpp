#include "defects/offset_lookup.h"

#include "state/program_state.h"
#include "surface/sector_id_table.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kMostSectorsInShortSlots = 17;
constexpr std::uint16_t kShortSlotBytes = 569;
constexpr std::uint16_t kLongSlotBytes = 572;
constexpr std::size_t kSectorNumberByte = 2;

// The track's IDs as it carries them now: the plain numbering and, on a track
// whose numbering this run moved past a bad sector, the moved one (the plain
// table would name the sector one slot on).
void lay_out_track(std::uint16_t cylinder, std::uint8_t head) {
    build_id_table(cylinder, head);
    apply_remembered_shift();
}

}  // namespace

std::uint16_t sector_slot_length(std::uint8_t sectors_per_track) {
    return sectors_per_track <= kMostSectorsInShortSlots ? kShortSlotBytes : kLongSlotBytes;
}

std::optional<std::uint8_t> sector_at_offset(std::uint16_t cylinder, std::uint8_t head, std::uint16_t offset) {
    // A 16-bit offset over slots of at least 569 bytes is slot 115 at most.
    const std::uint16_t length = sector_slot_length(state.drive_parameters.sectors_per_track);
    const auto slot = static_cast<std::uint8_t>(offset / length);
    return sector_in_slot(cylinder, head, slot);
}

// The table has one entry per sector of the track; a slot past them would be
// read from whatever the FormatBuffer holds behind the table.
std::optional<std::uint8_t> sector_in_slot(std::uint16_t cylinder, std::uint8_t head, std::uint8_t slot) {
    if (slot >= state.drive_parameters.sectors_per_track) return std::nullopt;
    lay_out_track(cylinder, head);
    return state.format_buffer[slot * kIdEntryBytes + kSectorNumberByte];
}

std::optional<std::uint8_t> slot_of_sector(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) {
    const std::uint8_t sectors = state.drive_parameters.sectors_per_track;
    lay_out_track(cylinder, head);
    // Every number stands on one ID only (the spare's 0 included), so the
    // first match is the slot.
    for (std::uint8_t k = 0; k < sectors; ++k)
        if (state.format_buffer[k * kIdEntryBytes + kSectorNumberByte] == sector) return k;
    return std::nullopt;
}

}  // namespace quarnex
