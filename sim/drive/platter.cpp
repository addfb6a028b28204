#include "sim/drive/platter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "sim/drive/memory_track_store.h"

namespace quarnex::sim {

namespace {

// A sector's bytes into a record. The library's copy, called rather than
// inlined: for this size it moves the bytes in vector registers, where the
// string move an inlined copy becomes is slower.
void* (*const volatile g_copy)(void*, const void*, std::size_t) = std::memcpy;
void copy_sector(std::uint8_t* to, const std::uint8_t* from) { g_copy(to, from, kSectorBytes); }

// A run's answers, all Ok, stored one by one: the adapter reads them back at
// once, and a library fill's wide stores are not forwarded to those narrow
// loads (each would wait for the fill to reach the cache). g++ would make
// the loop such a fill; clang builds only the checked trees.
#if defined(__GNUC__) && !defined(__clang__)
#define QUARNEX_STORE_ONE_BY_ONE [[gnu::optimize("no-tree-loop-distribute-patterns")]]
#else
#define QUARNEX_STORE_ONE_BY_ONE
#endif
QUARNEX_STORE_ONE_BY_ONE void answer_ok(SectorStatus* statuses, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) statuses[i] = SectorStatus::Ok;
}

}  // namespace

// A write command's slots are kept as bits of one word.
static_assert(kMaxBytesPerTrack / 572 < 64);

std::size_t max_ids_per_track(std::uint32_t bytes_per_track) {
    std::size_t n = 0;
    while ((n + 1) * slot_length(n + 1) <= bytes_per_track) ++n;
    return n;
}

Result<void> check_geometry(const Geometry& g) {
    if (g.cylinders < 1 || g.cylinders > kMaxCylinders)
        return Failure{"cylinders " + std::to_string(g.cylinders) + " outside 1.." + std::to_string(kMaxCylinders)};
    if (g.heads < 1 || g.heads > kMaxHeads)
        return Failure{"heads " + std::to_string(g.heads) + " outside 1.." + std::to_string(kMaxHeads)};
    if (g.bytes_per_track < kMinBytesPerTrack || g.bytes_per_track > kMaxBytesPerTrack)
        return Failure{"bytes per track " + std::to_string(g.bytes_per_track) + " outside " +
                       std::to_string(kMinBytesPerTrack) + ".." + std::to_string(kMaxBytesPerTrack)};
    return done();
}

Result<void> check_defect(const Geometry& g, const DefectSpot& d) {
    const std::string where = std::to_string(d.cylinder) + "/" + std::to_string(d.head) + "/" +
                              std::to_string(d.offset) + "/" + std::to_string(d.length);
    if (d.cylinder >= g.cylinders) return Failure{"defect " + where + ": cylinder beyond the drive"};
    if (d.head >= g.heads) return Failure{"defect " + where + ": head beyond the drive"};
    if (d.length == 0) return Failure{"defect " + where + ": length 0"};
    if (static_cast<std::uint64_t>(d.offset) + d.length > g.bytes_per_track)
        return Failure{"defect " + where + ": runs past the end of the track (" +
                       std::to_string(g.bytes_per_track) + " bytes)"};
    return done();
}

namespace {

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};

std::optional<ByteRange> overlap(const DefectSpot& spot, std::size_t id_count, std::size_t slot) {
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
        const std::uint64_t a = hit->first - slot_start;
        const std::uint64_t b = hit->last - slot_start;
        const std::uint64_t data_first = kDataFieldOffset;
        const std::uint64_t data_last = kDataFieldOffset + kSectorBytes - 1;
        if (b < data_first) {
            hit_bytes[0] = true;
        } else if (a > data_last) {
            hit_bytes[kSectorBytes - 1] = true;
        } else {
            for (std::uint64_t i = std::max(a, data_first); i <= std::min(b, data_last); ++i)
                hit_bytes[i - kDataFieldOffset] = true;
        }
    }
    for (std::size_t i = 0; i < kSectorBytes; ++i)
        if (hit_bytes[i]) data[i] ^= 0xFF;
}

}  // namespace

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

