/*
 * Answers format, verify, write and read requests against tracks kept in memory, and lets defect
 * spots damage the slots they overlap. Verify, write and read first go through locate, which turns
 * a sector number into a slot. Slots lie end to end from offset 0, so the slot and the track's ID
 * count decide which spots hit it. Verify reports damage as a status, drawing from a seeded
 * generator when only intermittent spots are involved, while read_sector hands back the data with
 * bytes inverted. A format or write that persist refuses leaves the track with its old contents.
 */
#include "sim/surface.h"

#include <algorithm>
#include <utility>

namespace quarnex::sim {

std::size_t max_ids_per_track(std::uint32_t bytes_per_track) {
    // The slot length is asked for anew at each count because it is a function of the number of
    // IDs; one fixed length could not simply be divided into the track.
    std::size_t n = 0;
    while ((n + 1) * slot_length(n + 1) <= bytes_per_track) ++n;
    return n;
}

std::optional<std::string> geometry_problem(const Geometry& g) {
    if (g.cylinders < 1 || g.cylinders > kMaxCylinders)
        return "cylinders " + std::to_string(g.cylinders) + " outside 1.." +
               std::to_string(kMaxCylinders);
    if (g.heads < 1 || g.heads > kMaxHeads)
        return "heads " + std::to_string(g.heads) + " outside 1.." + std::to_string(kMaxHeads);
    if (g.bytes_per_track < kMinBytesPerTrack || g.bytes_per_track > kMaxBytesPerTrack)
        return "bytes per track " + std::to_string(g.bytes_per_track) + " outside " +
               std::to_string(kMinBytesPerTrack) + ".." + std::to_string(kMaxBytesPerTrack);
    return std::nullopt;
}

// The bounds are checked in order and only the first problem is reported. The message names the
// spot as cylinder/head/offset/length, for example 5/1/300/10.
std::optional<std::string> defect_problem(const Geometry& g, const DefectSpot& d) {
    const std::string where = std::to_string(d.cylinder) + "/" + std::to_string(d.head) + "/" +
                              std::to_string(d.offset) + "/" + std::to_string(d.length);
    if (d.cylinder >= g.cylinders) return "defect " + where + ": cylinder beyond the drive";
    if (d.head >= g.heads) return "defect " + where + ": head beyond the drive";
    if (d.length == 0) return "defect " + where + ": length 0";
    // Widened to 64 bits so that a huge offset plus length cannot wrap round and pass. On a track
    // of 10000 bytes, offset 9990 with length 10 is accepted, with length 11 refused.
    if (static_cast<std::uint64_t>(d.offset) + d.length > g.bytes_per_track)
        return "defect " + where + ": runs past the end of the track (" +
               std::to_string(g.bytes_per_track) + " bytes)";
    return std::nullopt;
}

namespace {

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};

// The bytes of the track that the spot and the slot share, counted from the start of the track, or
// nothing when they do not meet. With slots of 600 bytes, slot 2 covers 1200..1799; a spot at 1190
// of length 20 covers 1190..1209, so the overlap is 1200..1209.
std::optional<ByteRange> overlap(const DefectSpot& spot, std::size_t id_count, std::size_t slot) {
    // The inclusive end below is offset + length - 1, which for an empty spot at offset 0 would
    // wrap to the largest 64-bit value and hit every slot.
    if (spot.length == 0) return std::nullopt;
    const std::uint64_t length = slot_length(id_count);
    const ByteRange s{slot * length, slot * length + length - 1};
    const ByteRange d{spot.offset, static_cast<std::uint64_t>(spot.offset) + spot.length - 1};
    if (d.first > s.last || d.last < s.first) return std::nullopt;
    return ByteRange{std::max(s.first, d.first), std::min(s.last, d.last)};
}

// The data as a read of a damaged slot returns it: every data byte under a
// spot inverted. A spot that hits only the ID field or the ECC bytes still
// spoils the read, shown as the nearest data byte inverted. The bytes hit are
// gathered first and each is inverted once, so that spots sharing bytes (or a
// spot listed twice) cannot cancel each other out.
void spoil(std::span<const DefectSpot> spots, std::size_t id_count, std::size_t slot,
           std::array<std::uint8_t, kSectorBytes>& data) {
    const std::uint64_t slot_start = slot * slot_length(id_count);
    std::array<bool, kSectorBytes> hit_bytes{};
    for (const DefectSpot& spot : spots) {
        const auto hit = overlap(spot, id_count, slot);
        if (!hit) continue;
        // From here on positions count from the start of the slot, as kDataFieldOffset does.
        const std::uint64_t a = hit->first - slot_start;
        const std::uint64_t b = hit->last - slot_start;
        const std::uint64_t data_first = kDataFieldOffset;
        const std::uint64_t data_last = kDataFieldOffset + kSectorBytes - 1;
        if (b < data_first) {
            hit_bytes[0] = true;
        } else if (a > data_last) {
            hit_bytes[kSectorBytes - 1] = true;
        } else {
            // Only the part of the overlap inside the data field counts: slot bytes 30..45 are
            // clipped to 40..45 and mark data bytes 0..5.
            for (std::uint64_t i = std::max(a, data_first); i <= std::min(b, data_last); ++i)
                hit_bytes[i - kDataFieldOffset] = true;
        }
    }
    for (std::size_t i = 0; i < kSectorBytes; ++i)
        if (hit_bytes[i]) data[i] ^= 0xFF;
}

}  // namespace

