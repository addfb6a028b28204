// The platter turning under the heads: where a drive's head is on its track
// at a given moment of the machine's clock. The index passes at time 0 and
// then once every revolution; the track's raw bytes pass evenly in between,
// so slot k of a track with n IDs (sim/drive/drive.h) passes from byte k * L(n) to
// byte (k + 1) * L(n) after each index.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quarnex::sim {

// 3,600 rpm: 60 s / 3,600, to the nearest nanosecond.
inline constexpr std::uint64_t kRevolutionNs = 16'666'667;

// The most slots a track of any size holds, and one more for the end of the last.
inline constexpr std::size_t kSlotTimes = 64;

class Rotation {
public:
    explicit Rotation(std::uint32_t bytes_per_track) : bytes_per_track_(bytes_per_track) {}

    static constexpr std::uint64_t revolution_ns() { return kRevolutionNs; }
    // How long the first `bytes` bytes after the index take to pass.
    std::uint64_t byte_ns(std::uint64_t bytes) const { return bytes * kRevolutionNs / bytes_per_track_; }

    // The first moment at or after `t` when the head is `offset_ns` past the
    // index (0 <= offset_ns < one revolution).
    static std::uint64_t next_pass(std::uint64_t t, std::uint64_t offset_ns) {
        const std::uint64_t angle = t % kRevolutionNs;
        return t + (offset_ns >= angle ? offset_ns - angle : offset_ns + kRevolutionNs - angle);
    }
    static std::uint64_t next_index(std::uint64_t t) { return next_pass(t, 0); }

    struct Pass {
        std::uint64_t start = 0;  // the slot's ID reaches the head
        std::uint64_t end = 0;    // the slot has passed
    };
    // The first pass of a slot that begins at or after `t`.
    Pass slot_pass(std::uint64_t t, std::size_t id_count, std::size_t slot) const;

    std::uint32_t bytes_per_track() const { return bytes_per_track_; }

private:
    std::uint32_t bytes_per_track_;
};

// The slots of one track layout with their times from the index worked out
// once, for the many sectors a command meets on tracks of one layout.
class SlotTimes {
public:
    // Works the times out again when the layout is not the one held.
    void use(std::uint32_t bytes_per_track, std::size_t id_count);
    // The same pass as Rotation::slot_pass.
    Rotation::Pass pass(std::uint64_t t, std::size_t slot) const {
        const std::uint64_t start = Rotation::next_pass(t, start_ns_[slot]);
        return {start, start + (start_ns_[slot + 1] - start_ns_[slot])};
    }
    // The same again from a moment `t` whose angle past the index is known,
    // as at the end of the pass before: no division.
    Rotation::Pass pass_at(std::uint64_t t, std::uint64_t angle, std::size_t slot) const {
        const std::uint64_t target = start_ns_[slot];
        const std::uint64_t start = t + (target >= angle ? target - angle : target + kRevolutionNs - angle);
        return {start, start + (start_ns_[slot + 1] - target)};
    }
    // The angle past the index at the end of a slot's pass.
    std::uint64_t end_angle(std::size_t slot) const { return end_angle_[slot]; }
    // Where each slot begins after the index, and the angles at their ends.
    const std::uint64_t* starts() const { return start_ns_.data(); }
    const std::uint64_t* end_angles() const { return end_angle_.data(); }
    // From a slot's start to the start of its data field.
    std::uint64_t data_lead_ns() const { return data_lead_ns_; }
    // The layout the times are of.
    std::uint32_t bytes_per_track() const { return bytes_per_track_; }
    std::size_t id_count() const { return id_count_; }

private:
    std::uint32_t bytes_per_track_ = 0;
    std::size_t id_count_ = 0;
    std::array<std::uint64_t, kSlotTimes> start_ns_{};
    std::array<std::uint64_t, kSlotTimes> end_angle_{};
    std::uint64_t data_lead_ns_ = 0;
};

}  // namespace quarnex::sim