Platter::Platter(Geometry geometry, std::vector<DefectSpot> defects, std::uint64_t seed,
                 std::unique_ptr<TrackStore> store)
    : geometry_(geometry),
      defects_(std::move(defects)),
      seed_(seed),
      rng_(seed),
      store_(std::move(store)),
      max_ids_(store_->max_ids()),
      writable_(store_->writable()),
      scratch_(store_->scratch()),
      spots_by_track_(store_->track_count()) {
    for (const DefectSpot& spot : defects_) {
        if (spot.cylinder < geometry_.cylinders && spot.head < geometry_.heads)
            spots_by_track_[track_index(spot.cylinder, spot.head)].push_back(spot);
    }
}

Platter::Platter(Geometry geometry, std::vector<DefectSpot> defects, std::uint64_t seed)
    : Platter(geometry, std::move(defects), seed, make_memory_store(geometry)) {}

Platter::~Platter() {
    if (store_) store_pending();
}

const std::uint8_t* Platter::record_of(std::size_t index) const {
    if (pending_ && *pending_ == index) return scratch_;
    return store_->record(index);
}

std::optional<RecordView> Platter::track(std::uint16_t cylinder, std::uint8_t head) const {
    const std::uint8_t* record = record_of(track_index(cylinder, head));
    if (record == nullptr) return std::nullopt;
    return RecordView(record, max_ids_);
}

std::size_t Platter::formatted_track_count() const {
    std::size_t n = 0;
    for (std::size_t i = 0; i < store_->track_count(); ++i) {
        const std::uint8_t* record = record_of(i);
        if (record != nullptr && RecordView(record, max_ids_).formatted()) ++n;
    }
    return n;
}

SlotDamage Platter::damage_of(std::size_t index, std::size_t id_count, std::size_t slot) const {
    return slot_damage(spots_by_track_[index], id_count, slot);
}

const Platter::SectorIndex* Platter::index_track(SectorIndex& x, std::size_t index, std::uint16_t cylinder,
                                                 std::uint8_t head) const {
    // From the record in place, never the scratch record a waiting write is
    // built in (the IDs are the same; the scratch record is reused).
    const std::uint8_t* record = store_->record(index);
    if (record == nullptr) return nullptr;
    const RecordView t(record, max_ids_);
    for (std::size_t i = 0; i < x.numbers_set_count; ++i) {
        x.slot[x.numbers_set[i]] = SectorIndex::kNone;
        x.other_cylinder[x.numbers_set[i]] = false;
        x.usable_run[x.numbers_set[i]] = 0;
    }
    x.numbers_set_count = 0;
    if (t.formatted()) {
        for (std::size_t k = t.id_count(); k-- > 0;) {  // backwards: the first in track order wins
            const SectorId id = t.id(k);
            x.numbers_set[x.numbers_set_count++] = id.sector();
            if (id.cylinder() == cylinder && id.head() == head) {
                x.slot[id.sector()] = static_cast<std::uint8_t>(k);
            } else if (id.cylinder() != cylinder) {
                x.other_cylinder[id.sector()] = true;
            }
        }
    }
    // From the highest number set down, so that each entry builds on the
    // next; the numbers outside them were cleared above.
    std::size_t lowest = x.slot.size(), highest = 0;
    for (std::size_t i = 0; i < x.numbers_set_count; ++i) {
        lowest = std::min<std::size_t>(lowest, x.numbers_set[i]);
        highest = std::max<std::size_t>(highest, x.numbers_set[i]);
    }
    std::uint8_t following = 0;
    for (std::size_t n = highest + 1; n-- > lowest;) {
        const std::uint8_t slot = x.slot[n];
        const bool usable = slot != SectorIndex::kNone && !t.id(slot).bad();
        const bool next_follows = following != 0 && x.slot[n + 1] == slot + 1;
        following = !usable ? 0 : next_follows ? static_cast<std::uint8_t>(following + 1) : 1;
        x.usable_run[n] = following;
    }
    x.track = index;
    x.record = record;
    return &x;
}