// A single permanent spot outweighs any number of intermittent ones: intermittent_only is set only
// when the slot is hit and no permanent spot hits it.
SlotDamage slot_damage(std::span<const DefectSpot> spots, std::size_t id_count, std::size_t slot) {
    SlotDamage result;
    bool permanent = false;
    for (const DefectSpot& spot : spots) {
        if (!overlap(spot, id_count, slot)) continue;
        result.damaged = true;
        if (!spot.intermittent) permanent = true;
    }
    result.intermittent_only = result.damaged && !permanent;
    return result;
}

// Spots are sorted by track once, so that later accesses look only at their own track's spots. The
// size of spots_by_track_ is taken from tracks_, which must therefore stay declared before it.
Surface::Surface(Geometry geometry, std::vector<DefectSpot> defects, std::uint64_t seed)
    : geometry_(geometry),
      defects_(std::move(defects)),
      seed_(seed),
      rng_(seed),
      tracks_(static_cast<std::size_t>(geometry.cylinders) * geometry.heads),
      spots_by_track_(tracks_.size()) {
    for (const DefectSpot& spot : defects_) {
        // A spot off the drive stays in defects_ but damages nothing. Without this test its index
        // could land on another track: with 4 heads, cylinder 1 head 5 gives index 9, which is
        // cylinder 2 head 1.
        if (spot.cylinder < geometry_.cylinders && spot.head < geometry_.heads)
            spots_by_track_[track_index(spot.cylinder, spot.head)].push_back(spot);
    }
}

std::size_t Surface::formatted_track_count() const {
    return static_cast<std::size_t>(
        std::count_if(tracks_.begin(), tracks_.end(), [](const TrackContents& t) { return t.formatted; }));
}

// Worked out from the track's present ID count at each call, because formatting with a different
// number of IDs moves the slot boundaries over the same spots.
SlotDamage Surface::damage_of(std::size_t index, std::size_t slot) const {
    return slot_damage(spots_by_track_[index], tracks_[index].ids.size(), slot);
}

Surface::SectorLocation Surface::locate(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) const {
    // Both bounds must be checked before track(), which indexes without a check of its own.
    if (cylinder >= geometry_.cylinders) return {SectorStatus::SeekError};
    if (head >= geometry_.heads) return {SectorStatus::NoSuchHead};
    const TrackContents& t = track(cylinder, head);
    if (!t.formatted) return {SectorStatus::IdNotFound};
    bool other_cylinder = false;
    for (std::size_t k = 0; k < t.ids.size(); ++k) {
        const SectorId& id = t.ids[k];
        if (id.sector() != sector) continue;
        // The first matching ID in track order wins, so a later duplicate is never reached. A bad
        // ID still yields its slot.
        if (id.cylinder() == cylinder && id.head() == head)
            return {id.bad() ? SectorStatus::DefectiveSector : SectorStatus::Ok, k};
        if (id.cylinder() != cylinder) other_cylinder = true;
    }
    // If the sector number turned up only under other IDs, one with a different cylinder gives
    // WrongCylinder; a mismatch in the head alone counts as IdNotFound.
    return {other_cylinder ? SectorStatus::WrongCylinder : SectorStatus::IdNotFound};
}

FormatStatus Surface::format_track(std::uint16_t cylinder, std::uint8_t head,
                                   std::span<const SectorId> ids) {
    if (cylinder >= geometry_.cylinders) return FormatStatus::SeekError;
    if (head >= geometry_.heads) return FormatStatus::NoSuchHead;
    if (ids.size() * static_cast<std::uint64_t>(slot_length(ids.size())) > geometry_.bytes_per_track)
        return FormatStatus::DoesNotFit;
    // A format replaces the IDs and zeroes all the data of the track.
    TrackContents next{true, std::vector<SectorId>(ids.begin(), ids.end()),
                       std::vector<std::uint8_t>(ids.size() * kSectorBytes, 0)};
    const std::size_t index = track_index(cylinder, head);
    // Persisted before the move, so a failure leaves the old track untouched.
    if (!persist(index, next)) return FormatStatus::WriteFault;
    tracks_[index] = std::move(next);
    return FormatStatus::Ok;
}

