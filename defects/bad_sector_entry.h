// Menu item B: defects already marked, marking collected defects, manual entry.
#pragma once

namespace quarnex {

// Prepares the disk, shows the sectors found marked bad already, offers the
// defects of the last verify or surface test for marking, then opens the
// manual entry screen; the title screen and parameters are drawn again after.
void bad_sector_entry();

}  // namespace quarnex