const Platter::SectorIndex* Platter::reach(std::uint16_t cylinder, std::uint8_t head, SectorStatus& why) const {
    if (cylinder >= geometry_.cylinders) {
        why = SectorStatus::SeekError;
        return nullptr;
    }
    if (head >= geometry_.heads) {
        why = SectorStatus::NoSuchHead;
        return nullptr;
    }
    const SectorIndex* x = sector_index(track_index(cylinder, head), cylinder, head);
    if (x == nullptr) why = SectorStatus::HostFault;
    return x;
}

Platter::SectorLocation Platter::find(const SectorIndex& x, std::uint8_t sector) const {
    const std::uint8_t slot = x.slot[sector];
    if (slot != SectorIndex::kNone) {
        const bool bad = (RecordView(x.record, max_ids_).id_bytes(slot)[0] & kIdBadBit) != 0;
        return {bad ? SectorStatus::DefectiveSector : SectorStatus::Ok, slot};
    }
    return {x.other_cylinder[sector] ? SectorStatus::WrongCylinder : SectorStatus::IdNotFound};
}

Platter::SectorLocation Platter::locate(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) const {
    SectorStatus why = SectorStatus::IdNotFound;
    const SectorIndex* x = reach(cylinder, head, why);
    if (x == nullptr) return {why};
    return find(*x, sector);
}

// The sector index the accesses use: no search of the IDs again.
std::optional<TrackPlaces> Platter::track_places(std::uint16_t cylinder, std::uint8_t head) const {
    static_assert(SectorIndex::kNone == TrackPlaces::kNoSlot);
    if (cylinder >= geometry_.cylinders || head >= geometry_.heads) return std::nullopt;
    const SectorIndex* x = sector_index(track_index(cylinder, head), cylinder, head);
    if (x == nullptr) return std::nullopt;
    return TrackPlaces{x->slot.data(), x->record[kRecordCountAt]};
}

// A new record goes to the store whole; the scratch record holds one track's
// at a time, so a write to another track stores the waiting one first.
void Platter::complete_pending() const {
    if (!pending_ || pending_complete_) return;
    const std::size_t max_ids = max_ids_;
    const std::uint8_t* old = store_->record(*pending_);
    std::uint8_t* next = scratch_;
    for (std::size_t k = 0; k < max_ids; ++k) {
        if ((pending_slots_written_ >> k) & 1) continue;
        copy_sector(slot_data(next, max_ids, k), RecordView(old, max_ids).slot_data(k));
    }
    pending_complete_ = true;
}

bool Platter::store_pending() {
    if (!pending_) return true;
    complete_pending();
    const std::size_t index = *pending_;
    pending_.reset();
    // A record that comes out as the one in place, from the formatted flag
    // on (the CRC, track and sequence fields are the store's), is not
    // stored again: the file already holds it. The surface test writes each
    // pattern three times over, so most of its track writes end here. A
    // damaged record in place reads as none and is always replaced.
    const std::uint8_t* in_place = store_->record(index);
    if (in_place != nullptr &&
        std::memcmp(in_place + kRecordFormattedAt, scratch_ + kRecordFormattedAt,
                    record_size_for(max_ids_) - kRecordFormattedAt) == 0) {
        return true;
    }
    return store_->commit(index);
}

bool Platter::end_command() {
    in_command_ = false;
    return store_pending();
}

FormatStatus Platter::format_track(std::uint16_t cylinder, std::uint8_t head,
                                   std::span<const SectorId> ids) {
    if (cylinder >= geometry_.cylinders) return FormatStatus::SeekError;
    if (head >= geometry_.heads) return FormatStatus::NoSuchHead;
    if (ids.size() * static_cast<std::uint64_t>(slot_length(ids.size())) > geometry_.bytes_per_track)
        return FormatStatus::DoesNotFit;
    if (!writable_ || !store_pending()) return FormatStatus::WriteFault;
    write_formatted_record(scratch_, max_ids_, ids);
    pending_ = track_index(cylinder, head);
    forget_sector_index(*pending_);
    pending_complete_ = true;
    return store_pending() ? FormatStatus::Ok : FormatStatus::WriteFault;
}

SectorStatus Platter::verify_sector(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) {
    SectorStatus status = SectorStatus::IdNotFound;
    verify_run(cylinder, head, sector, 1, &status);
    return status;
}

