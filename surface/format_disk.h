// Menu item F: low-level format of the whole disk.
#pragma once

#include "state/program_state.h"

namespace quarnex {

void format_disk();
CompletionCode format_all_cylinders();
CompletionCode format_cylinder();
// At (14, 30): how many of the drive's tracks the last pass did not format,
// or that the drive has no track; nothing after a pass that formatted all.
void show_format_shortfall();

}  // namespace quarnex
