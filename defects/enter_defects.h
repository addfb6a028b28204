// The manual defect entry screen: spots typed row by row as cylinder, head
// and bytes from index, browsed in a scrolling window, marked bad with M or
// left with Esc or Q.
#pragma once

namespace quarnex {

// Row i of the screen is entry i of the new-defect list. The list's count
// stays 0 while the screen runs; it is set only for the marking.
void enter_defects();

}  // namespace quarnex
