// A formatted track whose record lost one 4 KiB block of the file (zeroed,
// or punched out as a hole) must read as damaged, never as a track that was
// never formatted: check and info name it and end with status 1, and the
// program stops at it with status 4. So must a record whose first bytes are
// allocated and corrupt while the rest of it lies in a hole, and one whose
// checksum is sound but whose end marker is not there. Where a lost block
// took one end of the record, the problem says which end reads as zeros. An
// image of the previous format version, which has no end marker, still opens.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "sim/drive/crc32.h"
#include "sim/drive/disk_image.h"
#include "sim/drive/image_drive.h"
#include "tests/support/files.h"
#include "tests/support/old_image.h"
#include "tests/support/run_binary.h"
#include "tests/support/sector_ids.h"
#include "tests/tools/run_tool.h"

namespace quarnex {
using namespace tools;
namespace {

using test::run_tool;
using test::ToolRun;

constexpr sim::Geometry kGeometry{6, 2, sim::kMfmBytesPerTrack};
constexpr std::size_t kTrack = 3 * 2 + 1;  // cylinder 3, head 1
constexpr std::uint64_t kBlock = 4096;

enum class Loss { Zeroed, Punched };

struct LostBlock {
    const char* name;
    // The block lost, from the record's layout.
    std::uint64_t (*block)(const sim::ImageLayout& layout);
    Loss loss;
    // Formatted only, the record's only non-zero bytes are its first hundred
    // or so and its end marker; a block in its middle holds data only once
    // sectors are written.
    bool sectors_written;
    // Why the record is damaged, as the problem gives it in parentheses.
    const char* detail;
};

std::uint64_t first_block(const sim::ImageLayout& l) { return l.record_offset(kTrack) / kBlock * kBlock; }
std::uint64_t last_block(const sim::ImageLayout& l) {
    return (l.record_offset(kTrack) + l.record_size - 1) / kBlock * kBlock;
}
std::uint64_t middle_block(const sim::ImageLayout& l) { return first_block(l) + kBlock; }

// The first block holds the record's first 24 bytes (its checksum, track and
// sequence) and the last its end marker; a block in the middle neither.
constexpr const char* kStartLost = "checksum mismatch: its start reads as zeros";
constexpr const char* kEndLost = "checksum mismatch: its end reads as zeros";
constexpr const char* kMiddleLost = "checksum mismatch";
const LostBlock kLosses[] = {
    {"FirstBlockZeroed", first_block, Loss::Zeroed, false, kStartLost},
    {"FirstBlockPunched", first_block, Loss::Punched, false, kStartLost},
    {"LastBlockZeroed", last_block, Loss::Zeroed, false, kEndLost},
    {"LastBlockPunched", last_block, Loss::Punched, false, kEndLost},
    {"MiddleBlockZeroed", middle_block, Loss::Zeroed, true, kMiddleLost},
    {"MiddleBlockPunched", middle_block, Loss::Punched, true, kMiddleLost},
};
void PrintTo(const LostBlock& c, std::ostream* out) { *out << c.name; }

bool lose_block(const std::string& path, std::uint64_t at, Loss loss) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok;
    if (loss == Loss::Punched) {
        ok = ::fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(at), kBlock) == 0;
    } else {
        const std::vector<std::uint8_t> zeros(kBlock, 0);
        ok = ::pwrite(fd, zeros.data(), kBlock, static_cast<off_t>(at)) == static_cast<ssize_t>(kBlock);
    }
    return ::close(fd) == 0 && ok;
}

