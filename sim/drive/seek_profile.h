// How long a drive's heads take to move between cylinders: the three times
// a drive's data sheet gives (one cylinder, an average seek, the full
// stroke) and the settling time the head needs at the end of each, which is
// also what a recalibrate costs when the heads are on cylinder 0 already. A
// drive image keeps its profile in its header.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result/result.h"

namespace quarnex::sim {

// Microseconds. The three seek times include the settling time at their end.
struct SeekProfile {
    std::uint32_t track_to_track_us = 20'000;
    std::uint32_t average_us = 65'000;
    std::uint32_t full_stroke_us = 150'000;
    std::uint32_t settle_us = 3'000;
    bool operator==(const SeekProfile&) const = default;
};

// A typical 3,600 rpm ST-506 drive: 20 / 65 / 150 ms, settling in 3 ms.
inline constexpr SeekProfile kDefaultSeekProfile{};
// The slow-drive fault: seeks of 2 to 3 s, beyond the second or so that a
// wait of the program's polls lasts at the default I/O cost.
inline constexpr SeekProfile kSlowSeekProfile{2'000'000, 2'500'000, 3'000'000, 3'000};

// Done when the profile can be, else why not: the times must grow from one
// cylinder to the full stroke, the settling fit in a one-cylinder seek, and
// every time stay below 100 s.
Result<void> check_seek_profile(const SeekProfile& profile);

// The time of a seek over `distance` cylinders on a drive of `cylinders`
// cylinders, in nanoseconds: 0 for no move, else the settling plus a head
// motion that grows linearly from one cylinder to the average distance (a
// third of the cylinders) and from there to the full stroke.
std::uint64_t seek_time_ns(const SeekProfile& profile, std::uint32_t distance, std::uint32_t cylinders);

// The distance the average seek time is given for.
std::uint32_t average_seek_distance(std::uint32_t cylinders);

// "T1/TAVG/TMAX" or "T1/TAVG/TMAX/SETTLE" in milliseconds (decimals allowed,
// to the microsecond); the settling defaults to that of the default profile,
// or to T1 when T1 is shorter.
Result<SeekProfile> parse_seek_profile(std::string_view text);
// "20/65/150 ms, settle 3 ms"
std::string describe(const SeekProfile& profile);

}  // namespace quarnex::sim
