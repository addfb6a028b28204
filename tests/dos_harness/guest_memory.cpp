#include "tests/dos_harness/guest_memory.h"

#include <cstdlib>
#include <cstring>

namespace quarnex::test::dos {

// Page-aligned, as the emulator maps it in 4 KB pages.
GuestMemory::GuestMemory()
    : bytes_(static_cast<std::uint8_t*>(std::aligned_alloc(4096, kGuestMemoryBytes))) {
    std::memset(bytes_.get(), 0, kGuestMemoryBytes);
}

void GuestMemory::Free::operator()(std::uint8_t* p) const { std::free(p); }

}  // namespace quarnex::test::dos