// What check, info and the program say of the image; with a detail, the
// whole problem check lists for the track: file, track and why.
void expect_track_damaged(const std::string& image, const std::string& home, const std::string& what,
                          const char* detail = nullptr) {
    const std::string name =
        detail != nullptr ? image + ": the track record of cylinder 3 head 1 is damaged (" + detail + ")"
                          : "cylinder 3 head 1 is damaged";
    const ToolRun check = run_tool({"check", image});
    EXPECT_EQ(check.status, 1) << what << ": " << check.out << check.err;
    if (detail != nullptr) {
        EXPECT_EQ(check.out.substr(0, check.out.find('\n')), name) << what << ": " << check.out;
    }
    EXPECT_NE(check.out.find(name), std::string::npos) << what << ": " << check.out;
    const ToolRun info = run_tool({"info", image});
    EXPECT_EQ(info.status, 1) << what << ": " << info.err;
    EXPECT_NE(info.err.find(name), std::string::npos) << what << ": " << info.err;
    const test::ProcessResult verify = test::run_program({"--disk=" + image, "--keys=V{Enter}", "0", "6", "2"}, home);
    EXPECT_EQ(verify.exit_status, 4) << what << ": " << verify.err;
    EXPECT_NE(verify.err.find(image), std::string::npos) << what << ": " << verify.err;
    EXPECT_NE(verify.err.find(name), std::string::npos) << what << ": " << verify.err;
}

class LostBlockOfARecord : public ::testing::TestWithParam<LostBlock> {
protected:
    test::TempDir dir;
    std::string image = dir.file("d.img");
    sim::ImageLayout layout = sim::ImageLayout::of(kGeometry, 0);

    // Every track formatted with 17 sectors but the two beside 3/1, whose
    // records share its first and last blocks (so that the block lost
    // damages 3/1 alone); sector 4 of 3/1 flagged bad, and its other sectors
    // written when the case says so.
    void SetUp() override {
        ASSERT_EQ(run_tool({"create", image, "--cylinders=6", "--heads=2", "--seed=1"}).status, 0);
        auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        for (std::uint16_t c = 0; c < 6; ++c)
            for (std::uint8_t h = 0; h < 2; ++h) {
                const std::size_t track = c * 2u + h;
                if (track == kTrack - 1 || track == kTrack + 1) continue;
                auto ids = test::plain_track(c, h, 17);
                if (track == kTrack) ids[3] = test::sector_id(c, h, 4, true);
                ASSERT_EQ((*opened)->format_track(c, h, ids), sim::FormatStatus::Ok);
            }
        std::array<std::uint8_t, sim::kSectorBytes> data;
        data.fill(0x6D);
        for (std::uint8_t s = 1; s <= 17 && GetParam().sectors_written; ++s) {
            if (s == 4) continue;
            ASSERT_EQ((*opened)->write_sector(3, 1, s, data), sim::SectorStatus::Ok);
        }
        // The journal then holds another track: it would stand in for 3/1.
        ASSERT_EQ((*opened)->format_track(5, 1, test::plain_track(5, 1, 16)), sim::FormatStatus::Ok);
    }
};

TEST_P(LostBlockOfARecord, MakesTheTrackDamagedNotUnformatted) {
    ASSERT_EQ(run_tool({"check", image}).status, 0);
    // The block lies within the record.
    const std::uint64_t at = GetParam().block(layout);
    ASSERT_LT(at, layout.record_offset(kTrack) + layout.record_size);
    ASSERT_GT(at + kBlock, layout.record_offset(kTrack));
    ASSERT_TRUE(lose_block(image, at, GetParam().loss));
    expect_track_damaged(image, dir.path(), GetParam().name, GetParam().detail);
}

INSTANTIATE_TEST_SUITE_P(Blocks, LostBlockOfARecord, ::testing::ValuesIn(kLosses),
                         [](const ::testing::TestParamInfo<LostBlock>& p) { return std::string(p.param.name); });

