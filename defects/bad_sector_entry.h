// Menu item B: defects already marked, marking collected defects, manual entry.
#pragma once

namespace quarnex {

void bad_sector_entry();

}  // namespace quarnex
