// Format, verify and write commands on the current position, and the
// one-sector test used when marking defects.
#pragma once

#include <cstdint>

#include "state/program_state.h"

namespace quarnex {

CompletionCode format_track();
CompletionCode verify_sectors();
CompletionCode write_sectors();
int sector_is_bad();  // 1 bad, 0 good

}  // namespace quarnex
