// The 5-byte sector IDs of one track, in track order, at the start of the
// FormatBuffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnex {

inline constexpr std::uint8_t kIdBadBit = 0x04;
inline constexpr std::size_t kIdEntryBytes = 5;

// Sectors of a track that carry numbers 1..n: sectors_per_track, less the
// spare when there is one.
std::uint8_t numbered_sector_count();

// Writes the plain numbering of the track (interleave, skews, spare) into the
// first sectors_per_track * 5 bytes of the FormatBuffer.
void build_id_table(std::uint16_t cylinder, std::uint8_t head);

// Sets the bad bit on the sectors asked for in sector_bad_flags and, on a
// spare-sector track with one bad sector, moves the numbering past it onto
// the spare. Works on the table build_id_table just left in the FormatBuffer.
void flag_bad_sectors();

// Re-applies to the table in the FormatBuffer a shift this run made on the
// same track (the table's own IDs name it), so the numbering is the one the
// track carries. True when the numbering moved; flag_bad_sectors calls it.
bool apply_remembered_shift();

// The track was formatted again with its plain numbering: an earlier shift
// made this run no longer applies to it.
void forget_shifted_track(std::uint16_t cylinder, std::uint8_t head);

}  // namespace quarnex
