/*
 * Places a track's slots in time by turning their edges from bytes into nanoseconds past the
 * index, on each call in slot_pass or once a layout in SlotTimes::use.
 */
#include "sim/drive/rotation.h"

#include "sim/drive/drive.h"
#include "sim/drive/platter.h"

namespace quarnex::sim {

static_assert(kMaxBytesPerTrack / 572 < kSlotTimes);

Rotation::Pass Rotation::slot_pass(std::uint64_t t, std::size_t id_count, std::size_t slot) const {
    const std::uint64_t length = slot_length(id_count);
    const std::uint64_t from = byte_ns(slot * length);
    // Both edges are rounded down from the index, so each slot ends exactly where the next begins
    // and rounding leaves no gap.
    const std::uint64_t to = byte_ns((slot + 1) * length);
    const std::uint64_t start = next_pass(t, from);
    return {start, start + (to - from)};
}

void SlotTimes::use(std::uint32_t bytes_per_track, std::size_t id_count) {
    if (bytes_per_track == bytes_per_track_ && id_count == id_count_) return;
    bytes_per_track_ = bytes_per_track;
    id_count_ = id_count;
    const Rotation r(bytes_per_track);
    const std::uint64_t length = slot_length(id_count);
    for (std::size_t k = 0; k < kSlotTimes; ++k) start_ns_[k] = r.byte_ns(k * length);
    for (std::size_t k = 0; k + 1 < kSlotTimes; ++k) end_angle_[k] = start_ns_[k + 1] % kRevolutionNs;
    data_lead_ns_ = r.byte_ns(kDataFieldOffset);
}

}  // namespace quarnex::sim
