// Menu items V and S: verify and the destructive surface test.
#pragma once

namespace quarnex {

void verify_disk();
void surface_test();

}  // namespace quarnex
