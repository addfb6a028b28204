// The drive's recorded surface held in memory: the model of sim/drive.h.
// A drive backed by a file (sim/image_drive.h) is this model plus a hook that
// stores every changed track before the change takes effect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/drive.h"
#include "sim/intermittent_rng.h"

namespace quarnex::sim {

// Limits of what a drive may be. An ID holds an 11-bit cylinder and a 4-bit
// head; 32 KiB per track is well beyond any ST-506 recording.
inline constexpr std::uint32_t kMaxCylinders = 2048;
inline constexpr std::uint32_t kMaxHeads = 16;
inline constexpr std::uint32_t kMinBytesPerTrack = 569;
inline constexpr std::uint32_t kMaxBytesPerTrack = 32768;

// The odds for one access to a slot damaged only by intermittent spots, out
// of kIntermittentDraws: the first kIntermittentEccDraws fail with DataEcc,
// the next kIntermittentRetryDraws pass after a retry, the rest pass.
inline constexpr std::uint64_t kIntermittentDraws = 4;
inline constexpr std::uint64_t kIntermittentEccDraws = 2;
inline constexpr std::uint64_t kIntermittentRetryDraws = 1;

// Where the 512 data bytes lie inside a slot: after the ID field and the gap
// that follows it; the bytes after them hold the data ECC and the next gap.
inline constexpr std::uint32_t kDataFieldOffset = 40;

// The largest number of IDs whose slots fit in a track of this many bytes
// (18 on MFM, 27 on RLL).
std::size_t max_ids_per_track(std::uint32_t bytes_per_track);

// Why a geometry or a defect spot cannot be, or nothing when it is sound.
std::optional<std::string> geometry_problem(const Geometry& geometry);
std::optional<std::string> defect_problem(const Geometry& geometry, const DefectSpot& spot);

struct TrackContents {
    bool formatted = false;
    std::vector<SectorId> ids;          // in track order
    std::vector<std::uint8_t> data;     // ids.size() * kSectorBytes, slot by slot
    bool operator==(const TrackContents&) const = default;
};

struct SlotDamage {
    bool damaged = false;
    bool intermittent_only = false;
};

// The damage that the given spots do to slot `slot` of a track with
// `id_count` IDs. Spots of other tracks must not be passed.
SlotDamage slot_damage(std::span<const DefectSpot> spots_of_track, std::size_t id_count,
                       std::size_t slot);

class Surface : public Drive {
public:
    Surface(Geometry geometry, std::vector<DefectSpot> defects, std::uint64_t seed);

    const Geometry& geometry() const override { return geometry_; }
    const std::vector<DefectSpot>& defects() const override { return defects_; }

    FormatStatus format_track(std::uint16_t cylinder, std::uint8_t head,
                              std::span<const SectorId> ids) override;
    SectorStatus verify_sector(std::uint16_t cylinder, std::uint8_t head,
                               std::uint8_t sector) override;
    SectorStatus write_sector(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector,
                              std::span<const std::uint8_t, kSectorBytes> data) override;

    bool track_formatted(std::uint16_t cylinder, std::uint8_t head) const override;
    std::vector<TrackSlot> track_slots(std::uint16_t cylinder, std::uint8_t head) const override;
    std::optional<std::array<std::uint8_t, kSectorBytes>> read_sector(
        std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) const override;

    std::uint64_t seed() const { return seed_; }
    std::size_t track_count() const { return tracks_.size(); }
    std::size_t track_index(std::uint16_t cylinder, std::uint8_t head) const {
        return static_cast<std::size_t>(cylinder) * geometry_.heads + head;
    }
    // Precondition: cylinder and head lie on the drive.
    const TrackContents& track(std::uint16_t cylinder, std::uint8_t head) const {
        return tracks_[track_index(cylinder, head)];
    }
    std::size_t formatted_track_count() const;

    // Where the ID search ends for a sector, without touching the data:
    // Ok or DefectiveSector with the slot found, or why nothing was found.
    struct SectorLocation {
        SectorStatus status = SectorStatus::IdNotFound;
        std::size_t slot = 0;
    };
    SectorLocation locate(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) const;

protected:
    // Called with a track's new contents before they replace the old ones.
    // Returning false keeps the old contents; the access answers WriteFault.
    virtual bool persist(std::size_t /*track_index*/, const TrackContents& /*next*/) { return true; }
    // Puts contents in place without persisting them (loading an image).
    void restore_track(std::size_t index, TrackContents contents) {
        tracks_[index] = std::move(contents);
    }

private:
    SlotDamage damage_of(std::size_t index, std::size_t slot) const;

    Geometry geometry_;
    std::vector<DefectSpot> defects_;
    std::uint64_t seed_;
    IntermittentRng rng_;
    std::vector<TrackContents> tracks_;
    std::vector<std::vector<DefectSpot>> spots_by_track_;
};

}  // namespace quarnex::sim
