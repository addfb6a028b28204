// Menu item V: every numbered sector of every track verified three times,
// failing tracks retried sector by sector into the defect lists.
#pragma once

#include "state/program_state.h"

namespace quarnex {

void verify_disk();
// 0 after the last cylinder, else the non-zero result that stopped the pass.
CompletionCode verify_all_cylinders();
// Verifies every head of the current cylinder: 0, Aborted after a stop code,
// or (doing nothing) the numbered sector count once the new-defect list is full.
CompletionCode verify_cylinder();
// After a track verify failed with `code` (1..255): the failing sector and
// those after it verified one by one, the failures recorded. 0, or the stop
// code that ended it.
CompletionCode retry_sectors(CompletionCode code);

}  // namespace quarnex
