// The line that ends verify and the surface test: how many new defects the
// pass collected, then a key to go back to the menu.
#pragma once

namespace quarnex {

void show_error_summary();

}  // namespace quarnex
