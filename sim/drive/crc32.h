// CRC-32 (IEEE 802.3, reflected, polynomial 0xEDB88320), as used by zlib and
// PNG, so that image checksums can be checked with common tools.
#pragma once

#include <cstdint>
#include <span>

namespace quarnex::sim {

// Long runs are folded with carry-less multiplication where the processor has
// it (every track record is checksummed on each write).
std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous = 0);
// The same by tables alone, the reference the fast path is tested against.
std::uint32_t crc32_by_tables(std::span<const std::uint8_t> bytes, std::uint32_t previous = 0);

}  // namespace quarnex::sim
