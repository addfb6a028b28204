// A simulated MFM/RLL drive: its physical geometry, its factory defect label
// and its recorded surface, kept in a disk image file.
//
// Surface model:
//  * A track is unformatted until a format stores its sector IDs, in track
//    order, exactly as given. Formatting erases the track's data (zeros).
//  * Slot length is 569 bytes when a track has 17 or fewer IDs, 572 bytes with
//    18 or more; slot k covers bytes k*L .. (k+1)*L-1 from the index. IDs that
//    do not fit in the track's raw bytes make the format fail.
//  * A defect spot (bytes from index, length) damages every slot it overlaps.
//  * Sectors are found by the cylinder, head and sector number in their ID.
//    The ID is read before the data: an ID with the bad bit (byte 0, 0x04)
//    answers "defective sector" whatever its slot holds. A damaged slot fails
//    with a data ECC error; a slot damaged only by intermittent spots fails
//    with a fixed probability drawn from a seeded generator.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarnex::sim {

inline constexpr std::uint32_t kMfmBytesPerTrack = 10416;  // 3,600 rpm
inline constexpr std::uint32_t kRllBytesPerTrack = 15625;
inline constexpr std::size_t kSectorBytes = 512;
inline constexpr std::uint8_t kIdBadBit = 0x04;

constexpr std::uint32_t slot_length(std::size_t id_count) { return id_count <= 17 ? 569 : 572; }

struct Geometry {
    std::uint16_t cylinders = 615;
    std::uint8_t heads = 4;
    std::uint32_t bytes_per_track = kMfmBytesPerTrack;
    bool operator==(const Geometry&) const = default;
};

struct DefectSpot {
    std::uint16_t cylinder = 0;
    std::uint8_t head = 0;
    std::uint32_t offset = 0;  // bytes from index
    std::uint32_t length = 1;  // bytes
    bool intermittent = false;
    bool operator==(const DefectSpot&) const = default;
};

struct SectorId {
    std::array<std::uint8_t, 5> bytes{};
    std::uint16_t cylinder() const {
        return static_cast<std::uint16_t>(bytes[1] | ((bytes[0] & 0x03) << 8) | ((bytes[0] & 0x08) << 7));
    }
    std::uint8_t head() const { return static_cast<std::uint8_t>(bytes[0] >> 4); }
    std::uint8_t sector() const { return bytes[2]; }
    bool bad() const { return (bytes[0] & kIdBadBit) != 0; }
    bool operator==(const SectorId&) const = default;
};

// What a drive answers for one sector access.
enum class SectorStatus {
    Ok,
    RetryCorrected,    // read fine on a retry (intermittent spot that passed)
    IdNotFound,        // no ID with this cylinder, head and sector (or unformatted)
    WrongCylinder,     // an ID with this sector number names another cylinder
    DefectiveSector,   // the ID carries the bad bit
    DataEcc,           // the slot is damaged
    SeekError,         // cylinder beyond the drive
    NoSuchHead,        // head beyond the drive
};

enum class FormatStatus { Ok, DoesNotFit, SeekError, NoSuchHead, TooManyIds };

struct TrackSlot {
    SectorId id;
    bool damaged = false;       // a permanent or intermittent spot overlaps it
    bool intermittent_only = false;
    std::span<const std::uint8_t> data;  // kSectorBytes bytes as stored
};

class Drive {
public:
    virtual ~Drive() = default;
    virtual const Geometry& geometry() const = 0;
    virtual const std::vector<DefectSpot>& defects() const = 0;

    virtual FormatStatus format_track(std::uint16_t cylinder, std::uint8_t head,
                                      std::span<const SectorId> ids) = 0;
    virtual SectorStatus verify_sector(std::uint16_t cylinder, std::uint8_t head,
                                       std::uint8_t sector) = 0;
    virtual SectorStatus write_sector(std::uint16_t cylinder, std::uint8_t head,
                                      std::uint8_t sector,
                                      std::span<const std::uint8_t, kSectorBytes> data) = 0;

    // Inspection (tools and tests).
    virtual bool track_formatted(std::uint16_t cylinder, std::uint8_t head) const = 0;
    virtual std::vector<TrackSlot> track_slots(std::uint16_t cylinder, std::uint8_t head) const = 0;
    // Data as a read would return it: what was written, but for a damaged
    // slot not what was written. Empty when the sector cannot be found.
    virtual std::optional<std::array<std::uint8_t, kSectorBytes>> read_sector(
        std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) const = 0;
};

}  // namespace quarnex::sim
