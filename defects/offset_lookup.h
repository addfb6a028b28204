// Which sector lies under a byte offset of a track, as a defect label gives a
// spot: in bytes from the index.
#pragma once

#include <cstdint>
#include <optional>

namespace quarnex {

// Bytes of track that one sector ID owns: 569 on a track of up to 17 sectors,
// 572 on one of 18 or more.
std::uint16_t sector_slot_length(std::uint8_t sectors_per_track);

// The sector number in the slot under `offset` on the track, as the current
// drive parameters lay the track out (and as this run re-formatted it, when
// a bad sector moved its numbering onto the spare). Nothing when the offset
// lies past the last slot: no ID there names a sector. Rewrites the
// FormatBuffer.
std::optional<std::uint8_t> sector_at_offset(std::uint16_t cylinder, std::uint8_t head,
                                             std::uint16_t offset);

// The same for a slot (an ID's place in track order, from 0).
std::optional<std::uint8_t> sector_in_slot(std::uint16_t cylinder, std::uint8_t head, std::uint8_t slot);

// The slot whose ID carries `sector` on the track as it is laid out now;
// nothing when no ID of the track carries that number. Rewrites the
// FormatBuffer.
std::optional<std::uint8_t> slot_of_sector(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector);

}  // namespace quarnex
