// Menu item S: the destructive surface test. Every cylinder is written with
// four data patterns and verified after each.
#pragma once

#include <cstdint>

#include "state/program_state.h"

namespace quarnex {

// The FormatBuffer holds the pattern for this many 512-byte sectors.
inline constexpr std::uint8_t kMaxTestedSectorsPerTrack = 32;

void surface_test();
// Writes every head of the current cylinder from the FormatBuffer: 0, the stop
// code that ended it, or (doing nothing) the numbered sector count once the
// new-defect list is full.
CompletionCode write_cylinder();

// The four phases of one cylinder, for 17 or fewer sectors a track (family
// A) or more (family B).
struct TestPhase {
    const std::uint8_t* pattern;
    std::uint8_t period;
    std::uint8_t writes;
};
inline constexpr std::size_t kTestPhases = 4;
const TestPhase* test_phases(std::uint8_t sectors_per_track);
// Fills sectors_per_track sectors of the FormatBuffer, every sector starting
// the pattern afresh.
void fill_test_pattern(const TestPhase& phase);

}  // namespace quarnex
