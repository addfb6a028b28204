#include "defects/offset_lookup.h"

#include "state/program_state.h"
#include "surface/sector_id_table.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kMostSectorsInShortSlots = 17;
constexpr std::uint16_t kShortSlotBytes = 569;
constexpr std::uint16_t kLongSlotBytes = 572;
constexpr std::size_t kSectorNumberByte = 2;

}  // namespace

std::uint16_t sector_slot_length(std::uint8_t sectors_per_track) {
    return sectors_per_track <= kMostSectorsInShortSlots ? kShortSlotBytes : kLongSlotBytes;
}

// The table has one entry per sector of the track; a slot past them would be
// read from whatever the FormatBuffer holds behind the table.
std::optional<std::uint8_t> sector_at_offset(std::uint16_t cylinder, std::uint8_t head, std::uint16_t offset) {
    const std::uint8_t sectors = state.drive_parameters.sectors_per_track;
    const unsigned slot = offset / sector_slot_length(sectors);
    if (slot >= sectors) return std::nullopt;
    build_id_table(cylinder, head);
    // A track whose numbering this run moved past a bad sector carries the
    // moved numbering; the plain table would name the sector one slot on.
    apply_remembered_shift();
    return state.format_buffer[slot * kIdEntryBytes + kSectorNumberByte];
}

}  // namespace quarnex
