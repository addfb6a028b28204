#include "sim/drive/disk_image.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "sim/drive/crc32.h"
#include "sim/drive/file_calls.h"
#include "sim/drive/output_file.h"

namespace quarnex::sim {
namespace {

// Little-endian field access; the format never depends on the host's order.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint64_t align_up(std::uint64_t n) { return (n + kImageAlignment - 1) / kImageAlignment * kImageAlignment; }

bool all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Header field offsets.
constexpr std::size_t kVersionAt = 8, kHeaderBytesAt = 12, kCylindersAt = 16, kHeadsAt = 18,
                      kBytesPerTrackAt = 20, kSeedAt = 24, kMaxIdsAt = 32, kRecordSizeAt = 36,
                      kJournalOffsetAt = 40, kRecordsOffsetAt = 48, kDefectCountAt = 56;
constexpr std::uint8_t kDefectIntermittent = 0x01;

// About a mebibyte of MFM records.
constexpr std::size_t kTracksPerChunk = 112;

// The journal's CRC covers its frame and the CRC of the record it carries;
// the record's own CRC covers the rest, so the bytes are summed once.
constexpr std::size_t kJournalCrcSpan = kJournalPrefixBytes - 4 + 4;

constexpr std::size_t kRecTrackAt = kRecordTrackAt, kRecSequenceAt = kRecordSequenceAt,
                      kRecFormattedAt = kRecordFormattedAt, kRecCountAt = kRecordCountAt;

std::string errno_text() { return std::strerror(errno); }

// The host's error after a write that failed: a write that stopped short
// without an error is a full device.
std::string write_error_text() { return std::strerror(errno != 0 ? errno : ENOSPC); }
// After a read that failed: one that met the end of the file early found it
// truncated.
std::string read_error_text() { return errno != 0 ? errno_text() : std::string("truncated"); }

// Runs pread or pwrite until the whole range has moved (a regular file may
// still answer short, and a signal may interrupt the call).
template <typename Byte, typename Transfer>
bool transfer_all(int fd, Byte* buffer, std::size_t size, std::uint64_t offset, Transfer transfer) {
    while (size > 0) {
        const ssize_t n = transfer(fd, buffer, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = 0;  // nothing moved and no error: the caller says what that means
        if (n <= 0) return false;
        buffer += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool read_all(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
    return transfer_all(fd, buffer, size, offset, file_calls().pread);
}

bool write_all(int fd, const std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
    return transfer_all(fd, buffer, size, offset, file_calls().pwrite);
}

// A plain owned descriptor, closed on every way out of open().
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

// True when the file holds no data in the range (a hole, never written);
// false when it does or the file system cannot say.
bool range_in_hole(int fd, std::uint64_t offset, std::size_t length) {
    const off_t data = ::lseek(fd, static_cast<off_t>(offset), SEEK_DATA);
    if (data < 0) return errno == ENXIO;  // no data after it: a hole to the end
    return static_cast<std::uint64_t>(data) >= offset + length;
}

// True when some of the range is a hole; false when none is or the file
// system cannot say.
bool range_has_hole(int fd, std::uint64_t offset, std::size_t length) {
    const off_t hole = ::lseek(fd, static_cast<off_t>(offset), SEEK_HOLE);
    return hole >= 0 && static_cast<std::uint64_t>(hole) < offset + length;
}

// Opens the file read-only and locks it, or fails with the problem. Non-blocking,
// so that a named pipe or a device named by mistake is refused instead of
// hanging the open; on a regular file the flag changes nothing.
Result<void> open_locked(const std::string& path, ImageAccess access, Fd& fd, struct stat& st) {
    fd.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd.fd < 0) return Failure{"cannot open (" + errno_text() + ")"};
    if (::fstat(fd.fd, &st) != 0) return Failure{"cannot examine (" + errno_text() + ")"};
    if (!S_ISREG(st.st_mode)) return Failure{"not a regular file"};
    const int lock = access == ImageAccess::ReadWrite ? LOCK_EX : LOCK_SH;
    if (::flock(fd.fd, lock | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return Failure{"the image is in use by another program"};
        return Failure{"cannot lock (" + errno_text() + ")"};
    }
    return done();
}

struct Journal {
    std::size_t track = 0;
    std::span<const std::uint8_t> record;
};

// A journal whose CRC and frame are sound, or nothing (empty or torn).
std::optional<Journal> decode_journal(const ImageLayout& layout, std::span<const std::uint8_t> bytes) {
    if (bytes.size() != layout.journal_size || all_zero(bytes)) return std::nullopt;
    if (get32(bytes.data()) != crc32(bytes.subspan(4, kJournalCrcSpan))) return std::nullopt;
    if (get32(bytes.data() + 4) != kJournalMagic) return std::nullopt;
    const std::size_t track = get32(bytes.data() + 8);
    if (track >= layout.tracks) return std::nullopt;
    return Journal{track, bytes.subspan(kJournalPrefixBytes)};
}

}  // namespace

// The header's size without the defects: the fixed part, the seek profile
// (from version 2) and the CRC.
std::size_t header_bytes_besides_defects(std::uint32_t version) {
    return kHeaderFixedBytes + (version >= kFirstVersionWithSeekProfile ? kSeekProfileBytes : 0) + 4;
}

ImageLayout ImageLayout::of(const Geometry& geometry, std::size_t defect_count, std::uint32_t version) {
    ImageLayout l;
    l.tracks = static_cast<std::size_t>(geometry.cylinders) * geometry.heads;
    l.max_ids = max_ids_per_track(geometry.bytes_per_track);
    l.record_size = record_size_for(l.max_ids);
    if (version >= kFirstVersionWithEndMarker) {
        l.end_marker = true;
        l.record_size = std::max(l.record_size + sizeof kRecordEndMarker, kMinMarkedRecordBytes);
    }
    l.header_bytes = header_bytes_besides_defects(version) + defect_count * kDefectEntryBytes;
    l.journal_offset = align_up(l.header_bytes);
    l.journal_size = kJournalPrefixBytes + l.record_size;
    l.records_offset = align_up(l.journal_offset + l.journal_size);
    l.file_size = l.records_offset + static_cast<std::uint64_t>(l.tracks) * l.record_size;
    return l;
}

std::vector<std::uint8_t> encode_header(const ImageHeader& h, std::uint32_t version) {
    const ImageLayout l = ImageLayout::of(h.geometry, h.defects.size(), version);
    std::vector<std::uint8_t> bytes(l.header_bytes, 0);
    std::uint8_t* p = bytes.data();
    std::memcpy(p, kImageMagic, sizeof kImageMagic);
    put32(p + kVersionAt, version);
    put32(p + kHeaderBytesAt, static_cast<std::uint32_t>(l.header_bytes));
    put16(p + kCylindersAt, h.geometry.cylinders);
    p[kHeadsAt] = h.geometry.heads;
    put32(p + kBytesPerTrackAt, h.geometry.bytes_per_track);
    put64(p + kSeedAt, h.seed);
    put32(p + kMaxIdsAt, static_cast<std::uint32_t>(l.max_ids));
    put32(p + kRecordSizeAt, static_cast<std::uint32_t>(l.record_size));
    put64(p + kJournalOffsetAt, l.journal_offset);
    put64(p + kRecordsOffsetAt, l.records_offset);
    put32(p + kDefectCountAt, static_cast<std::uint32_t>(h.defects.size()));
    std::uint8_t* d = p + kHeaderFixedBytes;
    for (const DefectSpot& spot : h.defects) {
        put16(d, spot.cylinder);
        d[2] = spot.head;
        d[3] = spot.intermittent ? kDefectIntermittent : 0;
        put32(d + 4, spot.offset);
        put32(d + 8, spot.length);
        d += kDefectEntryBytes;
    }
    if (version >= kFirstVersionWithSeekProfile) {
        put32(d, h.seek_profile.track_to_track_us);
        put32(d + 4, h.seek_profile.average_us);
        put32(d + 8, h.seek_profile.full_stroke_us);
        put32(d + 12, h.seek_profile.settle_us);
        d += kSeekProfileBytes;
    }
    put32(d, crc32(std::span<const std::uint8_t>(bytes).first(l.header_bytes - 4)));
    return bytes;
}

Result<DecodedHeader> decode_header(std::span<const std::uint8_t> bytes, std::uint64_t file_size) {
    if (bytes.size() < sizeof kImageMagic || std::memcmp(bytes.data(), kImageMagic, sizeof kImageMagic) != 0) {
        return Failure{"not a disk image (wrong magic)"};
    }
    if (bytes.size() < kHeaderFixedBytes) {
        return Failure{std::string(kTruncatedReason) + "the header is incomplete"};
    }
    const std::uint8_t* p = bytes.data();
    const std::uint32_t version = get32(p + kVersionAt);
    if (version < kOldestImageVersion || version > kImageVersion) {
        return Failure{"image format version " + std::to_string(version) + ", this program reads versions " +
                       std::to_string(kOldestImageVersion) + " to " + std::to_string(kImageVersion)};
    }
    const std::uint32_t defect_count = get32(p + kDefectCountAt);
    const std::uint32_t header_bytes = get32(p + kHeaderBytesAt);
    if (defect_count > kMaxImageDefects ||
        header_bytes != header_bytes_besides_defects(version) + defect_count * kDefectEntryBytes) {
        return Failure{"corrupt header (header size " + std::to_string(header_bytes) + " for " +
                       std::to_string(defect_count) + " defects)"};
    }
    if (bytes.size() < header_bytes) {
        return Failure{std::string(kTruncatedReason) + "the header is incomplete"};
    }
    if (get32(p + header_bytes - 4) != crc32(bytes.first(header_bytes - 4))) {
        return Failure{"header checksum mismatch"};
    }
    ImageHeader h;
    h.geometry = {get16(p + kCylindersAt), p[kHeadsAt], get32(p + kBytesPerTrackAt)};
    h.seed = get64(p + kSeedAt);
    if (const auto sound = check_geometry(h.geometry); !sound) return Failure{"impossible geometry: " + sound.error()};
    if (version >= kFirstVersionWithSeekProfile) {
        const std::uint8_t* q = p + kHeaderFixedBytes + defect_count * kDefectEntryBytes;
        h.seek_profile = {get32(q), get32(q + 4), get32(q + 8), get32(q + 12)};
        if (const auto sound = check_seek_profile(h.seek_profile); !sound)
            return Failure{"impossible seek profile: " + sound.error()};
    }
    const ImageLayout l = ImageLayout::of(h.geometry, defect_count, version);
    if (get32(p + kMaxIdsAt) != l.max_ids || get32(p + kRecordSizeAt) != l.record_size ||
        get64(p + kJournalOffsetAt) != l.journal_offset || get64(p + kRecordsOffsetAt) != l.records_offset) {
        return Failure{"header sizes disagree with its geometry"};
    }
    const std::uint8_t* d = p + kHeaderFixedBytes;
    for (std::uint32_t i = 0; i < defect_count; ++i, d += kDefectEntryBytes) {
        if ((d[3] & ~kDefectIntermittent) != 0) {
            return Failure{"defect " + std::to_string(i + 1) + " has unknown flags"};
        }
        const DefectSpot spot{get16(d), d[2], get32(d + 4), get32(d + 8), (d[3] & kDefectIntermittent) != 0};
        if (const auto sound = check_defect(h.geometry, spot); !sound)
            return Failure{"defect outside the geometry: " + sound.error()};
        h.defects.push_back(spot);
    }
    if (file_size != l.file_size) {
        return Failure{(file_size < l.file_size ? std::string(kTruncatedReason) : std::string("wrong size: ")) +
                       std::to_string(file_size) + " bytes, the header says " + std::to_string(l.file_size)};
    }
    return DecodedHeader{std::move(h), version};
}

bool header_truncated(const Result<DecodedHeader>& decoded) {
    return !decoded && decoded.error().starts_with(kTruncatedReason);
}

std::vector<std::uint8_t> encode_record(const ImageLayout& l, std::size_t track, std::uint64_t sequence,
                                        const TrackContents& t) {
    std::vector<std::uint8_t> bytes(l.record_size, 0);
    std::uint8_t* p = bytes.data();
    p[kRecFormattedAt] = t.formatted ? 1 : 0;
    p[kRecCountAt] = static_cast<std::uint8_t>(t.ids.size());
    std::uint8_t* ids = p + kRecordPrefixBytes;
    for (std::size_t k = 0; k < t.ids.size(); ++k) std::copy(t.ids[k].bytes.begin(), t.ids[k].bytes.end(), ids + 5 * k);
    std::copy(t.data.begin(), t.data.end(), ids + 5 * l.max_ids);
    seal_record(l, p, track, sequence);
    return bytes;
}

void seal_record(const ImageLayout& l, std::uint8_t* record, std::size_t track, std::uint64_t sequence) {
    if (l.end_marker) {
        const std::size_t contents = record_size_for(l.max_ids);
        const std::size_t marker_at = l.record_size - sizeof kRecordEndMarker;
        std::memset(record + contents, 0, marker_at - contents);
        std::memcpy(record + marker_at, kRecordEndMarker, sizeof kRecordEndMarker);
    }
    put32(record + kRecTrackAt, static_cast<std::uint32_t>(track));
    put64(record + kRecSequenceAt, sequence);
    put32(record, crc32(std::span<const std::uint8_t>(record + 4, l.record_size - 4)));
}

namespace {

// Done when a record can stand for its track, else why it cannot.
Result<void> check_record(const ImageLayout& l, const Geometry& g, std::size_t track,
                          std::span<const std::uint8_t> bytes) {
    if (bytes.size() != l.record_size) return Failure{"record of the wrong size"};
    // A track never written is all zeros (a hole in a sparse file). From
    // version 3 a written record has non-zero bytes at both ends, more than a
    // block apart, so one block of zeros leaves it unsound, never all zeros.
    if (all_zero(bytes)) return done();
    const std::uint8_t* p = bytes.data();
    if (get32(p) != crc32(bytes.subspan(4))) {
        if (!l.end_marker) return Failure{"checksum mismatch"};
        // Name the likely cause: a block of it lost to zeros (a punched
        // hole, a zeroed block).
        if (all_zero(bytes.first(kRecordPrefixBytes))) return Failure{"checksum mismatch: its start reads as zeros"};
        if (all_zero(bytes.last(sizeof kRecordEndMarker))) return Failure{"checksum mismatch: its end reads as zeros"};
        return Failure{"checksum mismatch"};
    }
    if (l.end_marker &&
        std::memcmp(p + l.record_size - sizeof kRecordEndMarker, kRecordEndMarker, sizeof kRecordEndMarker) != 0)
        return Failure{"no end marker"};
    if (get32(p + kRecTrackAt) != track)
        return Failure{"record belongs to track " + std::to_string(get32(p + kRecTrackAt))};
    const std::size_t count = p[kRecCountAt];
    const bool formatted = p[kRecFormattedAt] == 1;
    if (p[kRecFormattedAt] > 1 || count > l.max_ids || (!formatted && count != 0) ||
        count * static_cast<std::uint64_t>(slot_length(count)) > g.bytes_per_track)
        return Failure{"impossible track contents"};
    return done();
}

}  // namespace

Result<DecodedRecord> decode_record(const ImageLayout& l, const Geometry& g, std::size_t track,
                                    std::span<const std::uint8_t> bytes) {
    if (auto sound = check_record(l, g, track, bytes); !sound) return sound.failure();
    const RecordView view(bytes.data(), l.max_ids);
    TrackContents t;
    t.formatted = view.formatted();
    for (std::size_t k = 0; k < view.id_count(); ++k) t.ids.push_back(view.id(k));
    const std::uint8_t* data = view.slot_data(0);
    t.data.assign(data, data + view.id_count() * kSectorBytes);
    return DecodedRecord{std::move(t), view.sequence()};
}

std::vector<std::uint8_t> encode_journal(std::size_t track, std::span<const std::uint8_t> record) {
    std::vector<std::uint8_t> bytes(kJournalPrefixBytes + record.size(), 0);
    put32(bytes.data() + 4, kJournalMagic);
    put32(bytes.data() + 8, static_cast<std::uint32_t>(track));
    std::copy(record.begin(), record.end(), bytes.begin() + kJournalPrefixBytes);
    put32(bytes.data(), crc32(std::span<const std::uint8_t>(bytes).subspan(4, kJournalCrcSpan)));
    return bytes;
}

DiskImage::~DiskImage() {
    if (map_ != nullptr) ::munmap(map_, map_bytes_);
    if (write_fd_ >= 0) ::close(write_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

Result<std::unique_ptr<DiskImage>> DiskImage::open(const std::string& path, ImageAccess access,
                                                   const ImageOpenOptions& options) {
    const auto fail = [&](const std::string& problem) { return Failure{path + ": " + problem}; };

    Fd fd;
    struct stat st{};
    if (auto locked = open_locked(path, access, fd, st); !locked) return fail(locked.error());
    const std::uint64_t file_size = static_cast<std::uint64_t>(st.st_size);

    // The header is at most the fixed part plus the largest defect list.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(
        std::min<std::uint64_t>(file_size, header_bytes_besides_defects(kImageVersion) + kMaxImageDefects * kDefectEntryBytes)));
    if (!read_all(fd.fd, head.data(), head.size(), 0)) return fail("cannot read (" + read_error_text() + ")");
    Result<DecodedHeader> decoded = decode_header(head, file_size);
    if (!decoded) return fail(decoded.error());

    // From here the image owns its descriptors and its mapping: a refusal
    // below closes them as it destroys the image.
    std::unique_ptr<DiskImage> image(new DiskImage);
    image->path_ = path;
    image->access_ = access;
    image->lock_fd_ = fd.release();
    image->header_ = std::move(decoded->header);
    image->version_ = decoded->version;
    image->layout_ = ImageLayout::of(image->header_.geometry, image->header_.defects.size(), image->version_);
    image->write_through_calls_ = !options.allocate_ahead;
    image->checked_.assign(image->layout_.tracks, Check::Unchecked);
    image->chunk_allocated_.assign((image->layout_.tracks + kTracksPerChunk - 1) / kTracksPerChunk, false);
    image->zero_record_.assign(image->layout_.record_size, 0);

    if (access == ImageAccess::ReadWrite)
        if (auto opened = image->open_for_writing(st.st_dev, st.st_ino); !opened) return fail(opened.error());
    if (auto mapped = image->map_file(); !mapped) return fail(mapped.error());
    if (auto replayed = image->replay_journal(); !replayed) return fail(replayed.error());
    if (access == ImageAccess::ReadWrite) {
        if (auto prepared = image->prepare_journal(); !prepared) return fail(prepared.error());
    } else {
        image->problem_ = path + ": opened read-only";
    }
    return image;
}

// Opened by name a second time, so it must be the file that was locked.
Result<void> DiskImage::open_for_writing(std::uint64_t device, std::uint64_t inode) {
    write_fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (write_fd_ < 0) return Failure{"cannot open for writing (" + errno_text() + ")"};
    struct stat st{};
    if (::fstat(write_fd_, &st) != 0 || st.st_ino != inode || st.st_dev != device)
        return Failure{"the file was replaced while it was being opened"};
    return done();
}

Result<void> DiskImage::map_file() {
    const bool writing = access_ == ImageAccess::ReadWrite;
    const auto bytes = static_cast<std::size_t>(layout_.file_size);
    void* mapped = file_calls().mmap(nullptr, bytes, writing ? PROT_READ | PROT_WRITE : PROT_READ, MAP_SHARED,
                                     writing ? write_fd_ : lock_fd_, 0);
    if (mapped == MAP_FAILED) return Failure{"cannot map (" + errno_text() + ")"};
    map_ = static_cast<std::uint8_t*>(mapped);
    map_bytes_ = bytes;
    return done();
}

// The journal holds the last track written; its record in place may be
// torn, or complete and equal, but never newer. Where the journal's record
// is the one to keep, a program's open writes it into place; a read-only
// open lets the journal's copy stand for the track and writes nothing.
Result<void> DiskImage::replay_journal() {
    const ImageLayout& l = layout_;
    const Geometry& g = header_.geometry;
    // Read by a call, not through the mapping: a journal never written is a
    // hole, and reading a hole's page through a mapping can fault (tmpfs).
    journal_copy_.resize(l.journal_size);
    if (!read_all(lock_fd_, journal_copy_.data(), l.journal_size, l.journal_offset))
        return Failure{"cannot read the journal (" + read_error_text() + ")"};
    const std::optional<Journal> journal = decode_journal(l, journal_copy_);
    if (!journal || !check_record(l, g, journal->track, journal->record)) return done();

    const std::uint64_t journaled = RecordView(journal->record.data(), l.max_ids).sequence();
    // By a call: the record may lie partly or wholly in a hole.
    std::vector<std::uint8_t> in_place(l.record_size);
    if (!read_all(lock_fd_, in_place.data(), l.record_size, l.record_offset(journal->track)))
        return Failure{"cannot read (" + read_error_text() + ")"};
    const bool newer_in_place = check_record(l, g, journal->track, in_place) && !all_zero(in_place) &&
                                RecordView(in_place.data(), l.max_ids).sequence() > journaled;
    if (newer_in_place) return done();
    if (!std::equal(in_place.begin(), in_place.end(), journal->record.begin())) {
        journal_replayed_ = true;
        if (access_ == ImageAccess::ReadWrite) {
            if (auto written = write_into_place(journal->track, journal->record); !written)
                return Failure{"cannot replay the journal (" + written.error() + ")"};
        } else {
            journal_stands_for_ = journal->track;
        }
    }
    checked_[journal->track] = Check::Sound;
    next_sequence_ = journaled + 1;
    return done();
}

// The record's blocks first, as for any commit; without blocks given ahead
// a store into a hole of the mapping could fault on a full file system, so
// that path writes it by a call.
Result<void> DiskImage::write_into_place(std::size_t track, std::span<const std::uint8_t> record) {
    const std::uint64_t offset = layout_.record_offset(track);
    if (!allocate(offset, layout_.record_size) ||
        (write_through_calls_ && !write_all(write_fd_, record.data(), layout_.record_size, offset)))
        return Failure{write_error_text()};
    if (!write_through_calls_) std::memcpy(map_ + offset, record.data(), layout_.record_size);
    return done();
}

// What a program's open leaves ready for the commits: the buffer the calls
// carry (taken now rather than at each commit) and the journal's blocks. The
// scratch record lies in the journal and is built through the mapping:
// without fallocate the journal is given its blocks by writing it back as it
// is.
Result<void> DiskImage::prepare_journal() {
    const ImageLayout& l = layout_;
    call_buffer_.resize(l.journal_size);
    if (!allocate(l.journal_offset, l.journal_size) ||
        (write_through_calls_ && !write_all(write_fd_, journal_copy_.data(), l.journal_size, l.journal_offset)))
        return Failure{"cannot make room for the journal (" + write_error_text() + ")"};
    return done();
}

std::string DiskImage::track_name(std::size_t track) const {
    const std::size_t heads = header_.geometry.heads;
    return "cylinder " + std::to_string(track / heads) + " head " + std::to_string(track % heads);
}

bool DiskImage::in_hole(std::uint64_t offset, std::size_t length) const {
    return range_in_hole(lock_fd_, offset, length);
}

const std::uint8_t* DiskImage::record(std::size_t track) {
    if (journal_stands_for_ && *journal_stands_for_ == track)
        return journal_copy_.data() + kJournalPrefixBytes;
    const std::uint64_t offset = layout_.record_offset(track);
    const std::uint8_t* place = map_ + offset;
    if (checked_[track] == Check::Unchecked && in_hole(offset, layout_.record_size)) checked_[track] = Check::Hole;
    if (checked_[track] == Check::Hole) return zero_record_.data();
    if (checked_[track] == Check::Unchecked && range_has_hole(lock_fd_, offset, layout_.record_size) &&
        !give_blocks_to_read(track)) {
        // Part data, part hole (a neighbour's write gave it a shared page,
        // or a block of it was punched out), and no blocks to be had for the
        // hole: read by a call, since reading the hole through the mapping
        // on a full tmpfs would fault.
        std::vector<std::uint8_t>& copy = read_copies_[track];
        copy.assign(layout_.record_size, 0);
        if (!read_all(lock_fd_, copy.data(), copy.size(), offset)) {
            const std::string why = read_error_text();
            problem_ = path_ + ": cannot read the track record of " + track_name(track) + " (" + why + ")";
            read_copies_.erase(track);
            return nullptr;
        }
        const auto sound = check_record(layout_, header_.geometry, track, copy);
        checked_[track] = sound ? Check::Copied : Check::Damaged;
        if (!sound) {
            problem_ = path_ + ": the track record of " + track_name(track) + " is damaged (" + sound.error() + ")";
            read_copies_.erase(track);
        }
    }
    if (checked_[track] == Check::Copied) return read_copies_[track].data();
    if (checked_[track] == Check::Unchecked) {
        const auto sound =
            check_record(layout_, header_.geometry, track, std::span<const std::uint8_t>(place, layout_.record_size));
        checked_[track] = sound ? Check::Sound : Check::Damaged;
        if (!sound)
            problem_ = path_ + ": the track record of " + track_name(track) + " is damaged (" + sound.error() + ")";
    }
    if (checked_[track] == Check::Damaged) {
        if (problem_.find(track_name(track) + " is damaged") == std::string::npos)
            problem_ = path_ + ": the track record of " + track_name(track) + " is damaged";
        return nullptr;
    }
    return place;
}

// A record wholly inside a hole of the file reads as zeros, a track never
// written: sound without being looked at. The holes are asked of the file
// system, so a large image that is mostly holes is checked quickly.
void DiskImage::mark_records_in_holes() {
    const auto file_size = static_cast<off_t>(layout_.file_size);
    off_t at = static_cast<off_t>(layout_.records_offset);
    while (at < file_size) {
        off_t data = ::lseek(lock_fd_, at, SEEK_DATA);
        if (data < 0) {
            if (errno != ENXIO) return;  // no hole information: every record is read
            data = file_size;
        }
        const std::uint64_t hole_start = static_cast<std::uint64_t>(at) - layout_.records_offset;
        const std::uint64_t hole_end = static_cast<std::uint64_t>(data) - layout_.records_offset;
        for (std::uint64_t t = (hole_start + layout_.record_size - 1) / layout_.record_size;
             t < layout_.tracks && (t + 1) * layout_.record_size <= hole_end; ++t) {
            if (checked_[t] == Check::Unchecked && !(journal_stands_for_ && *journal_stands_for_ == t))
                checked_[t] = Check::Hole;
        }
        if (data >= file_size) return;
        at = ::lseek(lock_fd_, data, SEEK_HOLE);
        if (at < 0) return;
    }
}

Result<void> DiskImage::check_every_record() {
    mark_records_in_holes();
    for (std::size_t t = 0; t < layout_.tracks; ++t)
        if (record(t) == nullptr) return Failure{problem_};
    return done();
}

std::vector<DiskImage::DamagedRecord> DiskImage::damaged_records() {
    mark_records_in_holes();
    std::vector<DamagedRecord> damaged;
    for (std::size_t t = 0; t < layout_.tracks; ++t)
        if (record(t) == nullptr) damaged.push_back({t, problem_});
    return damaged;
}

Result<void> DiskImage::reset_to_unformatted(std::size_t track) {
    if (access_ != ImageAccess::ReadWrite) {
        problem_ = path_ + ": opened read-only";
        return Failure{problem_};
    }
    // An unformatted record is all zeros but for what commit fills in.
    std::memset(scratch(), 0, layout_.record_size);
    if (!commit(track)) return Failure{problem_};
    return done();
}

std::uint8_t* DiskImage::scratch() {
    if (access_ != ImageAccess::ReadWrite) return nullptr;
    return map_ + layout_.journal_offset + kJournalPrefixBytes;
}

bool DiskImage::allocate(std::uint64_t offset, std::size_t length) {
    if (write_through_calls_) return true;
    for (;;) {
        if (file_calls().fallocate(write_fd_, 0, static_cast<off_t>(offset), static_cast<off_t>(length)) == 0) {
            // The pages are made writable in the mapping in one go rather
            // than by a fault per page (a hint: without it the faults come).
            const std::uint64_t first_page = offset / kImageAlignment * kImageAlignment;
            ::madvise(map_ + first_page, static_cast<std::size_t>(offset + length - first_page), MADV_POPULATE_WRITE);
            return true;
        }
        if (errno == EINTR) continue;
        if (errno == EOPNOTSUPP) {
            write_through_calls_ = true;
            return true;
        }
        return false;
    }
}

// A record partly in a hole of an image open for writing is given its
// blocks, as its commit would give them, and then read through the mapping
// like any other: a copy made here would be a heap allocation in the middle
// of a format (the first record of each chunk shares a page with the last
// one written, and without fallocate every record its neighbour's). The
// hole's bytes read as zeros before and after. False, with nothing changed
// that a caller sees, when the blocks cannot be had.
bool DiskImage::give_blocks_to_read(std::size_t track) {
    if (access_ != ImageAccess::ReadWrite) return false;
    if (!write_through_calls_) {
        if (!allocate_chunk_of(track)) return false;
        if (!write_through_calls_) return true;
    }
    // No fallocate: the record is written back as it reads, its hole as the
    // zeros it reads as, which gives the hole its blocks and changes no byte
    // of the file (a kill in the middle leaves it as it was).
    const std::uint64_t offset = layout_.record_offset(track);
    return read_all(lock_fd_, call_buffer_.data(), layout_.record_size, offset) &&
           write_all(write_fd_, call_buffer_.data(), layout_.record_size, offset);
}

bool DiskImage::allocate_chunk_of(std::size_t track) {
    const std::size_t chunk = track / kTracksPerChunk;
    if (chunk_allocated_[chunk]) return true;
    const std::size_t first = chunk * kTracksPerChunk;
    const std::size_t count = std::min(kTracksPerChunk, layout_.tracks - first);
    if (!allocate(layout_.record_offset(first), count * layout_.record_size)) return false;
    chunk_allocated_[chunk] = true;
    return true;
}

bool DiskImage::commit(std::size_t track) {
    if (access_ != ImageAccess::ReadWrite) {
        problem_ = path_ + ": opened read-only";
        return false;
    }
    // The replay at open keeps whichever of the journal and the record in
    // place is newer, so a track's sequence only ever grows.
    // (A track not read since the open keeps the running number: after a
    // kill between the two writes its record in place is then either torn,
    // and replaced from the journal, or the intact old one.)
    std::uint64_t sequence = next_sequence_;
    if (checked_[track] == Check::Sound || checked_[track] == Check::Copied) {
        const std::uint8_t* old = checked_[track] == Check::Copied ? read_copies_[track].data()
                                                                   : map_ + layout_.record_offset(track);
        sequence = std::max(sequence, RecordView(old, layout_.max_ids).sequence() + 1);
    }

    if (!allocate_chunk_of(track)) return write_failed(track);

    std::uint8_t* journal = map_ + layout_.journal_offset;
    std::uint8_t* record = journal + kJournalPrefixBytes;
    seal_record(layout_, record, track, sequence);
    put32(journal + 4, kJournalMagic);
    put32(journal + 8, static_cast<std::uint32_t>(track));
    put32(journal + 12, 0);
    // The frame's CRC last: until it is written the journal reads as torn.
    put32(journal, crc32(std::span<const std::uint8_t>(journal + 4, kJournalCrcSpan)));
    if (write_through_calls_) {
        if (!commit_by_writes(track)) return false;
    } else {
        if (commit_observer_) commit_observer_(CommitStep::JournalStored, track, false);
        std::memcpy(map_ + layout_.record_offset(track), record, layout_.record_size);
        if (commit_observer_) commit_observer_(CommitStep::RecordStored, track, false);
    }
    // A copied record is kept up to date rather than dropped: the drive may
    // still hold a pointer into it.
    if (checked_[track] == Check::Copied)
        std::memcpy(read_copies_[track].data(), journal + kJournalPrefixBytes, layout_.record_size);
    else
        checked_[track] = Check::Sound;
    next_sequence_ = sequence + 1;
    return true;
}

// Without fallocate a store into a hole of the mapping could fault on a full
// file system; the calls report it instead. The mapping shares the file's
// pages, so it sees what they write.
bool DiskImage::commit_by_writes(std::size_t track) {
    const std::uint8_t* journal = map_ + layout_.journal_offset;
    std::vector<std::uint8_t>& copy = call_buffer_;
    std::memcpy(copy.data(), journal, layout_.journal_size);
    if (!write_all(write_fd_, copy.data(), copy.size(), layout_.journal_offset)) {
        // The journal was sealed through the mapping, so the file's pages
        // hold it whole all the same: torn again, or the next open would
        // replay the write this one reports as not made.
        put32(map_ + layout_.journal_offset, ~get32(copy.data()));
        return write_failed(track);
    }
    if (commit_observer_) commit_observer_(CommitStep::JournalStored, track, true);
    if (!write_all(write_fd_, copy.data() + kJournalPrefixBytes, layout_.record_size, layout_.record_offset(track)))
        return write_failed(track);
    if (commit_observer_) commit_observer_(CommitStep::RecordStored, track, true);
    return true;
}

// The host's error of the write that failed (read first, before anything
// else can change errno), for the drive to hand up.
bool DiskImage::write_failed(std::size_t track) {
    const std::string why = write_error_text();
    problem_ = path_ + ": cannot write " + track_name(track) + " (" + why + ")";
    io_failed_ = true;
    return false;
}

Result<void> DiskImage::sync() {
    if (access_ != ImageAccess::ReadWrite) return done();
    if (file_calls().msync(map_, map_bytes_, MS_SYNC) != 0)
        return Failure{path_ + ": cannot write the image to its file (" + errno_text() + ")"};
    if (file_calls().fsync(write_fd_) != 0)
        return Failure{path_ + ": cannot write the image to its device (" + errno_text() + ")"};
    return done();
}

Result<void> DiskImage::create(const std::string& path, const ImageHeader& header, bool force) {
    if (const auto sound = check_geometry(header.geometry); !sound)
        return Failure{path + ": impossible geometry: " + sound.error()};
    if (header.defects.size() > kMaxImageDefects)
        return Failure{path + ": more than " + std::to_string(kMaxImageDefects) + " defects"};
    for (const DefectSpot& spot : header.defects)
        if (const auto sound = check_defect(header.geometry, spot); !sound) return Failure{path + ": " + sound.error()};
    if (const auto sound = check_seek_profile(header.seek_profile); !sound)
        return Failure{path + ": impossible seek profile: " + sound.error()};

    struct stat existing{};
    if (::lstat(path.c_str(), &existing) == 0) {
        // --force replaces only a regular file, so it is suggested only for one.
        if (!S_ISREG(existing.st_mode)) return Failure{path + ": exists and is not a regular file"};
        if (!force) return Failure{path + ": already exists (use --force to replace it)"};
        // Replacing an image under a running program would leave it writing to
        // a file nobody can open again.
        Fd busy{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
        if (busy.fd >= 0 && ::flock(busy.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            return Failure{path + ": the image is in use by another program"};
    }

    // Build the new file beside the target and move it into place whole, so
    // that an interrupted create leaves no half-written image behind.
    const auto slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string temp = dir + "/.quarnex-image-XXXXXX";
    Fd fd{create_unique_file(temp)};
    if (fd.fd < 0) return Failure{path + ": cannot create (" + errno_text() + ")"};
    const auto abandon = [&](const std::string& problem) {
        ::unlink(temp.c_str());
        return Failure{path + ": " + problem};
    };
    const ImageLayout l = ImageLayout::of(header.geometry, header.defects.size());
    const std::vector<std::uint8_t> bytes = encode_header(header);
    if (!write_all(fd.fd, bytes.data(), bytes.size(), 0)) return abandon("cannot write (" + write_error_text() + ")");
    if (file_calls().ftruncate(fd.fd, static_cast<off_t>(l.file_size)) != 0)
        return abandon("cannot size the image (" + errno_text() + ")");
    if (force) {
        if (::rename(temp.c_str(), path.c_str()) != 0) return abandon("cannot replace (" + errno_text() + ")");
    } else {
        // link() refuses an existing target atomically, unlike rename().
        if (::link(temp.c_str(), path.c_str()) != 0) {
            const bool exists = errno == EEXIST;
            const std::string why = errno_text();
            struct stat now{};
            const bool regular = ::lstat(path.c_str(), &now) == 0 && S_ISREG(now.st_mode);
            return abandon(!exists   ? "cannot create (" + why + ")"
                           : regular ? "already exists (use --force to replace it)"
                                     : "exists and is not a regular file");
        }
        ::unlink(temp.c_str());
    }
    return done();
}

}  // namespace quarnex::sim
