// The two lists of defective spots: the new defects waiting to be marked bad
// and the sectors the adapter reported as marked already. Appends drop near
// duplicates; the new-defect append also watches the running error count.
#pragma once

#include "state/program_state.h"

namespace quarnex {

// The current cylinder, head and sector, unless they are among the newest 64
// entries; then the error-count thresholds (100 and 255).
void add_new_defect();
// The same without thresholds, into the list of sectors marked bad already.
void add_marked_defect();

// Clears the screen and lists the new defects; waits for nothing.
void list_new_defects();
// Clears the screen and, when there are any, lists the sectors marked bad
// already and waits for a key.
void list_marked_defects();

// Empties a list: its count and its record of dropped spots go to 0. The
// entries themselves stay as they are.
void empty_defect_list(DefectList& list);

}  // namespace quarnex
