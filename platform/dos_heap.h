// The DOS heap the program takes its two buffers from. Blocks live at
// paragraph-aligned addresses of conventional memory, so each has a 24-bit
// physical address that the DMA controller can be programmed with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "pc/pc_services.h"

namespace quarnex::platform {

// Size of the heap available to the program (default: enough for both buffers
// and more). Set at start-up, before the first allocation.
void set_dos_heap_size(std::size_t bytes);
// Frees every block (tests).
void reset_dos_heap();
// dos_allocate (pc/pc_services.h) takes its blocks from this heap.

// Physical address of a byte inside an allocated block.
std::optional<std::uint32_t> physical_address_of(const void* pointer);
// The bytes at [address, address + length) when they lie wholly inside one
// allocated block; empty otherwise (nothing outside a block is ever reachable).
std::optional<std::span<std::uint8_t>> resolve_physical(std::uint32_t address, std::size_t length);

}  // namespace quarnex::platform