SectorStatus Surface::verify_sector(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) {
    const SectorLocation found = locate(cylinder, head, sector);
    if (found.status != SectorStatus::Ok) return found.status;
    const SlotDamage damage = damage_of(track_index(cylinder, head), found.slot);
    if (!damage.damaged) return SectorStatus::Ok;
    if (!damage.intermittent_only) return SectorStatus::DataEcc;
    // A number is drawn only for slots with intermittent damage alone, so other accesses do not
    // shift the sequence. Of the draws 0..3, 0 and 1 give DataEcc, 2 gives RetryCorrected and 3
    // gives Ok.
    const std::uint64_t draw = rng_.next() % kIntermittentDraws;
    if (draw < kIntermittentEccDraws) return SectorStatus::DataEcc;
    if (draw < kIntermittentEccDraws + kIntermittentRetryDraws) return SectorStatus::RetryCorrected;
    return SectorStatus::Ok;
}

SectorStatus Surface::write_sector(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector,
                                   std::span<const std::uint8_t, kSectorBytes> data) {
    const SectorLocation found = locate(cylinder, head, sector);
    if (found.status != SectorStatus::Ok) return found.status;
    const std::size_t index = track_index(cylinder, head);
    TrackContents& t = tracks_[index];
    const auto place = t.data.begin() + static_cast<std::ptrdiff_t>(found.slot * kSectorBytes);
    // persist takes a whole track, so the sector is changed in place first and these saved bytes
    // put it back if persist refuses.
    std::array<std::uint8_t, kSectorBytes> old;
    std::copy_n(place, kSectorBytes, old.begin());
    std::copy(data.begin(), data.end(), place);
    if (!persist(index, t)) {
        std::copy(old.begin(), old.end(), place);
        return SectorStatus::WriteFault;
    }
    return SectorStatus::Ok;
}

bool Surface::track_formatted(std::uint16_t cylinder, std::uint8_t head) const {
    if (cylinder >= geometry_.cylinders || head >= geometry_.heads) return false;
    return track(cylinder, head).formatted;
}

std::vector<TrackSlot> Surface::track_slots(std::uint16_t cylinder, std::uint8_t head) const {
    std::vector<TrackSlot> slots;
    if (cylinder >= geometry_.cylinders || head >= geometry_.heads) return slots;
    const std::size_t index = track_index(cylinder, head);
    const TrackContents& t = tracks_[index];
    for (std::size_t k = 0; k < t.ids.size(); ++k) {
        const SlotDamage damage = damage_of(index, k);
        // The data is passed as stored, without the inversion read_sector applies; damage shows
        // only in the two flags.
        slots.push_back(TrackSlot{t.ids[k], damage.damaged, damage.intermittent_only,
                                  std::span<const std::uint8_t>(t.data).subspan(k * kSectorBytes,
                                                                                 kSectorBytes)});
    }
    return slots;
}

// Returns nothing when locate does not answer Ok, a sector marked bad included. A damaged slot
// still returns data, spoiled the same way each time: intermittent spots count as permanent ones
// here and no random number is drawn.
std::optional<std::array<std::uint8_t, kSectorBytes>> Surface::read_sector(
    std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) const {
    const SectorLocation found = locate(cylinder, head, sector);
    if (found.status != SectorStatus::Ok) return std::nullopt;
    const std::size_t index = track_index(cylinder, head);
    const TrackContents& t = tracks_[index];
    std::array<std::uint8_t, kSectorBytes> data;
    std::copy_n(t.data.begin() + static_cast<std::ptrdiff_t>(found.slot * kSectorBytes), kSectorBytes,
                data.begin());
    if (damage_of(index, found.slot).damaged) spoil(spots_by_track_[index], t.ids.size(), found.slot, data);
    return data;
}

// A plain Surface keeps the default persist, which always agrees, so this drive never answers
// WriteFault.
std::unique_ptr<Drive> make_memory_drive(Geometry geometry, std::vector<DefectSpot> defects,
                                         std::uint64_t seed) {
    return std::make_unique<Surface>(geometry, std::move(defects), seed);
}

}  // namespace quarnex::sim