SectorStatus Platter::write_sector(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector,
                                   std::span<const std::uint8_t, kSectorBytes> data) {
    SectorStatus status = SectorStatus::IdNotFound;
    write_run(cylinder, head, sector, 1, data.data(), &status);
    return status;
}

// The track is reached once for the whole run; each sector is then found in
// its index.
std::size_t Platter::verify_run(std::uint16_t cylinder, std::uint8_t head, std::uint8_t first, std::size_t count,
                                SectorStatus* statuses) {
    if (count == 0) return 0;
    const SectorIndex* x = reach(cylinder, head, statuses[0]);
    if (x == nullptr) return 1;
    const std::size_t index = track_index(cylinder, head);
    const std::vector<DefectSpot>& spots = spots_by_track_[index];
    // No spots on the track and every sector found, unflagged: each passes.
    if (spots.empty() && x->usable_run[first] >= count) {
        answer_ok(statuses, count);
        return count;
    }
    const std::size_t id_count = RecordView(x->record, max_ids_).id_count();
    for (std::size_t i = 0; i < count; ++i) {
        const SectorLocation found = find(*x, static_cast<std::uint8_t>(first + i));
        statuses[i] = found.status == SectorStatus::Ok && !spots.empty()
                          ? verify_damage(slot_damage(spots, id_count, found.slot))
                          : found.status;
        if (!passes(statuses[i])) return i + 1;
    }
    return count;
}

SectorStatus Platter::verify_damage(const SlotDamage& damage) {
    if (!damage.damaged) return SectorStatus::Ok;
    if (!damage.intermittent_only) return SectorStatus::DataEcc;
    const std::uint64_t draw = rng_.next() % kIntermittentDraws;
    if (draw < kIntermittentEccDraws) return SectorStatus::DataEcc;
    if (draw < kIntermittentEccDraws + kIntermittentRetryDraws) return SectorStatus::RetryCorrected;
    return SectorStatus::Ok;
}