// A track of room for one sector only: its record, 24 + 517 + 8 bytes of
// contents, is padded to 8192, so that a block of the file never holds it
// whole (and its neighbours with it).
TEST(LostBlockOfASmallRecord, MakesTheTrackDamaged) {
    test::TempDir dir;
    const std::string image = dir.file("small.img");
    ASSERT_EQ(run_tool({"create", image, "--cylinders=6", "--heads=2", "--bytes-per-track=600", "--seed=1"}).status, 0);
    const sim::Geometry geometry{6, 2, 600};
    const sim::ImageLayout l = sim::ImageLayout::of(geometry, 0);
    EXPECT_EQ(l.max_ids, 1u);
    {
        auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        // Cylinder 0, head 0 first: its record starts on a block of the file.
        ASSERT_EQ((*opened)->format_track(0, 0, test::plain_track(0, 0, 1)), sim::FormatStatus::Ok);
        ASSERT_EQ((*opened)->format_track(3, 1, test::plain_track(3, 1, 1)), sim::FormatStatus::Ok);
    }
    ASSERT_EQ(run_tool({"check", image}).status, 0);
    ASSERT_EQ(l.record_offset(0) % kBlock, 0u);
    ASSERT_TRUE(lose_block(image, l.record_offset(0), Loss::Punched));
    const ToolRun check = run_tool({"check", image});
    EXPECT_EQ(check.status, 1) << check.out;
    EXPECT_NE(check.out.find("cylinder 0 head 0 is damaged"), std::string::npos) << check.out;
}

TEST(PartlyAllocatedRecord, CorruptFirstBytesOverAHoleAreDamage) {
    test::TempDir dir;
    const std::string image = dir.file("d.img");
    ASSERT_EQ(run_tool({"create", image, "--cylinders=6", "--heads=2", "--seed=1"}).status, 0);
    const sim::ImageLayout l = sim::ImageLayout::of(kGeometry, 0);
    const std::uint64_t at = l.record_offset(kTrack);
    const int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::vector<std::uint8_t> garbage(64, 0x5C);
    ASSERT_EQ(::pwrite(fd, garbage.data(), garbage.size(), static_cast<off_t>(at)), 64);
    // The fixture holds: data at the record's start, a hole in the rest.
    EXPECT_EQ(::lseek(fd, static_cast<off_t>(at), SEEK_DATA), static_cast<off_t>(at));
    const off_t hole = ::lseek(fd, static_cast<off_t>(at), SEEK_HOLE);
    EXPECT_LT(static_cast<std::uint64_t>(hole), at + l.record_size);
    EXPECT_GT(static_cast<std::uint64_t>(hole), at);
    ::close(fd);
    expect_track_damaged(image, dir.path(), "corrupt start over a hole");
}

// A record of 3/1 whose end marker is gone or misspelt, its checksum then
// made good again over the changed bytes (as a program that wrote records
// without the marker would leave it): the checksum alone does not make it
// sound.
TEST(RecordWithoutItsEndMarker, IsDamagedThoughItsChecksumIsSound) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 8> last_bytes;
    };
    const Case cases[] = {
        {"marker zeroed", {0, 0, 0, 0, 0, 0, 0, 0}},
        {"marker misspelt", {'T', 'R', 'A', 'C', 'K', 'E', 'N', 'd'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string image = dir.file("d.img");
        ASSERT_EQ(run_tool({"create", image, "--cylinders=6", "--heads=2", "--seed=1"}).status, 0);
        {
            auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadWrite);
            ASSERT_TRUE(opened) << opened.error();
            ASSERT_EQ((*opened)->format_track(3, 1, test::plain_track(3, 1, 17)), sim::FormatStatus::Ok);
            // The journal then holds another track: it would stand in for 3/1.
            ASSERT_EQ((*opened)->format_track(5, 1, test::plain_track(5, 1, 16)), sim::FormatStatus::Ok);
        }
        ASSERT_EQ(run_tool({"check", image}).status, 0);

        const sim::ImageLayout l = sim::ImageLayout::of(kGeometry, 0);
        std::vector<std::uint8_t> bytes = test::file_bytes(image);
        const std::size_t at = static_cast<std::size_t>(l.record_offset(kTrack));
        const std::size_t marker_at = at + l.record_size - 8;
        ASSERT_EQ(std::string(bytes.begin() + static_cast<std::ptrdiff_t>(marker_at),
                              bytes.begin() + static_cast<std::ptrdiff_t>(marker_at + 8)),
                  "TRACKEND")
            << "the record ends in its marker before the case changes it";
        std::copy(c.last_bytes.begin(), c.last_bytes.end(), bytes.begin() + static_cast<std::ptrdiff_t>(marker_at));
        test::put_le32(bytes, at,
                       sim::crc32(std::span<const std::uint8_t>(bytes).subspan(at + 4, l.record_size - 4)));
        ASSERT_TRUE(test::write_file(image, bytes));
        expect_track_damaged(image, dir.path(), c.name, "no end marker");
    }
}

