/*
 * Computes the reflected CRC-32 (polynomial 0xEDB88320) eight bytes at a time, with tables built
 * at compile time, and takes the remaining zero to seven bytes singly.
 */
#include "sim/crc32.h"

#include <array>

namespace quarnex::sim {
namespace {

// Eight tables for slicing-by-8: every track write checksums a whole record,
// so this runs once per simulated sector write.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables make_tables() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    // Table k gives the effect of a byte that has k more bytes after it: each step pushes one zero
    // byte through table 0, which must be complete by now.
    for (std::uint32_t i = 0; i < 256; ++i)
        for (std::size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr Tables kTables = make_tables();

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t previous) {
    // Undoes the inversion of the last return, so a sum can go on over several pieces; 0 starts a
    // new one.
    std::uint32_t c = previous ^ 0xFFFFFFFFU;
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    while (n >= 8) {
        // Put together byte by byte, so the host's byte order does not matter.
        const std::uint32_t lo = c ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                      std::uint32_t(p[3]) << 24);
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n-- > 0) c = kTables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

}  // namespace quarnex::sim
