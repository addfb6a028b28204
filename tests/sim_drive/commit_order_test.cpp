// The order in which a commit's two stores reach the file, seen between
// them, on both paths: through the mapping after fallocate, and by pwrite
// calls where the file system cannot allocate ahead. And the sequence
// numbers a commit hands out when the journal gave none at open.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/drive/crc32.h"
#include "sim/drive/disk_image.h"
#include "sim/drive/image_drive.h"
#include "tests/support/files.h"
#include "tests/support/sector_ids.h"

namespace quarnex {
using namespace sim;
namespace {

constexpr Geometry kGeometry{6, 2, kMfmBytesPerTrack};
constexpr std::size_t kTrack = 2 * 2 + 1;  // cylinder 2, head 1

// The bytes of the file as another process sees them now.
std::vector<std::uint8_t> read_range(const std::string& path, std::uint64_t offset, std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::pread(fd, bytes.data(), size, static_cast<off_t>(offset)), static_cast<ssize_t>(size));
    ::close(fd);
    return bytes;
}

struct Seen {
    CommitStep step;
    std::size_t track;
    bool by_calls;
    std::vector<std::uint8_t> journal;
    std::vector<std::uint8_t> place;
    std::vector<std::uint8_t> file;
};

struct Path {
    const char* name;
    bool allocate_ahead;
};

class CommitOrder : public ::testing::TestWithParam<Path> {
protected:
    test::TempDir dir;
    std::string path = dir.file("d.img");
    ImageLayout layout = ImageLayout::of(kGeometry, 0);
};

TEST_P(CommitOrder, TheJournalIsCompleteBeforeTheRecordInPlaceChanges) {
    ASSERT_TRUE(DiskImage::create(path, {kGeometry, {}, 3}, false).ok());
    Result<std::unique_ptr<DiskImage>> opened = DiskImage::open(path, ImageAccess::ReadWrite, {GetParam().allocate_ahead});
    ASSERT_TRUE(opened) << opened.error();
    DiskImage* image = opened->get();
    ImageDrive drive(std::move(opened).value());
    ASSERT_EQ(drive.format_track(2, 1, test::plain_track(2, 1, 17)), FormatStatus::Ok);
    ASSERT_EQ(drive.write_sector(2, 1, 5, test::filled_sector(0x11)), SectorStatus::Ok);
    const std::vector<std::uint8_t> old_place = read_range(path, layout.record_offset(kTrack), layout.record_size);

    std::vector<Seen> seen;
    image->observe_commits([&](CommitStep step, std::size_t track, bool by_calls) {
        seen.push_back({step, track, by_calls, read_range(path, layout.journal_offset, layout.journal_size),
                        read_range(path, layout.record_offset(kTrack), layout.record_size), test::file_bytes(path)});
    });
    ASSERT_EQ(drive.write_sector(2, 1, 5, test::filled_sector(0x22)), SectorStatus::Ok);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].step, CommitStep::JournalStored);
    EXPECT_EQ(seen[1].step, CommitStep::RecordStored);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.track, kTrack);
        EXPECT_EQ(s.by_calls, !GetParam().allocate_ahead) << "the commit took the other path";
    }

    // After the first store: a sound journal of the track carrying the new
    // record, and the old record in place untouched.
    const std::vector<std::uint8_t>& journal = seen[0].journal;
    const std::span<const std::uint8_t> frame(journal);
    EXPECT_EQ(get32(journal.data()), crc32(frame.subspan(4, 16))) << "the journal's frame is torn";
    EXPECT_EQ(get32(journal.data() + 4), kJournalMagic);
    EXPECT_EQ(get32(journal.data() + 8), kTrack);
    const Result<DecodedRecord> carried = decode_record(layout, kGeometry, kTrack, frame.subspan(kJournalPrefixBytes));
    ASSERT_TRUE(carried) << carried.error();
    EXPECT_EQ(carried->contents.data[4 * kSectorBytes], 0x22) << "the journal holds the new sector 5";
    EXPECT_EQ(seen[0].place, old_place) << "the record in place changed before the journal was complete";

    // After the second: the record in place is the journal's.
    EXPECT_TRUE(std::equal(seen[1].place.begin(), seen[1].place.end(), journal.begin() + kJournalPrefixBytes));

    // A kill between the two, with the store in place torn half way, leaves
    // a file that opens with the new track.
    std::vector<std::uint8_t> killed = seen[0].file;
    std::copy_n(journal.begin() + kJournalPrefixBytes, layout.record_size / 2,
                killed.begin() + static_cast<std::ptrdiff_t>(layout.record_offset(kTrack)));
    const std::string copy = dir.file("killed.img");
    ASSERT_TRUE(test::write_file(copy, killed));
    auto reopened = open_image_drive(copy, ImageAccess::ReadOnly);
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ((*reopened)->read_sector(2, 1, 5), test::filled_sector(0x22));
}

