// Menu item F: low-level format of the whole disk.
#pragma once

#include "state/program_state.h"

namespace quarnex {

void format_disk();
CompletionCode format_all_cylinders();
CompletionCode format_cylinder();

}  // namespace quarnex
