// The disk image file: a versioned binary format holding a drive's geometry,
// defect label, intermittent seed and every track's IDs and data, written so
// that a process killed at any instant leaves a file that opens with every
// track either as it was or as it was last written. docs/disk-image-format.md
// describes the bytes and the write protocol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/drive.h"
#include "sim/surface.h"

namespace quarnex::sim {

inline constexpr char kImageMagic[8] = {'Q', 'R', 'N', 'X', 'D', 'I', 'S', 'K'};
inline constexpr std::uint32_t kImageVersion = 1;
inline constexpr std::uint32_t kJournalMagic = 0x4C4E524A;  // "JRNL" little-endian
inline constexpr std::size_t kMaxImageDefects = 4096;
inline constexpr std::size_t kHeaderFixedBytes = 64;
inline constexpr std::size_t kDefectEntryBytes = 12;
inline constexpr std::size_t kRecordPrefixBytes = 24;
inline constexpr std::size_t kJournalPrefixBytes = 16;
inline constexpr std::uint64_t kImageAlignment = 4096;

struct ImageHeader {
    Geometry geometry;
    std::vector<DefectSpot> defects;
    std::uint64_t seed = 0;
    bool operator==(const ImageHeader&) const = default;
};

// Where everything lies in a file of a given geometry and defect count.
struct ImageLayout {
    std::size_t tracks = 0;
    std::size_t max_ids = 0;
    std::size_t record_size = 0;
    std::size_t header_bytes = 0;  // fixed part, defects and CRC
    std::uint64_t journal_offset = 0;
    std::size_t journal_size = 0;
    std::uint64_t records_offset = 0;
    std::uint64_t file_size = 0;

    static ImageLayout of(const Geometry& geometry, std::size_t defect_count);
    std::uint64_t record_offset(std::size_t track) const { return records_offset + track * record_size; }
};

// Pure encoding, shared by the file code and its tests.
std::vector<std::uint8_t> encode_header(const ImageHeader& header);
struct HeaderDecode {
    std::optional<ImageHeader> header;
    std::string problem;  // when there is no header
    bool truncated = false;
};
// `file_size` is the size of the whole file, for the truncation check.
HeaderDecode decode_header(std::span<const std::uint8_t> bytes, std::uint64_t file_size);

std::vector<std::uint8_t> encode_record(const ImageLayout& layout, std::size_t track,
                                        std::uint64_t sequence, const TrackContents& contents);
struct RecordDecode {
    std::optional<TrackContents> contents;  // empty: the record is not sound
    std::uint64_t sequence = 0;
    std::string problem;
};
RecordDecode decode_record(const ImageLayout& layout, const Geometry& geometry, std::size_t track,
                           std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> encode_journal(std::size_t track, std::span<const std::uint8_t> record);

enum class ImageAccess { ReadOnly, ReadWrite };

// An open image: its header, its tracks loaded into memory, and the file
// kept open and locked (shared for ReadOnly, exclusive for ReadWrite) for as
// long as the object lives.
class DiskImage {
public:
    struct Opened {
        std::unique_ptr<DiskImage> image;
        std::string error;  // names the file and the problem
    };
    // Validates the whole file before anything is written to it; a refused
    // file is left byte for byte as it was.
    static Opened open(const std::string& path, ImageAccess access);

    // Writes a new image with every track unformatted. An existing file is
    // refused unless `force`; a file in use by another process is refused even
    // then. Returns an error message, or nothing on success.
    static std::optional<std::string> create(const std::string& path, const ImageHeader& header,
                                             bool force);

    ~DiskImage();
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

    const std::string& path() const { return path_; }
    const ImageHeader& header() const { return header_; }
    const ImageLayout& layout() const { return layout_; }
    ImageAccess access() const { return access_; }
    bool journal_replayed() const { return journal_replayed_; }
    std::vector<TrackContents> take_tracks() { return std::move(tracks_); }

    // Stores one track: the journal first, then the record in place. On
    // failure returns false and last_error() says why; the file then still
    // opens with the track either old or new.
    bool write_track(std::size_t track, const TrackContents& contents);
    const std::string& last_error() const { return last_error_; }

private:
    DiskImage() = default;

    std::string path_;
    ImageAccess access_ = ImageAccess::ReadOnly;
    int lock_fd_ = -1;   // read-only descriptor that holds the lock
    int write_fd_ = -1;  // opened only after the file was found sound
    ImageHeader header_;
    ImageLayout layout_;
    std::vector<TrackContents> tracks_;
    std::uint64_t next_sequence_ = 1;
    bool journal_replayed_ = false;
    std::string last_error_;
};

}  // namespace quarnex::sim
