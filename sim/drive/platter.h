// The drive's recorded surface held in memory: the model of sim/drive.h.
// A drive backed by a file (sim/drive/image_drive.h) is this model plus a hook that
// stores every changed track before the change takes effect.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "result/result.h"
#include "sim/drive/drive.h"
#include "sim/drive/intermittent_rng.h"
#include "sim/drive/track_record.h"
#include "sim/drive/track_store.h"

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

// Done when a geometry or a defect spot can be, else why it cannot.
Result<void> check_geometry(const Geometry& geometry);
Result<void> check_defect(const Geometry& geometry, const DefectSpot& spot);


struct SlotDamage {
    bool damaged = false;
    bool intermittent_only = false;
};

// The damage that the given spots do to slot `slot` of a track with
// `id_count` IDs. Spots of other tracks must not be passed.
SlotDamage slot_damage(std::span<const DefectSpot> spots_of_track, std::size_t id_count,
                       std::size_t slot);

class Platter : public Drive {
public:
    Platter(Geometry geometry, std::vector<DefectSpot> defects, std::uint64_t seed,
            std::unique_ptr<TrackStore> store);
    // A surface kept in memory only.
    Platter(Geometry geometry, std::vector<DefectSpot> defects, std::uint64_t seed);
    // Stores a write its command left waiting (the adapter ends every
    // command, but a drive may go while one is open).
    ~Platter() override;
    Platter(Platter&&) = default;
    Platter& operator=(Platter&&) = delete;

    const Geometry& geometry() const override { return geometry_; }
    const std::vector<DefectSpot>& defects() const override { return defects_; }

    FormatStatus format_track(std::uint16_t cylinder, std::uint8_t head,
                              std::span<const SectorId> ids) override;
    SectorStatus verify_sector(std::uint16_t cylinder, std::uint8_t head,
                               std::uint8_t sector) override;
    SectorStatus write_sector(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector,
                              std::span<const std::uint8_t, kSectorBytes> data) override;
    std::size_t verify_run(std::uint16_t cylinder, std::uint8_t head, std::uint8_t first, std::size_t count,
                           SectorStatus* statuses) override;
    std::size_t write_run(std::uint16_t cylinder, std::uint8_t head, std::uint8_t first, std::size_t count,
                          const std::uint8_t* data, SectorStatus* statuses) override;
    void begin_command() override { in_command_ = true; }
    bool end_command() override;
    std::string host_problem() const override { return store_->problem(); }
    bool host_io_failed() const override { return store_->io_failed(); }
    SeekProfile seek_profile() const override { return seek_profile_; }
    void set_seek_profile(const SeekProfile& profile) { seek_profile_ = profile; }
    std::optional<TrackPlaces> track_places(std::uint16_t cylinder, std::uint8_t head) const override;

    bool track_formatted(std::uint16_t cylinder, std::uint8_t head) const override;
    std::vector<TrackSlot> track_slots(std::uint16_t cylinder, std::uint8_t head) const override;
    std::optional<std::array<std::uint8_t, kSectorBytes>> read_sector(
        std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) const override;

    std::uint64_t seed() const { return seed_; }
    std::size_t track_count() const { return store_->track_count(); }
    std::size_t track_index(std::uint16_t cylinder, std::uint8_t head) const {
        return static_cast<std::size_t>(cylinder) * geometry_.heads + head;
    }
    // The track as it stands (a write waiting for the end of its command
    // included); empty when its record cannot be read. Precondition: the
    // cylinder and head lie on the drive.
    std::optional<RecordView> track(std::uint16_t cylinder, std::uint8_t head) const;
    std::size_t formatted_track_count() const;
    const std::string& last_error() const { return store_->problem(); }

    // Where the ID search ends for a sector, without touching the data:
    // Ok or DefectiveSector with the slot found, or why nothing was found.
    struct SectorLocation {
        SectorStatus status = SectorStatus::IdNotFound;
        std::size_t slot = 0;
    };
    SectorLocation locate(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) const;

protected:
    // Stores the record a write command left waiting, if there is one: what
    // the end of the command, the next write or the drive's going does.
    [[gnu::noinline]] bool store_pending();

private:
    const std::uint8_t* record_of(std::size_t index) const;
    // The waiting record takes the slots no write of the command replaced
    // from the record in place (they are copied only when needed).
    // Out of the line of each sector's write, which calls it once a command.
    [[gnu::noinline]] void complete_pending() const;
    SlotDamage damage_of(std::size_t index, std::size_t id_count, std::size_t slot) const;

