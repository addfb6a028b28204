// How the simulated machine reaches the program's memory: the physical
// address of a buffer (for the port layer's DMA address) and the bytes at a
// physical address (for the DMA controller's transfers). Whoever builds the
// machine hands it the memory the program allocates from; a machine without
// one reaches no memory at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace quarnex::sim {

struct MemoryMap {
    // Empty when the pointer is not inside memory the program allocated.
    std::function<std::optional<std::uint32_t>(const void* buffer)> physical_address_of;
    // The bytes at [address, address + length) when they lie wholly inside
    // one allocated block; empty otherwise.
    std::function<std::optional<std::span<std::uint8_t>>(std::uint32_t address, std::size_t length)>
        resolve;

    std::optional<std::uint32_t> address_of(const void* buffer) const {
        return physical_address_of ? physical_address_of(buffer) : std::nullopt;
    }
    std::optional<std::span<std::uint8_t>> bytes_at(std::uint32_t address, std::size_t length) const {
        return resolve ? resolve(address, length) : std::nullopt;
    }
};

}  // namespace quarnex::sim
