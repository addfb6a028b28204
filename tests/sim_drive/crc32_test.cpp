#include "sim/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnex::sim {
namespace {

std::uint32_t crc_of(const std::string& text) {
    return crc32(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(Crc32, KnownValues) {
    EXPECT_EQ(crc_of(""), 0x00000000U);
    EXPECT_EQ(crc_of("a"), 0xE8B7BE43U);
    EXPECT_EQ(crc_of("123456789"), 0xCBF43926U);
    EXPECT_EQ(crc_of("The quick brown fox jumps over the lazy dog"), 0x414FA339U);
}

TEST(Crc32, PiecesChainToTheWholeAtEveryLength) {
    // Covers the eight-byte steps and every tail length.
    std::vector<std::uint8_t> bytes(100);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
    const std::uint32_t whole = crc32(bytes);
    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        const std::span<const std::uint8_t> all(bytes);
        EXPECT_EQ(crc32(all.subspan(cut), crc32(all.first(cut))), whole) << cut;
    }
}

}  // namespace
}  // namespace quarnex::sim
