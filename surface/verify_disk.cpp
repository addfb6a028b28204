#include "surface/verify_disk.h"

namespace quarnex {

// Not built yet: verify and the surface test arrive with a later change.
// Until then the menu items return at once, and the menu is drawn again.
void verify_disk() {}

void surface_test() {}

}  // namespace quarnex