// Version 2 images, made before the end marker: they open, check sound, and
// a track formatted in them stays in their layout.
TEST(ImageOfTheLastVersion, OpensAndIsWrittenInItsOwnLayout) {
    test::TempDir dir;
    const std::string image = dir.file("v2.img");
    const sim::ImageHeader header{kGeometry, {{1, 0, 600, 1, false}}, 9};
    sim::TrackContents track{true, test::plain_track(2, 0, 17), std::vector<std::uint8_t>(17 * 512, 0xE5)};
    ASSERT_TRUE(test::write_old_image(image, header, 2, {{2 * 2, 4, track}}));
    const sim::ImageLayout v2 = sim::ImageLayout::of(kGeometry, 1, 2);
    EXPECT_EQ(v2.record_size, 24u + 18u * 517u);

    const ToolRun check = run_tool({"check", image});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    const ToolRun info = run_tool({"info", image});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find("Formatted tracks:  1 of 12"), std::string::npos) << info.out;
    const test::ProcessResult verify = test::run_program({"--disk=" + image, "--keys=V{Enter}", "0", "6", "2"},
                                                         dir.path());
    EXPECT_EQ(verify.exit_status, 3) << verify.err;
    {
        auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ((*opened)->image().version(), 2u);
        EXPECT_EQ((*opened)->read_sector(2, 0, 9)->at(0), 0xE5);
        ASSERT_EQ((*opened)->format_track(4, 1, test::plain_track(4, 1, 17)), sim::FormatStatus::Ok);
    }
    const std::vector<std::uint8_t> bytes = test::file_bytes(image);
    ASSERT_EQ(bytes.size(), v2.file_size);
    const auto record = std::span<const std::uint8_t>(bytes).subspan(v2.record_offset(4 * 2 + 1), v2.record_size);
    const Result<sim::DecodedRecord> decoded = sim::decode_record(v2, kGeometry, 4 * 2 + 1, record);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->contents.ids.size(), 17u);
    EXPECT_EQ(run_tool({"check", image}).status, 0);
}

// A record of a version 2 image has no end marker, and its last bytes are
// the data of a slot past the IDs, zeros: a damaged one is a checksum
// mismatch, with no end named as read as zeros.
TEST(ImageOfTheLastVersion, ADamagedRecordIsAChecksumMismatch) {
    test::TempDir dir;
    const std::string image = dir.file("v2.img");
    const sim::ImageHeader header{kGeometry, {}, 9};
    const sim::TrackContents track{true, test::plain_track(3, 1, 17), std::vector<std::uint8_t>(17 * 512, 0xE5)};
    ASSERT_TRUE(test::write_old_image(image, header, 2, {{kTrack, 4, track}}));
    ASSERT_EQ(run_tool({"check", image}).status, 0);
    const sim::ImageLayout v2 = sim::ImageLayout::of(kGeometry, 0, 2);
    std::vector<std::uint8_t> bytes = test::file_bytes(image);
    bytes[v2.record_offset(kTrack) + 24 + 5 * v2.max_ids + 100] ^= 0x01;  // in slot 0's data
    ASSERT_TRUE(test::write_file(image, bytes));
    expect_track_damaged(image, dir.path(), "version 2", kMiddleLost);
}

}  // namespace
}  // namespace quarnex
