#include "defects/bad_sector_entry.h"

namespace quarnex {

// Not built yet: the bad sector entry screen arrives with a later change.
// Until then the menu item returns at once, and the menu is drawn again.
void bad_sector_entry() {}

}  // namespace quarnex
