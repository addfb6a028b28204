// QUARNEX.COM's memcpy, memmove and memset move double words with the
// string instructions and the last bytes singly: held here, with the same
// instructions in the host's 64-bit code, to what a byte at a time gives,
// for every length's remainder, every alignment and every overlap, with
// guard bytes around the destination to catch a byte too many.
#include "dos_services/string_moves.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Every remainder of four at small lengths, then around the sizes the
// program copies (a 512-byte sector, two, a track's ID table).
std::vector<std::size_t> move_lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
    for (std::size_t n : {63u, 64u, 65u, 66u, 67u, 511u, 512u, 513u, 514u, 515u, 1023u, 1024u, 1025u}) lengths.push_back(n);
    return lengths;
}

constexpr std::size_t kGuard = 8;
constexpr std::uint8_t kGuardByte = 0xE7;

// A byte for each position that no neighbour within a double word shares,
// nor the guard: a byte copied from the wrong place shows.
std::uint8_t pattern_byte(std::size_t i) { return static_cast<std::uint8_t>((i * 37 + 11) % 229); }

std::string where(std::size_t length, std::size_t a, std::size_t b) {
    return "length " + std::to_string(length) + ", offsets " + std::to_string(a) + " and " + std::to_string(b);
}

bool direction_flag_set() {
    std::uintptr_t flags = 0;
    asm volatile("pushf\n\tpop %0" : "=r"(flags));
    return (flags & 0x400) != 0;
}

TEST(DosStringMoves, CopyUpwardGivesTheBytesOfAByteLoopAndNoMore) {
    for (const std::size_t length : move_lengths()) {
        for (std::size_t from = 0; from < 4; ++from) {
            for (std::size_t to = 0; to < 4; ++to) {
                std::vector<std::uint8_t> source(length + 2 * kGuard);
                for (std::size_t i = 0; i < source.size(); ++i) source[i] = pattern_byte(i);
                std::vector<std::uint8_t> copied(length + 2 * kGuard, kGuardByte);
                std::vector<std::uint8_t> expected = copied;
                for (std::size_t i = 0; i < length; ++i) expected[kGuard - to + i] = source[kGuard - from + i];
                quarnex::dos_services::copy_upward(copied.data() + kGuard - to, source.data() + kGuard - from, length);
                ASSERT_EQ(copied, expected) << where(length, from, to);
                ASSERT_FALSE(direction_flag_set()) << where(length, from, to);
            }
        }
    }
}

// memmove: as though through a buffer of its own, whichever side of the
// source the destination lies, near or far, and in place.
TEST(DosStringMoves, MoveGivesWhatACopyThroughABufferGives) {
    constexpr std::size_t kFar = 2000;
    for (const std::size_t length : move_lengths()) {
        for (const long distance : {-9L, -8L, -5L, -4L, -3L, -2L, -1L, 0L, 1L, 2L, 3L, 4L, 5L, 8L, 9L,
                                    static_cast<long>(kFar), -static_cast<long>(kFar)}) {
            for (std::size_t base = 0; base < 4; ++base) {
                std::vector<std::uint8_t> memory(length + 2 * kFar + 2 * kGuard + 8);
                for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = pattern_byte(i);
                const std::size_t from = kFar + kGuard + base;
                const std::size_t to = static_cast<std::size_t>(static_cast<long>(from) + distance);
                std::vector<std::uint8_t> expected = memory;
                const std::vector<std::uint8_t> held(memory.begin() + static_cast<long>(from),
                                                     memory.begin() + static_cast<long>(from + length));
                for (std::size_t i = 0; i < length; ++i) expected[to + i] = held[i];
                quarnex::dos_services::move_bytes(memory.data() + to, memory.data() + from, length);
                ASSERT_EQ(memory, expected) << where(length, from, to) << ", distance " << distance;
                ASSERT_FALSE(direction_flag_set()) << where(length, from, to) << ", distance " << distance;
            }
        }
    }
}

TEST(DosStringMoves, FillSetsEveryByteOfTheBlockAndNoOther) {
    for (const std::size_t length : move_lengths()) {
        for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x5A}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
            for (std::size_t to = 0; to < 4; ++to) {
                std::vector<std::uint8_t> filled(length + 2 * kGuard, kGuardByte);
                std::vector<std::uint8_t> expected = filled;
                for (std::size_t i = 0; i < length; ++i) expected[kGuard - to + i] = value;
                quarnex::dos_services::fill_bytes(filled.data() + kGuard - to, value, length);
                ASSERT_EQ(filled, expected) << where(length, to, to) << ", value " << int{value};
            }
        }
    }
}

}  // namespace
