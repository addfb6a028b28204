// A simulated MFM/RLL drive: its physical geometry, its factory defect label
// and its recorded surface, kept in memory or in a disk image file.
//
// Platter model (docs/disk-model.md explains it for users):
//  * Geometry: cylinders, heads and raw bytes per track (10,416 for MFM at
//    3,600 rpm, 15,625 for RLL). The factory defect label lists spots as
//    cylinder, head, bytes from index and length; a spot is either always
//    failing or intermittent.
//  * A track is unformatted until a format stores its sector IDs, in track
//    order, exactly as given. Formatting erases the track's data (zeros).
//    Formatting with no IDs leaves a formatted track without sectors.
//  * Slot length L is 569 bytes when a track has 17 or fewer IDs, 572 bytes
//    with 18 or more; slot k covers bytes k*L .. (k+1)*L-1 from the index.
//    IDs whose slots do not fit in the track's raw bytes make the format fail
//    with DoesNotFit and leave the track as it was.
//  * A defect spot [offset, offset+length-1] damages every slot it overlaps;
//    a spot in the gap after the last slot damages nothing.
//  * Sectors are found by the cylinder, head and sector number in their ID
//    (the first such ID in track order). No match, but an ID with the sector
//    number and another cylinder: WrongCylinder; no match at all, or an
//    unformatted track: IdNotFound.
//  * The ID is read before the data: an ID with the bad bit (byte 0, 0x04)
//    answers DefectiveSector whatever its slot holds, and a write to it stores
//    nothing. A verify of a slot damaged by an always-failing spot answers
//    DataEcc. A slot damaged only by intermittent spots answers, per access,
//    DataEcc, RetryCorrected or Ok with fixed odds (see surface.cpp) drawn
//    from a generator seeded by the drive's seed: repeated verifies differ,
//    and two runs on the same drive give the same sequence.
//  * A write to a found, unflagged sector stores its 512 bytes and answers Ok
//    even in a damaged slot (writing needs no read-back); a drive backed by a
//    file has the bytes in the file before the call returns, or answers
//    WriteFault and keeps the old contents.
//  * Reading back (inspection) gives what was written, except that a damaged
//    slot gives its data with the bytes under the spot inverted.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "result/result.h"
#include "sim/drive/seek_profile.h"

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
    WriteFault,        // the image file could not take the write; nothing changed
    HostFault,         // the track's record could not be read (host_problem() says why)
};

// TooManyIds is not produced by this model: more IDs than a track holds is
// DoesNotFit. WriteFault: the image file could not take the new track.
enum class FormatStatus { Ok, DoesNotFit, SeekError, NoSuchHead, TooManyIds, WriteFault };

// Where the sectors' IDs stand on a track, for the drive's timing: for each
// sector number the slot (in track order from the index) of the ID that an
// access finds, or kNoSlot.
struct TrackPlaces {
    static constexpr std::uint8_t kNoSlot = 0xFF;
    const std::uint8_t* slot_of_sector = nullptr;  // 256 entries
    std::size_t id_count = 0;                      // the slot length follows from it
};

// What the host met that the simulated machine must not pass off as a fault
// of the drive's: a track record found damaged in the image, or the image
// file failing to take a write.
enum class HostFaultKind { DamagedRecord, HostIo };
struct HostFault {
    HostFaultKind kind = HostFaultKind::DamagedRecord;
    std::string problem;  // names the file and the reason
};

struct TrackSlot {
    SectorId id;
    bool damaged = false;       // a permanent or intermittent spot overlaps it
    bool intermittent_only = false;
    std::span<const std::uint8_t> data;  // kSectorBytes bytes as stored; valid until the track changes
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

    // A run of sectors of one track, as a verify or a DMA write takes them:
    // sector first + i is answered in statuses[i], in order, up to and with
    // the first that ends the command (any status but Ok and
    // RetryCorrected). Returns how many were answered. The run stays within
    // the sector numbers (first + count <= 256). A write takes sector i's
    // bytes at data + i * kSectorBytes. The defaults take the sectors one by
    // one; a drive answers a whole run at once where that is cheaper.
    virtual std::size_t verify_run(std::uint16_t cylinder, std::uint8_t head, std::uint8_t first,
                                   std::size_t count, SectorStatus* statuses) {
        std::size_t i = 0;
        while (i < count) {
            statuses[i] = verify_sector(cylinder, head, static_cast<std::uint8_t>(first + i));
            if (!passes(statuses[i++])) break;
        }
        return i;
    }
    virtual std::size_t write_run(std::uint16_t cylinder, std::uint8_t head, std::uint8_t first,
                                  std::size_t count, const std::uint8_t* data, SectorStatus* statuses) {
        std::size_t i = 0;
        while (i < count) {
            statuses[i] = write_sector(cylinder, head, static_cast<std::uint8_t>(first + i),
                                       std::span<const std::uint8_t, kSectorBytes>(data + i * kSectorBytes,
                                                                                  kSectorBytes));
            if (!passes(statuses[i++])) break;
        }
        return i;
    }
    static bool passes(SectorStatus status) {
        return status == SectorStatus::Ok || status == SectorStatus::RetryCorrected;
    }

    // The sector writes of one command are stored together when it ends
    // (false: the host could not store them, and the track is as before).
    // Outside a command each write is stored before it returns.
    virtual void begin_command() {}
    virtual bool end_command() { return true; }
    // What the host could not do, after a HostFault or WriteFault.
    virtual std::string host_problem() const { return {}; }
    // A WriteFault that is the host's file failing (no space, an I/O error),
    // not anything of the simulated drive's.
    virtual bool host_io_failed() const { return false; }
    // Puts everything the drive has taken so far on the host's device, the
    // sectors of a write command still open included (a run may end with
    // one open: a surface test abandoned in the middle of a write, then
    // Quit); fails with the problem (naming the file and the host's error)
    // when it cannot.
    virtual Result<void> sync_to_host() { return done(); }

    // The drive's mechanics: how fast its heads move, and where the IDs of a
    // track stand, valid until another track is accessed or this one is
    // formatted (nothing when the track cannot be read).
    virtual SeekProfile seek_profile() const { return kDefaultSeekProfile; }
    virtual std::optional<TrackPlaces> track_places(std::uint16_t cylinder, std::uint8_t head) const = 0;

    // Inspection (tools and tests).
    virtual bool track_formatted(std::uint16_t cylinder, std::uint8_t head) const = 0;
    virtual std::vector<TrackSlot> track_slots(std::uint16_t cylinder, std::uint8_t head) const = 0;
    // Data as a read would return it: what was written, but for a damaged
    // slot not what was written. Empty when the sector cannot be found.
    virtual std::optional<std::array<std::uint8_t, kSectorBytes>> read_sector(
        std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) const = 0;
};

// A drive that lives in memory only (tests, and a machine without an image).
// Geometry and defects are taken as given (see check_geometry and
// check_defect in platter.h for the checks an image applies).
std::unique_ptr<Drive> make_memory_drive(Geometry geometry, std::vector<DefectSpot> defects,
                                         std::uint64_t seed);

}  // namespace quarnex::sim
