#include "sim/drive/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnex {
using namespace sim;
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

// Long runs take the folding path: every length around its 64-byte and
// 16-byte steps, at every alignment, must give what the tables give.
TEST(Crc32, FoldingAgreesWithTheTablesAtEveryLengthAndAlignment) {
    std::vector<std::uint8_t> bytes(14000);  // room for the longest track record below
    std::uint32_t seed = 12345;
    for (std::uint8_t& b : bytes) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    const std::span<const std::uint8_t> all(bytes);
    for (std::size_t offset = 0; offset < 16; ++offset) {
        for (std::size_t length = 0; length <= 300; ++length) {
            const auto run = all.subspan(offset, length);
            ASSERT_EQ(crc32(run), crc32_by_tables(run)) << "offset " << offset << " length " << length;
            ASSERT_EQ(crc32(run, 0xDEADBEEF), crc32_by_tables(run, 0xDEADBEEF)) << offset << " " << length;
        }
    }
    // From 512 bytes the widest registers fold 256 bytes a step, then 64,
    // then 16: every length across several of their steps.
    for (std::size_t offset : {0u, 1u, 8u, 15u}) {
        for (std::size_t length = 500; length <= 1100; ++length) {
            const auto run = all.subspan(offset, length);
            ASSERT_EQ(crc32(run, 0x12345678), crc32_by_tables(run, 0x12345678)) << offset << " " << length;
        }
    }
    // Whole track records, the size the images checksum.
    for (std::size_t length : {9330u, 9331u, 13983u, 9384u}) {
        EXPECT_EQ(crc32(all.first(length)), crc32_by_tables(all.first(length))) << length;
    }
    const std::vector<std::uint8_t> zeros(4096, 0);
    EXPECT_EQ(crc32(zeros), crc32_by_tables(zeros));
}

}  // namespace
}  // namespace quarnex
