/*
 * Finds when a slot passes the head; both edges are rounded from the index, so one slot's end
 * offset is the next's start.
 */
#include "sim/rotation.h"

#include "sim/drive.h"

namespace quarnex::sim {

Rotation::Pass Rotation::slot_pass(std::uint64_t t, std::size_t id_count, std::size_t slot) const {
    const std::uint64_t length = slot_length(id_count);
    const std::uint64_t from = byte_ns(slot * length);
    const std::uint64_t to = byte_ns((slot + 1) * length);
    const std::uint64_t start = next_pass(t, from);
    return {start, start + (to - from)};
}

}  // namespace quarnex::sim
