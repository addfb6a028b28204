// Marking defects bad: each listed sector's track is tested sector by sector
// and formatted again with the bad bit in the IDs of the bad sectors.
#pragma once

#include <cstdint>

#include "state/program_state.h"

namespace quarnex {

// Lists the new defects and asks whether to mark them; marks them on Y. Either
// answer empties the list and sets the error count to 0.
void confirm_and_mark();
// Marks every entry of the new-defect list, one track pass each, and leaves
// the current position and sector count as it found them.
void mark_defects();
// Re-formats the track at the current cylinder and head with `sector` and
// every sector that tests bad now flagged; returns the format's code.
CompletionCode mark_bad_sector(std::uint8_t sector);
// Formats the current track from IDs of 0xFF bytes: the fall-back after a
// failed re-format.
CompletionCode format_blank_track();

}  // namespace quarnex
