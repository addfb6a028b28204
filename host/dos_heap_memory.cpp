/*
 * Builds the simulated machine's memory map from the platform heap's two address-translation
 * functions.
 */
#include "host/dos_heap_memory.h"

#include "platform/dos_heap.h"

namespace quarnex::host {

sim::MemoryMap dos_heap_memory() {
    return sim::MemoryMap{platform::physical_address_of, platform::resolve_physical};
}

}  // namespace quarnex::host
