// The platter turning under the heads: where a drive's head is on its track
// at a given moment of the machine's clock. The index passes at time 0 and
// then once every revolution; the track's raw bytes pass evenly in between,
// so slot k of a track with n IDs (sim/drive.h) passes from byte k * L(n) to
// byte (k + 1) * L(n) after each index.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnex::sim {

// 3,600 rpm: 60 s / 3,600, to the nearest nanosecond.
inline constexpr std::uint64_t kRevolutionNs = 16'666'667;

class Rotation {
public:
    explicit Rotation(std::uint32_t bytes_per_track, std::uint64_t revolution_ns = kRevolutionNs)
        : bytes_per_track_(bytes_per_track), revolution_ns_(revolution_ns) {}

    std::uint64_t revolution_ns() const { return revolution_ns_; }
    // How long the first `bytes` bytes after the index take to pass.
    std::uint64_t byte_ns(std::uint64_t bytes) const { return bytes * revolution_ns_ / bytes_per_track_; }

    // The first moment at or after `t` when the head is `offset_ns` past the
    // index (0 <= offset_ns < one revolution).
    std::uint64_t next_pass(std::uint64_t t, std::uint64_t offset_ns) const {
        const std::uint64_t angle = t % revolution_ns_;
        return t + (offset_ns + revolution_ns_ - angle) % revolution_ns_;
    }
    std::uint64_t next_index(std::uint64_t t) const { return next_pass(t, 0); }

    struct Pass {
        std::uint64_t start = 0;  // the slot's ID reaches the head
        std::uint64_t end = 0;    // the slot has passed
    };
    // The first pass of a slot that begins at or after `t`.
    Pass slot_pass(std::uint64_t t, std::size_t id_count, std::size_t slot) const;

private:
    std::uint32_t bytes_per_track_;
    std::uint64_t revolution_ns_;
};

}  // namespace quarnex::sim
