// One track kept as a record, the same bytes in memory and in an image file
// (docs/disk-image-format.md):
//
//   0   4      CRC of bytes 4 to the end (0 in a record never written)
//   4   4      track number
//   8   8      sequence number of the write that made it
//   16  1      1 formatted, 0 not
//   17  1      ID count n
//   18  6      0
//   24  5 * M  the IDs in track order; entries past n are 0
//   ..  512 * M  the data of slot 0, 1, ...; slots past n are 0
//
// M, the most IDs a track holds, follows from its raw bytes. A record of all
// zeros is a track never formatted. In an image file (from format version 3)
// a record goes on past these bytes with zeros and an end marker, which the
// image fills in when it stores the record (sim/drive/disk_image.h); nothing here
// reads or writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "sim/drive/drive.h"

namespace quarnex::sim {

inline constexpr std::size_t kRecordPrefixBytes = 24;
inline constexpr std::size_t kIdBytes = 5;
inline constexpr std::size_t kRecordTrackAt = 4;
inline constexpr std::size_t kRecordSequenceAt = 8;
inline constexpr std::size_t kRecordFormattedAt = 16;
inline constexpr std::size_t kRecordCountAt = 17;

constexpr std::size_t record_size_for(std::size_t max_ids) {
    return kRecordPrefixBytes + max_ids * (kIdBytes + kSectorBytes);
}

// Little-endian fields; the format never depends on the host's order.
inline void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline std::uint32_t get32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline std::uint64_t get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// A track's contents as a value, for building and checking records.
struct TrackContents {
    bool formatted = false;
    std::vector<SectorId> ids;       // in track order
    std::vector<std::uint8_t> data;  // ids.size() * kSectorBytes, slot by slot
    bool operator==(const TrackContents&) const = default;
};

// Read access to a record's contents.
class RecordView {
public:
    RecordView(const std::uint8_t* record, std::size_t max_ids) : p_(record), max_ids_(max_ids) {}

    bool formatted() const { return p_[kRecordFormattedAt] == 1; }
    std::size_t id_count() const { return p_[kRecordCountAt]; }
    SectorId id(std::size_t k) const {
        SectorId id;
        std::memcpy(id.bytes.data(), p_ + kRecordPrefixBytes + kIdBytes * k, kIdBytes);
        return id;
    }
    const std::uint8_t* id_bytes(std::size_t k) const { return p_ + kRecordPrefixBytes + kIdBytes * k; }
    const std::uint8_t* slot_data(std::size_t k) const {
        return p_ + kRecordPrefixBytes + kIdBytes * max_ids_ + kSectorBytes * k;
    }
    std::uint64_t sequence() const { return get64(p_ + kRecordSequenceAt); }

private:
    const std::uint8_t* p_;
    std::size_t max_ids_;
};

// Fills a record with a freshly formatted track: the IDs, zero data, zeros
// past them. The CRC, track number and sequence are the store's to set.
inline void write_formatted_record(std::uint8_t* record, std::size_t max_ids, std::span<const SectorId> ids) {
    std::memset(record, 0, record_size_for(max_ids));
    record[kRecordFormattedAt] = 1;
    record[kRecordCountAt] = static_cast<std::uint8_t>(ids.size());
    for (std::size_t k = 0; k < ids.size(); ++k)
        std::memcpy(record + kRecordPrefixBytes + kIdBytes * k, ids[k].bytes.data(), kIdBytes);
}

inline std::uint8_t* slot_data(std::uint8_t* record, std::size_t max_ids, std::size_t k) {
    return record + kRecordPrefixBytes + kIdBytes * max_ids + kSectorBytes * k;
}

}  // namespace quarnex::sim
