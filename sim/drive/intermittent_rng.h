// The generator behind intermittent defects: splitmix64, written out here so
// that a seed gives the same sequence on every compiler and library.
#pragma once

#include <cstdint>

namespace quarnex::sim {

class IntermittentRng {
public:
    explicit IntermittentRng(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

private:
    std::uint64_t state_;
};

}  // namespace quarnex::sim
