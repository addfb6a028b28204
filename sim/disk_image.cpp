/*
 * Keeps a simulated disk in one regular file: a checksummed header, a journal with room for one
 * track record, and a record of fixed size for each track. ImageLayout::of derives the offsets
 * from the geometry and the defect count, and the encode and decode functions mirror each other
 * over them. DiskImage::open() locks the file, decodes the header and loads the tracks, taking the
 * journal's copy where the record in place is damaged or older. write_track() writes the journal
 * first and the record second, and create() builds a new file beside its target before giving it
 * the final name.
 */
#include "sim/disk_image.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "sim/crc32.h"

namespace quarnex::sim {
namespace {

// Little-endian field access; the format never depends on the host's order.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* p, std::uint32_t v) {
    // Byte i takes the bits from 8 * i up, so 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) {
    std::uint32_t v = 0;
    // Starts at the highest byte, so each shift makes room for the next lower one.
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::uint64_t get64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Rounds up to a multiple of kImageAlignment and leaves a multiple as it is: if the alignment were
// 512, 513 would give 1024 and 512 would stay 512.
std::uint64_t align_up(std::uint64_t n) { return (n + kImageAlignment - 1) / kImageAlignment * kImageAlignment; }

bool all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// Header field offsets.
constexpr std::size_t kVersionAt = 8, kHeaderBytesAt = 12, kCylindersAt = 16, kHeadsAt = 18,
                      kBytesPerTrackAt = 20, kSeedAt = 24, kMaxIdsAt = 32, kRecordSizeAt = 36,
                      kJournalOffsetAt = 40, kRecordsOffsetAt = 48, kDefectCountAt = 56;
constexpr std::uint8_t kDefectIntermittent = 0x01;

// The journal's CRC covers its frame and the CRC of the record it carries;
// the record's own CRC covers the rest, so the bytes are summed once.
constexpr std::size_t kJournalCrcSpan = kJournalPrefixBytes - 4 + 4;

// Record field offsets.
constexpr std::size_t kRecTrackAt = 4, kRecSequenceAt = 8, kRecFormattedAt = 16, kRecCountAt = 17;

std::string errno_text() { return std::strerror(errno); }

// Runs pread or pwrite until the whole range has moved (a regular file may
// still answer short, and a signal may interrupt the call).
template <typename Byte, typename Transfer>
bool transfer_all(int fd, Byte* buffer, std::size_t size, std::uint64_t offset, Transfer transfer) {
    while (size > 0) {
        const ssize_t n = transfer(fd, buffer, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        // pread answers 0 at the end of the file. That counts as a failure, since the range cannot
        // be filled and repeating the call would never end.
        if (n <= 0) return false;
        buffer += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

bool read_all(int fd, std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
    return transfer_all(fd, buffer, size, offset, ::pread);
}

bool write_all(int fd, const std::uint8_t* buffer, std::size_t size, std::uint64_t offset) {
    return transfer_all(fd, buffer, size, offset, ::pwrite);
}

// A plain owned descriptor, closed on every way out of open().
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Leaves -1 behind, so the destructor no longer closes what the caller has taken over.
    int release() { return std::exchange(fd, -1); }
};

struct Journal {
    std::size_t track = 0;
    // A view into the bytes given to decode_journal(), which must outlive it.
    std::span<const std::uint8_t> record;
};

// A journal whose CRC and frame are sound, or nothing (empty or torn).
std::optional<Journal> decode_journal(const ImageLayout& layout, std::span<const std::uint8_t> bytes) {
    if (bytes.size() != layout.journal_size || all_zero(bytes)) return std::nullopt;
    // Passing this check says nothing about the body of the record, only about its leading CRC;
    // open() runs the record through decode_record() before using it.
    if (get32(bytes.data()) != crc32(bytes.subspan(4, kJournalCrcSpan))) return std::nullopt;
    if (get32(bytes.data() + 4) != kJournalMagic) return std::nullopt;
    const std::size_t track = get32(bytes.data() + 8);
    if (track >= layout.tracks) return std::nullopt;
    return Journal{track, bytes.subspan(kJournalPrefixBytes)};
}

}  // namespace

ImageLayout ImageLayout::of(const Geometry& geometry, std::size_t defect_count) {
    ImageLayout l;
    l.tracks = static_cast<std::size_t>(geometry.cylinders) * geometry.heads;
    l.max_ids = max_ids_per_track(geometry.bytes_per_track);
    // Each record has room for the most sectors a track can hold, with 5 ID bytes and kSectorBytes
    // of data apiece, so its size does not depend on what the track holds.
    l.record_size = kRecordPrefixBytes + l.max_ids * (5 + kSectorBytes);
    // The last 4 bytes are the header's own CRC, which follows the defect list directly.
    l.header_bytes = kHeaderFixedBytes + defect_count * kDefectEntryBytes + 4;
    l.journal_offset = align_up(l.header_bytes);
    l.journal_size = kJournalPrefixBytes + l.record_size;
    l.records_offset = align_up(l.journal_offset + l.journal_size);
    l.file_size = l.records_offset + static_cast<std::uint64_t>(l.tracks) * l.record_size;
    return l;
}

// The buffer starts as zeros, so bytes that no field claims are the same on each run. The sizes
// and offsets are stored although they follow from the geometry, because decode_header() compares
// them with its own.
std::vector<std::uint8_t> encode_header(const ImageHeader& h) {
    const ImageLayout l = ImageLayout::of(h.geometry, h.defects.size());
    std::vector<std::uint8_t> bytes(l.header_bytes, 0);
    std::uint8_t* p = bytes.data();
    std::memcpy(p, kImageMagic, sizeof kImageMagic);
    put32(p + kVersionAt, kImageVersion);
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
    // Written last, since it covers everything before it. After the loop d stands just past the
    // last defect, which is header_bytes - 4.
    put32(d, crc32(std::span<const std::uint8_t>(bytes).first(l.header_bytes - 4)));
    return bytes;
}

// The checks run in an order where each makes the next one's reads valid: magic, fixed part,
// version, list size, checksum, and only then the meaning of the fields. The header is set at the
// very end, so a result that has one passed them all; otherwise problem holds the reason. The
// bytes may run past the header, as open() reads enough for the longest defect list.
HeaderDecode decode_header(std::span<const std::uint8_t> bytes, std::uint64_t file_size) {
    HeaderDecode r;
    if (bytes.size() < sizeof kImageMagic || std::memcmp(bytes.data(), kImageMagic, sizeof kImageMagic) != 0) {
        r.problem = "not a disk image (wrong magic)";
        return r;
    }
    if (bytes.size() < kHeaderFixedBytes) {
        r.problem = "truncated: the header is incomplete";
        r.truncated = true;
        return r;
    }
    const std::uint8_t* p = bytes.data();
    const std::uint32_t version = get32(p + kVersionAt);
    if (version != kImageVersion) {
        r.problem = "image format version " + std::to_string(version) + ", this program reads version " +
                    std::to_string(kImageVersion);
        return r;
    }
    const std::uint32_t defect_count = get32(p + kDefectCountAt);
    const std::uint32_t header_bytes = get32(p + kHeaderBytesAt);
    // This comes before the checksum because header_bytes says where the checksum lies. The two
    // numbers must agree: a count of 2 needs exactly two entries between the fixed part and the
    // CRC.
    if (defect_count > kMaxImageDefects ||
        header_bytes != kHeaderFixedBytes + defect_count * kDefectEntryBytes + 4) {
        r.problem = "corrupt header (header size " + std::to_string(header_bytes) + " for " +
                    std::to_string(defect_count) + " defects)";
        return r;
    }
    if (bytes.size() < header_bytes) {
        r.problem = "truncated: the header is incomplete";
        r.truncated = true;
        return r;
    }
    if (get32(p + header_bytes - 4) != crc32(bytes.first(header_bytes - 4))) {
        r.problem = "header checksum mismatch";
        return r;
    }
    ImageHeader h;
    h.geometry = {get16(p + kCylindersAt), p[kHeadsAt], get32(p + kBytesPerTrackAt)};
    h.seed = get64(p + kSeedAt);
    if (const auto problem = geometry_problem(h.geometry)) {
        r.problem = "impossible geometry: " + *problem;
        return r;
    }
    const ImageLayout l = ImageLayout::of(h.geometry, defect_count);
    // Later reads go by the derived layout, so an image written with other limits is refused here
    // instead of being read at the wrong offsets.
    if (get32(p + kMaxIdsAt) != l.max_ids || get32(p + kRecordSizeAt) != l.record_size ||
        get64(p + kJournalOffsetAt) != l.journal_offset || get64(p + kRecordsOffsetAt) != l.records_offset) {
        r.problem = "header sizes disagree with its geometry";
        return r;
    }
    const std::uint8_t* d = p + kHeaderFixedBytes;
    for (std::uint32_t i = 0; i < defect_count; ++i, d += kDefectEntryBytes) {
        // Only bit 0 is known: 0x01 marks an intermittent spot, while 0x02 or 0x03 refuses the
        // image.
        if ((d[3] & ~kDefectIntermittent) != 0) {
            r.problem = "defect " + std::to_string(i + 1) + " has unknown flags";
            return r;
        }
        const DefectSpot spot{get16(d), d[2], get32(d + 4), get32(d + 8), (d[3] & kDefectIntermittent) != 0};
        if (const auto problem = defect_problem(h.geometry, spot)) {
            r.problem = "defect outside the geometry: " + *problem;
            return r;
        }
        h.defects.push_back(spot);
    }
    // A file that is too long is refused as well, but only a short one sets truncated.
    if (file_size != l.file_size) {
        r.problem = (file_size < l.file_size ? "truncated: " : "wrong size: ") + std::to_string(file_size) +
                    " bytes, the header says " + std::to_string(l.file_size);
        r.truncated = file_size < l.file_size;
        return r;
    }
    r.header = std::move(h);
    return r;
}

// The contents may hold at most l.max_ids IDs, and data for no more sectors than that, because the
// buffer is sized for exactly that many.
std::vector<std::uint8_t> encode_record(const ImageLayout& l, std::size_t track, std::uint64_t sequence,
                                        const TrackContents& t) {
    std::vector<std::uint8_t> bytes(l.record_size, 0);
    std::uint8_t* p = bytes.data();
    put32(p + kRecTrackAt, static_cast<std::uint32_t>(track));
    put64(p + kRecSequenceAt, sequence);
    p[kRecFormattedAt] = t.formatted ? 1 : 0;
    p[kRecCountAt] = static_cast<std::uint8_t>(t.ids.size());
    std::uint8_t* ids = p + kRecordPrefixBytes;
    for (std::size_t k = 0; k < t.ids.size(); ++k) std::copy(t.ids[k].bytes.begin(), t.ids[k].bytes.end(), ids + 5 * k);
    // The data starts after the room for all max_ids IDs, not after those in use. With max_ids 20
    // and 3 IDs it begins 100 bytes past the prefix, not 15, and the unused ID bytes stay zero.
    std::copy(t.data.begin(), t.data.end(), ids + 5 * l.max_ids);
    // Must come last: it covers everything after its own 4 bytes, the track number and sequence
    // included.
    put32(p, crc32(std::span<const std::uint8_t>(bytes).subspan(4)));
    return bytes;
}

// Sets contents only for a sound record or one that is all zeros; in the other cases problem says
// what is wrong. The caller passes the track it expects, and the record must name the same one.
RecordDecode decode_record(const ImageLayout& l, const Geometry& g, std::size_t track,
                           std::span<const std::uint8_t> bytes) {
    RecordDecode r;
    if (bytes.size() != l.record_size) {
        r.problem = "record of the wrong size";
        return r;
    }
    // A track never written is all zeros (a hole in a sparse file).
    if (all_zero(bytes)) {
        r.contents = TrackContents{};
        return r;
    }
    const std::uint8_t* p = bytes.data();
    if (get32(p) != crc32(bytes.subspan(4))) {
        r.problem = "checksum mismatch";
        return r;
    }
    const std::size_t count = p[kRecCountAt];
    const bool formatted = p[kRecFormattedAt] == 1;
    // The CRC cannot show that a sound record lies in another track's place; the stored number
    // does.
    if (get32(p + kRecTrackAt) != track) {
        r.problem = "record belongs to track " + std::to_string(get32(p + kRecTrackAt));
        return r;
    }
    // An unformatted track may have no sectors, and the slots of a formatted one must fit on the
    // track: 10 sectors with slots of 600 bytes would need 6000. The limit on count also keeps the
    // copies below inside the record.
    if (p[kRecFormattedAt] > 1 || count > l.max_ids || (!formatted && count != 0) ||
        count * static_cast<std::uint64_t>(slot_length(count)) > g.bytes_per_track) {
        r.problem = "impossible track contents";
        return r;
    }
    TrackContents t;
    t.formatted = formatted;
    const std::uint8_t* ids = p + kRecordPrefixBytes;
    for (std::size_t k = 0; k < count; ++k) {
        SectorId id;
        std::copy_n(ids + 5 * k, 5, id.bytes.begin());
        t.ids.push_back(id);
    }
    const std::uint8_t* data = ids + 5 * l.max_ids;
    t.data.assign(data, data + count * kSectorBytes);
    r.sequence = get64(p + kRecSequenceAt);
    r.contents = std::move(t);
    return r;
}

std::vector<std::uint8_t> encode_journal(std::size_t track, std::span<const std::uint8_t> record) {
    std::vector<std::uint8_t> bytes(kJournalPrefixBytes + record.size(), 0);
    put32(bytes.data() + 4, kJournalMagic);
    put32(bytes.data() + 8, static_cast<std::uint32_t>(track));
    std::copy(record.begin(), record.end(), bytes.begin() + kJournalPrefixBytes);
    // The span starts at byte 4 and reaches through the magic and the track number to the record's
    // first 4 bytes, so the record must already carry its own CRC.
    put32(bytes.data(), crc32(std::span<const std::uint8_t>(bytes).subspan(4, kJournalCrcSpan)));
    return bytes;
}

// The lock goes with lock_fd_, so closing that one last lets other programs in only after the
// writing descriptor is gone.
DiskImage::~DiskImage() {
    if (write_fd_ >= 0) ::close(write_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

// Returns either an image or a message that starts with the path. One damaged track that the
// journal cannot replace fails the whole open. A read-only open uses the journal's copy in memory
// and leaves the file as it is; a writing open also puts that copy back in its place.
DiskImage::Opened DiskImage::open(const std::string& path, ImageAccess access) {
    const auto fail = [&](const std::string& problem) { return Opened{nullptr, path + ": " + problem}; };

    // Non-blocking, so that a named pipe or a device named by mistake is
    // refused below instead of hanging the open; on a regular file the flag
    // changes nothing.
    Fd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (fd.fd < 0) return fail("cannot open (" + errno_text() + ")");
    struct stat st{};
    if (::fstat(fd.fd, &st) != 0) return fail("cannot examine (" + errno_text() + ")");
    if (!S_ISREG(st.st_mode)) return fail("not a regular file");
    // Readers can share an image, while a writer needs it alone. LOCK_NB makes a conflict fail at
    // once instead of waiting for the other program.
    const int lock = access == ImageAccess::ReadWrite ? LOCK_EX : LOCK_SH;
    if (::flock(fd.fd, lock | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return fail("the image is in use by another program");
        return fail("cannot lock (" + errno_text() + ")");
    }
    const std::uint64_t file_size = static_cast<std::uint64_t>(st.st_size);

    // The header is at most the fixed part plus the largest defect list.
    std::vector<std::uint8_t> head(static_cast<std::size_t>(
        std::min<std::uint64_t>(file_size, kHeaderFixedBytes + kMaxImageDefects * kDefectEntryBytes + 4)));
    if (!read_all(fd.fd, head.data(), head.size(), 0)) return fail("cannot read (" + errno_text() + ")");
    HeaderDecode decoded = decode_header(head, file_size);
    if (!decoded.header) return fail(decoded.problem);

    std::unique_ptr<DiskImage> image(new DiskImage);
    image->path_ = path;
    image->access_ = access;
    image->header_ = std::move(*decoded.header);
    image->layout_ = ImageLayout::of(image->header_.geometry, image->header_.defects.size());
    const ImageLayout& l = image->layout_;

    std::vector<std::uint8_t> journal_bytes(l.journal_size);
    if (!read_all(fd.fd, journal_bytes.data(), journal_bytes.size(), l.journal_offset))
        return fail("cannot read the journal (" + errno_text() + ")");
    std::optional<Journal> journal = decode_journal(l, journal_bytes);
    RecordDecode journaled;
    if (journal) {
        // Decoding for the track named in the frame also refuses a record whose own track number
        // differs.
        journaled = decode_record(l, image->header_.geometry, journal->track, journal->record);
        if (!journaled.contents) journal.reset();  // sound frame, unsound record: treat as torn
    }

    image->tracks_.resize(l.tracks);
    std::vector<std::uint8_t> record(l.record_size);
    std::uint64_t highest_sequence = 0;
    for (std::size_t t = 0; t < l.tracks; ++t) {
        if (!read_all(fd.fd, record.data(), record.size(), l.record_offset(t)))
            return fail("cannot read track " + std::to_string(t) + " (" + errno_text() + ")");
        RecordDecode r = decode_record(l, image->header_.geometry, t, record);
        // The journal holds the last track written; its record in place may
        // be torn, or complete and equal, but never newer.
        if (journal && journal->track == t && (!r.contents || r.sequence <= journaled.sequence)) {
            // With the journal at sequence 9, a record in place at 8 is out of date and has to be
            // replaced. One at 9 with the same bytes is the normal state after a completed write,
            // and then nothing needs to go back to the file.
            if (!r.contents || r.sequence < journaled.sequence ||
                !std::equal(record.begin(), record.end(), journal->record.begin()))
                image->journal_replayed_ = true;
            r = journaled;
        }
        if (!r.contents) {
            const Geometry& g = image->header_.geometry;
            // Tracks are numbered head by head within a cylinder: with 4 heads, track 9 is
            // cylinder 2 head 1.
            return fail("track record of cylinder " + std::to_string(t / g.heads) + " head " +
                        std::to_string(t % g.heads) + " is damaged (" + r.problem + ")");
        }
        highest_sequence = std::max(highest_sequence, r.sequence);
        image->tracks_[t] = std::move(*r.contents);
    }
    // Above every sequence loaded, so the next write counts as newer when a journal is compared
    // with a record in place.
    image->next_sequence_ = highest_sequence + 1;

    if (access == ImageAccess::ReadWrite) {
        Fd wfd{::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
        if (wfd.fd < 0) return fail("cannot open for writing (" + errno_text() + ")");
        struct stat wst{};
        // The path is opened a second time by name, and the lock is on the file opened first.
        // Without the same inode and device, writes would go to a file that is not locked.
        if (::fstat(wfd.fd, &wst) != 0 || wst.st_ino != st.st_ino || wst.st_dev != st.st_dev)
            return fail("the file was replaced while it was being opened");
        // journal_replayed_ is set only while journal holds a value, so the pointer is valid here.
        if (image->journal_replayed_ &&
            !write_all(wfd.fd, journal->record.data(), journal->record.size(), l.record_offset(journal->track)))
            return fail("cannot replay the journal (" + errno_text() + ")");
        image->write_fd_ = wfd.release();
    }
    // Until this point each early return closes the descriptor through Fd; from here the image's
    // destructor does it.
    image->lock_fd_ = fd.release();
    return Opened{std::move(image), {}};
}

// Writes the file only and leaves tracks_ as it is. The journal must go first: if the program
// stops while the record is being overwritten, the journal already has the whole new copy, and if
// it stops during the journal, the old record is still intact. In the other order, a torn record
// could be left with a journal that belongs to another track.
bool DiskImage::write_track(std::size_t track, const TrackContents& contents) {
    if (write_fd_ < 0) {
        last_error_ = path_ + ": opened read-only";
        return false;
    }
    const std::vector<std::uint8_t> record = encode_record(layout_, track, next_sequence_, contents);
    const std::vector<std::uint8_t> journal = encode_journal(track, record);
    if (!write_all(write_fd_, journal.data(), journal.size(), layout_.journal_offset) ||
        !write_all(write_fd_, record.data(), record.size(), layout_.record_offset(track))) {
        last_error_ = path_ + ": write failed (" + errno_text() + ")";
        return false;
    }
    // A failed write does not use up its number; the next attempt takes it again.
    ++next_sequence_;
    return true;
}

// Returns nothing on success and a message otherwise. The geometry and the defects pass the same
// checks as in decode_header(), so what is written here can be opened again.
std::optional<std::string> DiskImage::create(const std::string& path, const ImageHeader& header, bool force) {
    if (const auto problem = geometry_problem(header.geometry)) return path + ": impossible geometry: " + *problem;
    if (header.defects.size() > kMaxImageDefects)
        return path + ": more than " + std::to_string(kMaxImageDefects) + " defects";
    for (const DefectSpot& spot : header.defects)
        if (const auto problem = defect_problem(header.geometry, spot)) return path + ": " + *problem;

    struct stat existing{};
    // lstat looks at a symbolic link itself, so a link counts as existing even when its target is
    // missing, and with force it is refused as not regular.
    if (::lstat(path.c_str(), &existing) == 0) {
        if (!force) return path + ": already exists (use --force to replace it)";
        if (!S_ISREG(existing.st_mode)) return path + ": exists and is not a regular file";
        // Replacing an image under a running program would leave it writing to
        // a file nobody can open again.
        Fd busy{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
        if (busy.fd >= 0 && ::flock(busy.fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            return path + ": the image is in use by another program";
    }

    // Build the new file beside the target and move it into place whole, so
    // that an interrupted create leaves no half-written image behind.
    const auto slash = path.rfind('/');
    // rename() and link() work only within one file system, so the temporary file goes into the
    // target's own directory: "disk.img" gives ".", "/disk.img" gives "/" and "a/disk.img" gives
    // "a".
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    std::string temp = dir + "/.quarnex-image-XXXXXX";
    // mkstemp writes the name it chose into temp, which the later calls use. It creates the file
    // for its owner alone, hence the change of mode below.
    Fd fd{::mkstemp(temp.data())};
    if (fd.fd < 0) return path + ": cannot create (" + errno_text() + ")";
    // The callers' message, with its errno text, is complete before unlink runs and can change
    // errno.
    const auto abandon = [&](const std::string& problem) -> std::optional<std::string> {
        ::unlink(temp.c_str());
        return path + ": " + problem;
    };
    ::fchmod(fd.fd, 0644);
    const ImageLayout l = ImageLayout::of(header.geometry, header.defects.size());
    const std::vector<std::uint8_t> bytes = encode_header(header);
    if (!write_all(fd.fd, bytes.data(), bytes.size(), 0)) return abandon("cannot write (" + errno_text() + ")");
    // Extends the file with zeros and writes no tracks. The decoders read those zeros as an empty
    // journal and as tracks never written.
    if (::ftruncate(fd.fd, static_cast<off_t>(l.file_size)) != 0)
        return abandon("cannot size the image (" + errno_text() + ")");
    if (force) {
        // Replaces the old file in one step, so the path names either the old image or the
        // complete new one.
        if (::rename(temp.c_str(), path.c_str()) != 0) return abandon("cannot replace (" + errno_text() + ")");
    } else {
        // link() refuses an existing target atomically, unlike rename().
        if (::link(temp.c_str(), path.c_str()) != 0) {
            const bool exists = errno == EEXIST;
            return abandon(exists ? "already exists (use --force to replace it)"
                                  : "cannot create (" + errno_text() + ")");
        }
        ::unlink(temp.c_str());
    }
    return std::nullopt;
}

}  // namespace quarnex::sim
