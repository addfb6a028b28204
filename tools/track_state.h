// What a track looks like to a technician, as the surface maps (text and
// picture) show it: one state a track, worked out from its IDs and the
// defect spots that damage its slots.
#pragma once

#include <cstddef>
#include <cstdint>

#include "sim/drive/image_drive.h"

namespace quarnex::tools {

enum class TrackState : std::uint8_t {
    Unformatted,
    Sound,         // formatted, every slot sound
    NoSectors,     // formatted without IDs
    FlaggedBad,    // every damaged slot's ID carries the bad bit
    Intermittent,  // a slot damaged by an intermittent spot is not flagged
    Damaged,       // a slot damaged by a permanent spot is not flagged
};
inline constexpr std::size_t kTrackStateCount = 6;

TrackState track_state(const sim::ImageDrive& drive, std::uint16_t cylinder, std::uint8_t head);

// The character of the text map.
char state_mark(TrackState state);
// A short name for legends and counts ("flagged bad").
const char* state_name(TrackState state);
// One line saying what the state means.
const char* state_meaning(TrackState state);

}  // namespace quarnex::tools
