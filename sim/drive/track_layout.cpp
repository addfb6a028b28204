/*
 * Reads a track's layout off its IDs, and times a read of the whole disk over such layouts. Both
 * work from a table of the slot of each sector number and go through the numbers from 1 up, which
 * leaves sector 0 out. The timed read keeps one running clock, where each seek or sector starts
 * from the moment the last one ended.
 */
#include "sim/drive/track_layout.h"

#include <algorithm>
#include <array>
#include <vector>

#include "sim/drive/rotation.h"
#include "sim/drive/seek_profile.h"

namespace quarnex::sim {
namespace {

// Slot of each numbered sector (the first ID with the number), kNoSlot when absent.
std::array<std::uint8_t, 256> slots_by_number(std::span<const SectorId> ids) {
    std::array<std::uint8_t, 256> slot;
    slot.fill(TrackPlaces::kNoSlot);
    // Runs from the last slot to the first, so that the earliest one stays when a number occurs
    // twice.
    for (std::size_t k = ids.size(); k-- > 0;) slot[ids[k].sector()] = static_cast<std::uint8_t>(k);
    return slot;
}

}  // namespace

TrackLayout layout_of(std::span<const SectorId> ids) {
    TrackLayout layout;
    layout.ids = ids.size();
    if (ids.empty()) return layout;
    const auto slot = slots_by_number(ids);
    std::array<std::size_t, 256> distances{};
    int previous = -1;
    for (int number = 1; number < 256; ++number) {
        if (slot[number] == TrackPlaces::kNoSlot) continue;
        if (!layout.first_slot) layout.first_slot = slot[number];
        if (previous == number - 1) {
            // Adding the ID count first keeps the unsigned difference from wrapping: with 17 IDs,
            // slot 15 to slot 1 is (1 + 17 - 15) % 17 = 3.
            const std::size_t d = (slot[number] + ids.size() - slot[previous]) % ids.size();
            ++distances[d];
        }
        previous = number;
    }
    std::size_t best = 0;
    for (std::size_t d = 0; d < ids.size(); ++d) {
        if (distances[d] > best) {
            best = distances[d];
            layout.interleave = d;
        }
    }
    return layout;
}

std::optional<std::size_t> skew_between(const TrackLayout& from, const TrackLayout& to) {
    if (!from.first_slot || !to.first_slot || from.ids != to.ids || to.ids == 0) return std::nullopt;
    return (*to.first_slot + to.ids - *from.first_slot) % to.ids;
}

ReadTime full_read_time(const Drive& drive) {
    const Geometry& g = drive.geometry();
    const SeekProfile profile = drive.seek_profile();
    SlotTimes times;
    ReadTime total;
    std::uint64_t t = 0;
    std::uint16_t at_cylinder = 0;
    for (std::uint16_t c = 0; c < g.cylinders; ++c) {
        for (std::uint8_t h = 0; h < g.heads; ++h) {
            if (!drive.track_formatted(c, h)) continue;
            std::vector<SectorId> ids;
            for (const TrackSlot& s : drive.track_slots(c, h)) ids.push_back(s.id);
            if (ids.empty()) continue;
            const std::uint64_t start = t;
            // at_cylinder changes only when a track is read, so cylinders with nothing to read are
            // crossed in one longer seek. A change of head alone costs nothing.
            t += seek_time_ns(profile, c > at_cylinder ? c - at_cylinder : at_cylinder - c, g.cylinders);
            at_cylinder = c;
            times.use(g.bytes_per_track, ids.size());
            const auto slot = slots_by_number(ids);
            bool first = true;
            for (int number = 1; number < 256; ++number) {
                if (slot[number] == TrackPlaces::kNoSlot) continue;
                const Rotation::Pass pass = times.pass(t, slot[number]);
                // The wait for a track's first sector is not counted as lost, but drive_ns still
                // includes it.
                if (!first) total.lost_ns += pass.start - t;
                first = false;
                t = pass.end;
            }
            total.drive_ns += t - start;
        }
    }
    return total;
}

}  // namespace quarnex::sim
