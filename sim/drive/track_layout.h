// What a formatted track's IDs say about how it was laid out: the
// interleave between consecutive sector numbers and where the first sector
// stands, so that the skew from one track to the next can be read off; and
// what a read of the whole disk would cost the drive with that layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/drive/drive.h"

namespace quarnex::sim {

struct TrackLayout {
    std::size_t ids = 0;
    // The slot distance from sector s to sector s + 1 that most of the track
    // shows (where several are equally common, the smallest); 0 with fewer
    // than two numbered sectors.
    std::size_t interleave = 0;
    // The slot of the lowest-numbered sector (sector 0, a spare, is not
    // numbered); nothing when the track has no numbered sector.
    std::optional<std::size_t> first_slot;
    bool operator==(const TrackLayout&) const = default;
};

// The layout of a track from its IDs in track order.
TrackLayout layout_of(std::span<const SectorId> ids);

// How many slots later the second track's first sector stands than the
// first track's, counted round the second track; nothing unless both have a
// first sector and the same number of IDs.
std::optional<std::size_t> skew_between(const TrackLayout& from, const TrackLayout& to);

struct ReadTime {
    std::uint64_t drive_ns = 0;
    std::uint64_t lost_ns = 0;  // waits for a command's next sector
};

// A read of every formatted track in turn, cylinder by cylinder and head by
// head, in one command a track of its numbered sectors in number order, each
// command as soon as the one before has ended; from the index of cylinder 0.
ReadTime full_read_time(const Drive& drive);

}  // namespace quarnex::sim
