// The DOS heap as the simulated machine's memory: the program's two buffers
// come from it, so DMA reaches exactly them.
#pragma once

#include "sim/board/memory_map.h"

namespace quarnex::host {

sim::MemoryMap dos_heap_memory();

}  // namespace quarnex::host
