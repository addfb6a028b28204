// The disk image file: a versioned binary format holding a drive's geometry,
// defect label, intermittent seed and every track's IDs and data, written so
// that a process killed at any instant leaves a file that opens with every
// track either as it was or as it was last written. docs/disk-image-format.md
// describes the bytes and the write protocol.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "result/result.h"
#include "sim/drive/drive.h"
#include "sim/drive/seek_profile.h"
#include "sim/drive/platter.h"
#include "sim/drive/track_record.h"
#include "sim/drive/track_store.h"

namespace quarnex::sim {

inline constexpr char kImageMagic[8] = {'Q', 'R', 'N', 'X', 'D', 'I', 'S', 'K'};
inline constexpr std::uint32_t kImageVersion = 3;
// Images of version 1 have no seek profile: they open with the default one.
inline constexpr std::uint32_t kOldestImageVersion = 1;
inline constexpr std::uint32_t kFirstVersionWithSeekProfile = 2;
// From version 3 a written record ends in a marker and is at least
// kMinMarkedRecordBytes long, so that its head (checksum, track, sequence)
// and its end never share one 4 KiB block of the file: a block lost to
// zeros or a punched hole leaves the other, and the record reads as damaged
// instead of as a track never written.
inline constexpr std::uint32_t kFirstVersionWithEndMarker = 3;
inline constexpr char kRecordEndMarker[8] = {'T', 'R', 'A', 'C', 'K', 'E', 'N', 'D'};
inline constexpr std::size_t kMinMarkedRecordBytes = 8192;
inline constexpr std::uint32_t kJournalMagic = 0x4C4E524A;  // "JRNL" little-endian
inline constexpr std::size_t kMaxImageDefects = 4096;
inline constexpr std::size_t kHeaderFixedBytes = 64;
// Version 2 on: the seek profile after the defects, before the CRC.
inline constexpr std::size_t kSeekProfileBytes = 16;
inline constexpr std::size_t kDefectEntryBytes = 12;
inline constexpr std::size_t kJournalPrefixBytes = 16;
inline constexpr std::uint64_t kImageAlignment = 4096;

struct ImageHeader {
    Geometry geometry;
    std::vector<DefectSpot> defects;
    std::uint64_t seed = 0;
    SeekProfile seek_profile = kDefaultSeekProfile;
    bool operator==(const ImageHeader&) const = default;
};

// Where everything lies in a file of a given geometry and defect count.
struct ImageLayout {
    std::size_t tracks = 0;
    std::size_t max_ids = 0;
    std::size_t record_size = 0;
    bool end_marker = false;  // the record's last 8 bytes hold kRecordEndMarker
    std::size_t header_bytes = 0;  // fixed part, defects and CRC
    std::uint64_t journal_offset = 0;
    std::size_t journal_size = 0;
    std::uint64_t records_offset = 0;
    std::uint64_t file_size = 0;

    static ImageLayout of(const Geometry& geometry, std::size_t defect_count,
                          std::uint32_t version = kImageVersion);
    std::uint64_t record_offset(std::size_t track) const { return records_offset + track * record_size; }
};

// Pure encoding, shared by the file code and its tests. An older version
// is written only by tests that make the files older programs made.
std::vector<std::uint8_t> encode_header(const ImageHeader& header, std::uint32_t version = kImageVersion);
struct DecodedHeader {
    ImageHeader header;
    std::uint32_t version = 0;  // an older one as the file has it
};
// `file_size` is the size of the whole file, for the truncation check. A
// header refused because the file ends too early (the header itself, or the
// tracks it describes) gives a reason that begins with kTruncatedReason, and
// no other refusal does: header_truncated tells which it was.
inline constexpr std::string_view kTruncatedReason = "truncated: ";
Result<DecodedHeader> decode_header(std::span<const std::uint8_t> bytes, std::uint64_t file_size);
bool header_truncated(const Result<DecodedHeader>& decoded);

std::vector<std::uint8_t> encode_record(const ImageLayout& layout, std::size_t track,
                                        std::uint64_t sequence, const TrackContents& contents);
// Fills in what a record's layout adds after its contents (the zeros up to
// the end marker, and the marker) and its CRC, track and sequence.
void seal_record(const ImageLayout& layout, std::uint8_t* record, std::size_t track, std::uint64_t sequence);
struct DecodedRecord {
    TrackContents contents;
    std::uint64_t sequence = 0;
};
// The record's contents, or why it is not sound.
Result<DecodedRecord> decode_record(const ImageLayout& layout, const Geometry& geometry, std::size_t track,
                                    std::span<const std::uint8_t> bytes);

std::vector<std::uint8_t> encode_journal(std::size_t track, std::span<const std::uint8_t> record);

enum class ImageAccess { ReadOnly, ReadWrite };

struct ImageOpenOptions {
    // False: write every commit with pwrite calls, as on a file system that
    // has no fallocate (the same path, reachable anywhere).
    bool allocate_ahead = true;
};

// The two stores of a commit, in the order they reach the file.
enum class CommitStep : std::uint8_t { JournalStored, RecordStored };
// Told after each store, with whether it went by pwrite calls (else
// through the mapping): what the file holds between them is what a kill
// there leaves.
using CommitObserver = std::function<void(CommitStep step, std::size_t track, bool by_calls)>;

// An open image: its header, and the file kept open, locked (shared for
// ReadOnly, exclusive for ReadWrite) and mapped for as long as the object
// lives. Opening reads the header and the journal only; each track record is
// checked the first time it is asked for, so opening costs the same whatever
// the size of the image.
class DiskImage final : public TrackStore {
public:
    // Checks the header and the journal before anything is written to the
    // file; a refused file is left byte for byte as it was. The reason names
    // the file and the problem.
    static Result<std::unique_ptr<DiskImage>> open(const std::string& path, ImageAccess access,
                                                   const ImageOpenOptions& options = {});