    Geometry geometry_;
    std::vector<DefectSpot> defects_;
    std::uint64_t seed_;
    IntermittentRng rng_;
    std::unique_ptr<TrackStore> store_;
    // What the store says of itself never changes; asked once, not at every
    // sector of a whole-disk pass.
    std::size_t max_ids_;
    bool writable_;
    std::uint8_t* scratch_;
    std::vector<std::vector<DefectSpot>> spots_by_track_;
    // The track whose next record waits in the store's scratch record for
    // the end of the command, and whether a command is running.
    std::optional<std::size_t> pending_;
    mutable std::uint64_t pending_slots_written_ = 0;  // slot k: bit k
    // Where each sector number of one track is found, worked out once for a
    // run of accesses to that track (a command touches one track) instead of
    // by a search of the IDs for every sector.
    struct SectorIndex {
        static constexpr std::uint8_t kNone = 0xFF;
        std::size_t track = SIZE_MAX;
        const std::uint8_t* record = nullptr;  // the track's IDs (a write changes only data)
        std::array<std::uint8_t, 256> slot{};          // first ID naming this cylinder, head, sector
        std::array<bool, 256> other_cylinder{};        // an ID with the number names another cylinder
        // How many sector numbers from this one on are found, unflagged, in
        // consecutive slots (0: this one is not): a run is told to be such
        // by one look instead of a search for each of its sectors.
        std::array<std::uint8_t, 256> usable_run{};
        // The sector numbers set, so that the next track clears only those.
        std::array<std::uint8_t, 64> numbers_set{};
        std::size_t numbers_set_count = 0;
        SectorIndex() { slot.fill(kNone); }
    };
    const SectorIndex* sector_index(std::size_t index, std::uint16_t cylinder, std::uint8_t head) const {
        SectorIndex& x = sector_indexes_[index % kSectorIndexes];
        if (x.track == index) [[likely]] return &x;
        return index_track(x, index, cylinder, head);
    }
    // Works the index out from the track's record (nullptr when it cannot be read).
    [[gnu::noinline]] const SectorIndex* index_track(SectorIndex& x, std::size_t index, std::uint16_t cylinder,
                                                     std::uint8_t head) const;
    // The index of the track, or nullptr with why none of its sectors can
    // be reached; then a sector found in it.
    const SectorIndex* reach(std::uint16_t cylinder, std::uint8_t head, SectorStatus& why) const;
    SectorLocation find(const SectorIndex& x, std::uint8_t sector) const;
    // What a verify of a found sector answers, by the damage of its slot.
    SectorStatus verify_damage(const SlotDamage& damage);
    SectorStatus write_found(std::size_t index, const SectorLocation& found, const std::uint8_t* data,
                             const std::uint8_t*& in_place);
    bool run_in_consecutive_slots(const SectorIndex& x, std::uint8_t first, std::size_t count,
                                  std::size_t& start_slot) const;
    void build_run(std::size_t index, std::size_t start_slot, std::size_t count, const std::uint8_t* data);
    void forget_sector_index(std::size_t index) const {
        SectorIndex& x = sector_indexes_[index % kSectorIndexes];
        if (x.track == index) x.track = SIZE_MAX;
    }
    // One a head: the passes go round the heads of a cylinder.
    static constexpr std::size_t kSectorIndexes = 16;
    mutable std::array<SectorIndex, kSectorIndexes> sector_indexes_;
    mutable bool pending_complete_ = false;
    bool in_command_ = false;
    SeekProfile seek_profile_ = kDefaultSeekProfile;
};

// The store a memory drive of this geometry keeps its tracks in.
std::unique_ptr<TrackStore> make_memory_store(const Geometry& geometry);

}  // namespace quarnex::sim