std::size_t Platter::write_run(std::uint16_t cylinder, std::uint8_t head, std::uint8_t first, std::size_t count,
                               const std::uint8_t* data, SectorStatus* statuses) {
    if (count == 0) return 0;
    const SectorIndex* x = reach(cylinder, head, statuses[0]);
    if (x == nullptr) return 1;
    const std::size_t index = track_index(cylinder, head);
    const std::uint8_t* in_place = nullptr;
    if (count > 1 && !pending_ && writable_) {
        std::size_t start_slot = 0;
        if (run_in_consecutive_slots(*x, first, count, start_slot)) {
            in_place = store_->record(index);
            const std::uint8_t* held = RecordView(in_place, max_ids_).slot_data(start_slot);
            if (std::memcmp(held, data, count * kSectorBytes) == 0) {
                answer_ok(statuses, count);
                return count;
            }
            if (in_command_) {
                build_run(index, start_slot, count, data);
                answer_ok(statuses, count);
                return count;
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const SectorLocation found = find(*x, static_cast<std::uint8_t>(first + i));
        statuses[i] = write_found(index, found, data + i * kSectorBytes, in_place);
        if (statuses[i] != SectorStatus::Ok) return i + 1;
    }
    return count;
}

// A run whose sectors are all found, unflagged, in consecutive slots: its
// bytes lie in one piece in a record, so the run is told unchanged by one
// compare of the whole run and, inside a command, built by one copy, instead
// of one compare and one copy a sector (a surface test's pass is nothing but
// such runs).
bool Platter::run_in_consecutive_slots(const SectorIndex& x, std::uint8_t first, std::size_t count,
                                       std::size_t& start_slot) const {
    if (x.usable_run[first] < count) return false;
    start_slot = x.slot[first];
    return true;
}

// The whole run into the waiting record at once, as its sectors one by one
// would leave it: the sectors before the first that differs are the bytes in
// place already, and a slot the run does not write is taken from the record
// in place when the record is stored. Called with no record waiting.
void Platter::build_run(std::size_t index, std::size_t start_slot, std::size_t count, const std::uint8_t* data) {
    std::memcpy(scratch_, store_->record(index), kRecordPrefixBytes + kIdBytes * max_ids_);
    std::memcpy(slot_data(scratch_, max_ids_, start_slot), data, count * kSectorBytes);
    pending_ = index;
    pending_slots_written_ = (count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1) << start_slot;
    pending_complete_ = false;
}

SectorStatus Platter::write_found(std::size_t index, const SectorLocation& found, const std::uint8_t* data,
                                  const std::uint8_t*& in_place) {
    if (found.status != SectorStatus::Ok) return found.status;
    if (!writable_) return SectorStatus::WriteFault;
    // Until a sector of the track changes there is nothing to build: bytes
    // the slot already holds are taken as written (a pass that writes the
    // pattern a track holds stores nothing at all), and once one differs the
    // record is built from the record in place, these slots included. The
    // record in place is asked of the store once for a run's sectors, until
    // a store replaces it.
    if (!pending_) {
        if (in_place == nullptr) in_place = store_->record(index);
        if (std::memcmp(RecordView(in_place, max_ids_).slot_data(found.slot), data, kSectorBytes) == 0)
            return SectorStatus::Ok;
    }
    if (!pending_ || *pending_ != index) {
        if (!store_pending()) return SectorStatus::WriteFault;
        // The fields and IDs now; the data of the slots left unwritten when
        // the record is stored (a track written whole copies none).
        std::memcpy(scratch_, store_->record(index), kRecordPrefixBytes + kIdBytes * max_ids_);
        pending_ = index;
        pending_slots_written_ = 0;
        pending_complete_ = false;
    }
    copy_sector(slot_data(scratch_, max_ids_, found.slot), data);
    pending_slots_written_ |= std::uint64_t{1} << found.slot;
    if (in_command_) return SectorStatus::Ok;
    in_place = nullptr;
    return store_pending() ? SectorStatus::Ok : SectorStatus::WriteFault;
}

bool Platter::track_formatted(std::uint16_t cylinder, std::uint8_t head) const {
    if (cylinder >= geometry_.cylinders || head >= geometry_.heads) return false;
    const std::optional<RecordView> t = track(cylinder, head);
    return t && t->formatted();
}

std::vector<TrackSlot> Platter::track_slots(std::uint16_t cylinder, std::uint8_t head) const {
    std::vector<TrackSlot> slots;
    if (cylinder >= geometry_.cylinders || head >= geometry_.heads) return slots;
    const std::size_t index = track_index(cylinder, head);
    if (pending_ && *pending_ == index) complete_pending();
    const std::optional<RecordView> t = track(cylinder, head);
    if (!t) return slots;
    for (std::size_t k = 0; k < t->id_count(); ++k) {
        const SlotDamage damage = damage_of(index, t->id_count(), k);
        slots.push_back(TrackSlot{t->id(k), damage.damaged, damage.intermittent_only,
                                  std::span<const std::uint8_t>(t->slot_data(k), kSectorBytes)});
    }
    return slots;
}

std::optional<std::array<std::uint8_t, kSectorBytes>> Platter::read_sector(
    std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) const {
    const SectorLocation found = locate(cylinder, head, sector);
    if (found.status != SectorStatus::Ok) return std::nullopt;
    const std::size_t index = track_index(cylinder, head);
    if (pending_ && *pending_ == index) complete_pending();
    const RecordView t = *track(cylinder, head);
    std::array<std::uint8_t, kSectorBytes> data;
    std::memcpy(data.data(), t.slot_data(found.slot), kSectorBytes);
    if (damage_of(index, t.id_count(), found.slot).damaged)
        spoil(spots_by_track_[index], t.id_count(), found.slot, data);
    return data;
}

std::unique_ptr<TrackStore> make_memory_store(const Geometry& geometry) {
    return std::make_unique<MemoryTrackStore>(static_cast<std::size_t>(geometry.cylinders) * geometry.heads,
                                              max_ids_per_track(geometry.bytes_per_track));
}

std::unique_ptr<Drive> make_memory_drive(Geometry geometry, std::vector<DefectSpot> defects,
                                         std::uint64_t seed) {
    return std::make_unique<Platter>(geometry, std::move(defects), seed, make_memory_store(geometry));
}

}  // namespace quarnex::sim