    // Writes a new image with every track unformatted. An existing file is
    // refused unless `force`; a file in use by another process is refused even
    // then. The reason names the file.
    static Result<void> create(const std::string& path, const ImageHeader& header, bool force);

    ~DiskImage() override;
    DiskImage(const DiskImage&) = delete;
    DiskImage& operator=(const DiskImage&) = delete;

    const std::string& path() const { return path_; }
    const ImageHeader& header() const { return header_; }
    const ImageLayout& layout() const { return layout_; }
    ImageAccess access() const { return access_; }
    bool journal_replayed() const { return journal_replayed_; }
    // The format version of the file (an older one keeps its version).
    std::uint32_t version() const { return version_; }

    // TrackStore. A record found damaged is reported by problem() with its
    // cylinder and head; nothing is written to it until a commit replaces it.
    std::size_t track_count() const override { return layout_.tracks; }
    std::size_t max_ids() const override { return layout_.max_ids; }
    const std::uint8_t* record(std::size_t track) override;
    bool writable() const override { return access_ == ImageAccess::ReadWrite; }
    // The journal's record in the file: a record built there is a torn
    // journal (ignored at open) until commit finishes it.
    std::uint8_t* scratch() override;
    // The journal first, then the record in place; either way the file opens
    // with the track old or new.
    bool commit(std::size_t track) override;
    const std::string& problem() const override { return problem_; }
    bool io_failed() const override { return io_failed_; }
    // Watches every commit from now on (tests hold the order of the stores).
    void observe_commits(CommitObserver observer) { commit_observer_ = std::move(observer); }

    // Writes what the mapping holds to the file and the file to its device;
    // an error the kernel kept for a late write-back shows here. The reason
    // names the file and the host's error.
    Result<void> sync();

    // Checks every track record now: fails with the first damaged one.
    Result<void> check_every_record();

    struct DamagedRecord {
        std::size_t track = 0;
        std::string problem;  // names the file, the cylinder and head, and how
    };
    // Checks every track record now; all the damaged ones, in track order.
    std::vector<DamagedRecord> damaged_records();
    // Replaces a track's record, sound or not, with an unformatted one (the
    // journal first, as for any write). Fails with problem() when the host
    // could not store it.
    Result<void> reset_to_unformatted(std::size_t track);

private:
    DiskImage() = default;
    // Hole: the record lies in a hole of the file, a track never written. It
    // is answered from zeros of our own, never read through the mapping: on
    // a full tmpfs even reading a hole's page needs a page, and the mapping
    // would fault.
    // Copied: sound, but lying partly in a hole, and so answered from a copy
    // read by a call (read_copies_) until a commit writes it whole.
    enum class Check : std::uint8_t { Unchecked, Sound, Hole, Damaged, Copied };
    // The steps of open() after the header was read and found sound, in
    // order; each fails with the problem. A program's open (read and
    // write) takes all of them, a tool that only looks the map and the replay.
    // The file locked is named by its device and inode.
    Result<void> open_for_writing(std::uint64_t device, std::uint64_t inode);
    Result<void> map_file();
    Result<void> replay_journal();
    Result<void> prepare_journal();
    // Fails with the host's error alone.
    Result<void> write_into_place(std::size_t track, std::span<const std::uint8_t> record);

    bool in_hole(std::uint64_t offset, std::size_t length) const;
    std::string track_name(std::size_t track) const;
    // The record's blocks are given to the file before it is written through
    // the mapping, so a full file system is an error here, not a fault later.
    // False with errno saying why.
    bool allocate(std::uint64_t offset, std::size_t length);
    bool write_failed(std::size_t track);
    bool allocate_chunk_of(std::size_t track);
    bool give_blocks_to_read(std::size_t track);
    void mark_records_in_holes();
    bool commit_by_writes(std::size_t track);

    std::string path_;
    ImageAccess access_ = ImageAccess::ReadOnly;
    int lock_fd_ = -1;   // read-only descriptor that holds the lock
    int write_fd_ = -1;  // opened only after the header was found sound
    std::uint8_t* map_ = nullptr;
    std::size_t map_bytes_ = 0;
    ImageHeader header_;
    std::uint32_t version_ = kImageVersion;
    ImageLayout layout_;
    std::vector<Check> checked_;
    std::unordered_map<std::size_t, std::vector<std::uint8_t>> read_copies_;
    // Blocks are given to the file a chunk of records at a time: one call per
    // chunk instead of one per track, and the file stays sparse elsewhere.
    std::vector<bool> chunk_allocated_;
    // Opened read-only with a journal to replay: the journal's record stands
    // for its track, and the file is not touched.
    std::optional<std::size_t> journal_stands_for_;
    std::vector<std::uint8_t> journal_copy_;  // the journal read at a read-only open
    std::vector<std::uint8_t> zero_record_;
    // What a commit by pwrite calls, or a record written back to give its
    // hole blocks, passes through (the journal's size, taken at the open).
    std::vector<std::uint8_t> call_buffer_;
    bool write_through_calls_ = false;  // no fallocate here: commit by pwrite
    CommitObserver commit_observer_;
    std::uint64_t next_sequence_ = 1;
    bool journal_replayed_ = false;
    std::string problem_;
    bool io_failed_ = false;
};

}  // namespace quarnex::sim