void PrintTo(const Path& p, std::ostream* out) { *out << p.name; }

const Path kPaths[] = {{"ThroughTheMapping", true}, {"ByWriteCalls", false}};
INSTANTIATE_TEST_SUITE_P(Paths, CommitOrder, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path>& p) { return std::string(p.param.name); });

// A journal that was torn or empty at open gives no sequence number to go
// on from: a write to a track must still get one above the record it
// replaces, or a kill in its commit would let the older record in place win
// over the journal's copy of the newer one.
struct JournalAtOpen {
    const char* name;
    void (*spoil)(std::vector<std::uint8_t>& file, const ImageLayout& layout);
};

void PrintTo(const JournalAtOpen& j, std::ostream* out) { *out << j.name; }

const JournalAtOpen kJournals[] = {
    {"Torn", [](auto& file, const ImageLayout& l) { file[l.journal_offset + kJournalPrefixBytes + 100] ^= 0x08; }},
    {"Empty",
     [](auto& file, const ImageLayout& l) {
         std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(l.journal_offset), l.journal_size, 0);
     }},
};

class SequenceAfterOpen : public ::testing::TestWithParam<JournalAtOpen> {};

TEST_P(SequenceAfterOpen, AWriteToASoundTrackGoesAboveItsRecord) {
    test::TempDir dir;
    const std::string path = dir.file("d.img");
    const ImageLayout l = ImageLayout::of(kGeometry, 0);
    ASSERT_TRUE(DiskImage::create(path, {kGeometry, {}, 3}, false).ok());
    const auto sequence_in_place = [&] {
        const std::vector<std::uint8_t> place = read_range(path, l.record_offset(kTrack), l.record_size);
        const Result<DecodedRecord> r = decode_record(l, kGeometry, kTrack, place);
        EXPECT_TRUE(r) << r.error();
        return r ? r->sequence : 0;
    };
    {
        auto opened = open_image_drive(path, ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        // One format and four writes: the commits numbered 1 to 5.
        ASSERT_EQ((*opened)->format_track(2, 1, test::plain_track(2, 1, 17)), FormatStatus::Ok);
        for (std::uint8_t v = 1; v <= 4; ++v)
            ASSERT_EQ((*opened)->write_sector(2, 1, 3, test::filled_sector(v)), SectorStatus::Ok);
    }
    ASSERT_EQ(sequence_in_place(), 5u);
    std::vector<std::uint8_t> file = test::file_bytes(path);
    GetParam().spoil(file, l);
    ASSERT_TRUE(test::write_file(path, file));

    auto opened = open_image_drive(path, ImageAccess::ReadWrite);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_FALSE((*opened)->image().journal_replayed());
    ASSERT_EQ((*opened)->write_sector(2, 1, 3, test::filled_sector(0x77)), SectorStatus::Ok);
    EXPECT_EQ(sequence_in_place(), 6u);
    // And a new format of the track, which reads nothing of it first.
    ASSERT_EQ((*opened)->format_track(2, 1, test::plain_track(2, 1, 16)), FormatStatus::Ok);
    EXPECT_EQ(sequence_in_place(), 7u);
}

INSTANTIATE_TEST_SUITE_P(Journals, SequenceAfterOpen, ::testing::ValuesIn(kJournals),
                         [](const ::testing::TestParamInfo<JournalAtOpen>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quarnex
