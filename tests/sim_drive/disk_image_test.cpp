/*
 * Builds small disk images in temporary directories, works on them through DiskImage and
 * ImageDrive, and compares what the drive returns with the raw bytes of the file. The fixture
 * creates an unformatted image before a test body runs, and populate() gives it four formatted
 * tracks with known contents. Damage and crashes are made by editing a byte copy of the file at
 * offsets taken from ImageLayout and writing it back before the next open. An open writer excludes
 * other opens, so inner scopes and reset() calls close one drive before another is opened in a
 * conflicting mode. Header decoding is also tested on bytes in memory, without a file.
 */
#include "sim/drive/disk_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "sim/drive/crc32.h"
#include "sim/drive/image_drive.h"
#include "tests/support/files.h"
#include "tests/support/sector_ids.h"

namespace quarnex {
using namespace sim;
namespace {

using test::file_bytes;
using test::plain_track;
using test::TempDir;
using test::write_file;

// With 2 heads, a track's index is cylinder * 2 + head, so the 20 cylinders give tracks 0 to 39.
// Several tests depend on these values: the defect at 600 on cylinder 3 head 1 has to hit the
// second sector of that track, and cylinder 20 has to be the first one out of range.
const ImageHeader kSmall{{20, 2, kMfmBytesPerTrack},
                         {{3, 1, 600, 2, false}, {7, 0, 100, 1, true}, {19, 1, 9000, 30, false}},
                         0xC0FFEE};

// Gives a test its own directory and a newly created image at `path`. The image is closed again
// after creation, so a test opens it in whichever mode it needs.
class DiskImageTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests can count on an existing
    // image with no formatted track.
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        ASSERT_TRUE(DiskImage::create(path, kSmall, false).ok());
    }

    // Formats a few tracks and writes recognisable data.
    void populate() {
        // The drive is local, so it is closed and its lock released when populate() returns;
        // callers can open the file again at once. A failed ASSERT in here ends populate() alone,
        // not the test that called it.
        auto opened = open_image_drive(path, ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        ImageDrive& d = **opened;
        ASSERT_EQ(d.format_track(0, 0, plain_track(0, 0, 17)), FormatStatus::Ok);
        ASSERT_EQ(d.format_track(3, 1, plain_track(3, 1, 18)), FormatStatus::Ok);
        // The order is not sorted and the second ID names cylinder 6 on a track of cylinder 5.
        // Reopening has to bring back the IDs as given, in slot order, and not a tidied list.
        std::vector<SectorId> odd = {test::sector_id(5, 0, 9, true), test::sector_id(6, 0, 2), test::sector_id(5, 0, 1)};
        ASSERT_EQ(d.format_track(5, 0, odd), FormatStatus::Ok);
        // An empty ID list still makes a formatted track, one with no slots. This keeps "formatted
        // but empty" apart from "not formatted" in the later checks.
        ASSERT_EQ(d.format_track(19, 1, {}), FormatStatus::Ok);
        // Sector s is filled with the byte s, so data that lands in the wrong sector shows up as a
        // wrong value.
        for (std::uint8_t s = 1; s <= 17; ++s) ASSERT_EQ(d.write_sector(0, 0, s, test::filled_sector(s)), SectorStatus::Ok);
        ASSERT_EQ(d.write_sector(3, 1, 2, test::filled_sector(0xA5)), SectorStatus::Ok);
        ASSERT_EQ(d.write_sector(5, 0, 1, test::filled_sector(0x5A)), SectorStatus::Ok);
    }

    // Works out the offsets from kSmall rather than from the file, so a test does not rely on the
    // header it is checking. It fits just this geometry and defect count; an image made with
    // others needs its own ImageLayout.
    ImageLayout layout() const { return ImageLayout::of(kSmall.geometry, kSmall.defects.size()); }

    // Has to stay declared before `path`, whose initialiser calls dir.file(): members are
    // initialised in the order of declaration.
    TempDir dir;
    std::string path = dir.file("disk.img");
};

TEST_F(DiskImageTest, FreshImageOpensWithItsHeaderAndNoFormattedTrack) {
    auto opened = open_image_drive(path, ImageAccess::ReadOnly);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ((*opened)->geometry(), kSmall.geometry);
    EXPECT_EQ((*opened)->defects(), kSmall.defects);
    EXPECT_EQ((*opened)->seed(), kSmall.seed);
    EXPECT_EQ((*opened)->formatted_track_count(), 0u);
    // The file has its full size from the start, with room for the records of tracks that are not
    // formatted yet.
    EXPECT_EQ(file_bytes(path).size(), layout().file_size);
}

TEST_F(DiskImageTest, ContentsSurviveReopening) {
    populate();
    auto opened = open_image_drive(path, ImageAccess::ReadOnly);
    ASSERT_TRUE(opened) << opened.error();
    ImageDrive& d = **opened;
    // The four are 0/0, 3/1, 5/0 and 19/1; the last counts although it holds no sectors.
    EXPECT_EQ(d.formatted_track_count(), 4u);
    for (std::uint8_t s = 1; s <= 17; ++s) EXPECT_EQ(d.read_sector(0, 0, s), test::filled_sector(s)) << int(s);
    EXPECT_EQ(d.track_slots(3, 1).size(), 18u);
    // Slots count from 0 and sector numbers on this track from 1, so sector 2 is slot 1. Its bytes
    // come back as written even though the defect makes the verify below fail.
    EXPECT_EQ(d.track_slots(3, 1)[1].data[0], 0xA5);
    EXPECT_EQ(d.verify_sector(3, 1, 2), SectorStatus::DataEcc) << "defect at 600..601 hits slot 1";
    const auto odd = d.track_slots(5, 0);
    ASSERT_EQ(odd.size(), 3u);
    EXPECT_EQ(odd[0].id, test::sector_id(5, 0, 9, true));
    EXPECT_EQ(odd[1].id, test::sector_id(6, 0, 2));
    EXPECT_EQ(odd[2].data[0], 0x5A);
    // Sector 2 is present on the track, but its ID says cylinder 6, which has to be told apart
    // from a sector that is not found.
    EXPECT_EQ(d.verify_sector(5, 0, 2), SectorStatus::WrongCylinder);
    EXPECT_TRUE(d.track_formatted(19, 1));
    EXPECT_TRUE(d.track_slots(19, 1).empty());
    EXPECT_FALSE(d.track_formatted(1, 0));
}

TEST_F(DiskImageTest, EveryWriteIsInTheFileBeforeTheCallReturns) {
    auto opened = open_image_drive(path, ImageAccess::ReadWrite);
    ASSERT_TRUE(opened) << opened.error();
    ImageDrive& d = **opened;
    ASSERT_EQ(d.format_track(2, 1, plain_track(2, 1, 17)), FormatStatus::Ok);
    ASSERT_EQ(d.write_sector(2, 1, 4, test::filled_sector(0x3C)), SectorStatus::Ok);

    // Read the bytes behind the open drive's back, as a killed process would leave them.
    const std::vector<std::uint8_t> bytes = file_bytes(path);
    const ImageLayout l = layout();
    // Cylinder 2, head 1 with two heads per cylinder: 2 * 2 + 1 = track 5.
    const std::size_t track = 2 * 2 + 1;
    const Result<DecodedRecord> r = decode_record(
        l, kSmall.geometry, track,
        std::span<const std::uint8_t>(bytes).subspan(static_cast<std::size_t>(l.record_offset(track)), l.record_size));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->contents.ids, plain_track(2, 1, 17));
    // Data lies in slot order, so sector 4 begins after three whole sectors, at 3 * kSectorBytes.
    EXPECT_EQ(r->contents.data[3 * kSectorBytes], 0x3C);
}

TEST_F(DiskImageTest, ARewriteOfTheSameBytesLeavesTheFileAsItWasAndAChangeIsStored) {
    populate();
    const std::vector<std::uint8_t> before = file_bytes(path);
    {
        auto opened = open_image_drive(path, ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        ImageDrive& d = **opened;
        // Track 0/0 holds sector s filled with s; writing it again stores
        // nothing, so not even the record's sequence number moves.
        d.begin_command();
        // These three writes form one command between begin_command() and end_command(), while the
        // write to 3/1 after it stands outside a command. Both ways of storing have to notice that
        // nothing changed.
        for (std::uint8_t s = 3; s <= 5; ++s) ASSERT_EQ(d.write_sector(0, 0, s, test::filled_sector(s)), SectorStatus::Ok);
        ASSERT_TRUE(d.end_command());
        ASSERT_EQ(d.write_sector(3, 1, 2, test::filled_sector(0xA5)), SectorStatus::Ok);
    }
    // The journal area is where records are built, so it may change; every
    // record in place, sequence numbers included, must not.
    std::vector<std::uint8_t> after = file_bytes(path);
    ASSERT_EQ(after.size(), before.size());
    const ImageLayout l = layout();
    std::vector<std::uint8_t> expected = before;
    // Takes the journal area from the new file into the expected bytes, which leaves it out of the
    // comparison while the header and all the records are still compared byte for byte.
    std::copy_n(after.begin() + static_cast<std::ptrdiff_t>(l.journal_offset), l.journal_size,
                expected.begin() + static_cast<std::ptrdiff_t>(l.journal_offset));
    EXPECT_TRUE(after == expected) << "a rewrite of the same bytes changed a record in place";

    {
        auto opened = open_image_drive(path, ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        // One byte different, in the last sector of the track, is a new record.
        std::array<std::uint8_t, kSectorBytes> last = test::filled_sector(17);
        // The sector was filled with 17, which is 0x11, so 0x71 differs in this one byte. A
        // comparison that stopped before the end of the sector would take the write for a repeat
        // and drop it.
        last[kSectorBytes - 1] = 0x71;
        ASSERT_EQ((*opened)->write_sector(0, 0, 17, last), SectorStatus::Ok);
    }
    auto reopened = open_image_drive(path, ImageAccess::ReadOnly);
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ((*(*reopened)->read_sector(0, 0, 17))[kSectorBytes - 1], 0x71);
    // The neighbouring sector is in the same track record, so storing the new record must carry
    // its old contents along.
    EXPECT_EQ((*(*reopened)->read_sector(0, 0, 16))[0], 16);
}

TEST_F(DiskImageTest, ReadOnlyDriveRefusesChangesAndLeavesTheFile) {
    populate();
    const auto before = file_bytes(path);
    auto opened = open_image_drive(path, ImageAccess::ReadOnly);
    ASSERT_TRUE(opened) << opened.error();
    // The refusal comes back as a write fault from the call itself, and the read below shows that
    // the refused 0xFF did not reach the drive's own view of the sector either.
    EXPECT_EQ((*opened)->write_sector(0, 0, 1, test::filled_sector(0xFF)), SectorStatus::WriteFault);
    EXPECT_EQ((*opened)->format_track(1, 1, plain_track(1, 1, 17)), FormatStatus::WriteFault);
    EXPECT_NE((*opened)->last_error().find("read-only"), std::string::npos);
    EXPECT_EQ((*opened)->read_sector(0, 0, 1), test::filled_sector(1));
    (*opened).reset();
    EXPECT_EQ(file_bytes(path), before);
}

TEST_F(DiskImageTest, FreshFullSizeImageIsSparse) {
    const std::string big = dir.file("big.img");
    ImageHeader h = kSmall;
    h.geometry = {615, 4, kMfmBytesPerTrack};
    h.defects.clear();
    ASSERT_TRUE(DiskImage::create(big, h, false).ok());
    struct stat st{};
    ASSERT_EQ(::stat(big.c_str(), &st), 0);
    // 615 cylinders with 4 heads make 2460 tracks. With records of at least 8192 bytes, that is
    // 20,152,320 bytes or more, above the bound.
    EXPECT_GT(st.st_size, 20'000'000);
    // st_blocks counts units of 512 bytes that are really allocated, while st_size is the length
    // including holes. The gap between the two bounds is what shows the file to be sparse.
    EXPECT_LT(static_cast<long long>(st.st_blocks) * 512, 1'000'000) << "ftruncate should leave holes";
    EXPECT_TRUE(DiskImage::open(big, ImageAccess::ReadOnly).ok());
}

TEST_F(DiskImageTest, CreateRefusesAnExistingFileUnlessForced) {
    populate();
    const auto before = file_bytes(path);
    const Result<void> refused = DiskImage::create(path, kSmall, false);
    ASSERT_FALSE(refused.ok());
    // The refusal must come before the file is touched, which the byte comparison after it
    // confirms.
    EXPECT_NE(refused.error().find("already exists"), std::string::npos) << refused.error();
    EXPECT_EQ(file_bytes(path), before);

    ASSERT_TRUE(DiskImage::create(path, kSmall, true).ok());
    auto opened = open_image_drive(path, ImageAccess::ReadOnly);
    ASSERT_TRUE(opened) << opened.error();
    // A forced create starts over: none of the four tracks that populate() formatted may shine
    // through in the new image.
    EXPECT_EQ((*opened)->formatted_track_count(), 0u);
}

TEST_F(DiskImageTest, CreateRefusesBadGeometryAndDefects) {
    ImageHeader bad_geometry = kSmall;
    bad_geometry.geometry.heads = 0;
    ImageHeader bad_defect = kSmall;
    // Valid cylinders run from 0 to 19, so 20 is the nearest value that has to be refused.
    bad_defect.defects.push_back({20, 0, 0, 1, false});
    for (const ImageHeader& h : {bad_geometry, bad_defect}) {
        const std::string p = dir.file("never.img");
        EXPECT_FALSE(DiskImage::create(p, h, false).ok());
        // A refused create must not leave an empty or half-made file behind, since a later create
        // without force would then be refused because of it.
        EXPECT_FALSE(std::filesystem::exists(p));
    }
}

TEST_F(DiskImageTest, LocksKeepAWriterAlone) {
    {
        auto writer = DiskImage::open(path, ImageAccess::ReadWrite);
        ASSERT_TRUE(writer) << writer.error();
        // The second open comes from the same process, so a lock that belongs to the process as a
        // whole would not catch it. A reader is refused too, not just a second writer.
        for (ImageAccess access : {ImageAccess::ReadWrite, ImageAccess::ReadOnly}) {
            auto second = DiskImage::open(path, access);
            EXPECT_FALSE(second);
            EXPECT_NE(second.error().find("in use"), std::string::npos) << second.error();
        }
        // Force overrides an existing file but not a lock: the writer still holds the image at
        // this point.
        const Result<void> forced = DiskImage::create(path, kSmall, true);
        ASSERT_FALSE(forced.ok()) << "replacing an image in use must be refused";
        EXPECT_NE(forced.error().find("in use"), std::string::npos);
    }

    // The writer went with the scope above, so its lock is gone. Both readers stay open to the end
    // of the test, and that is what makes the last open for writing fail.
    auto reader1 = DiskImage::open(path, ImageAccess::ReadOnly);
    auto reader2 = DiskImage::open(path, ImageAccess::ReadOnly);
    EXPECT_TRUE(reader1 && reader2) << "readers share the image";
    EXPECT_FALSE(DiskImage::open(path, ImageAccess::ReadWrite));
}

// Damage done to a sound image file, and what opening it must say: the
// header and its sizes are checked at open; a track record when the track
// is first read, which is when the message comes.
struct Corruption {
    // Names the case in failure messages, since all the cases run in one test.
    const char* what;
    // Edits a copy of a sound file in place and may also change its length. It is given the layout
    // so that offsets need not be written out as numbers.
    std::function<void(std::vector<std::uint8_t>&, const ImageLayout&)> damage;
    // A part of the expected error text; the path is checked separately.
    const char* message;
    // Empty when the open itself must refuse the file. Otherwise the open must succeed, and
    // reading this track index must fail.
    std::optional<std::size_t> damaged_track = std::nullopt;
};

// The last four bytes of the header hold the checksum of everything before them. A case that
// alters a header field calls this so that the altered value gets past the checksum and reaches
// the check it is meant for. The buffer must still hold the whole header.
void fix_header_crc(std::vector<std::uint8_t>& b, const ImageLayout& l) {
    test::put_le32(b, l.header_bytes - 4, crc32(std::span<const std::uint8_t>(b).first(l.header_bytes - 4)));
}

// Zeros over `count` bytes of the file from `at`: a block of it lost.
void zero_bytes(std::vector<std::uint8_t>& b, std::size_t at, std::size_t count) {
    // The range must lie inside the buffer; it is not cut to the buffer's size here.
    std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), count, std::uint8_t{0});
}

TEST_F(DiskImageTest, DamagedFilesAreRefusedAndLeftUntouched) {
    populate();
    const std::vector<std::uint8_t> sound = file_bytes(path);
    const ImageLayout l = layout();
    // Track 0, cylinder 0 head 0, was formatted by populate() and holds data, so damage in it hits
    // a real record.
    const std::size_t formatted_record = static_cast<std::size_t>(l.record_offset(0));
    // Track 2 is cylinder 1 head 0, which populate() leaves unformatted. Its record must be
    // checked as well, not skipped for being unused.
    const std::size_t fresh_record = static_cast<std::size_t>(l.record_offset(2));

    // Cases that change a header field either leave the checksum stale, to test the checksum, or
    // make it good, to test the check behind it. For example, a flipped seed byte alone gives
    // "header checksum", whereas a first defect moved to cylinder 20 with a good checksum gives
    // "defect outside the geometry".
    const Corruption cases[] = {
        {"empty file", [](auto& b, auto&) { b.clear(); }, "wrong magic"},
        {"foreign file", [](auto& b, auto&) { std::memcpy(b.data(), "\x7F" "ELF\2\1\1\0", 8); }, "wrong magic"},
        {"other version", [](auto& b, auto& lay) { test::put_le32(b, 8, 4); fix_header_crc(b, lay); }, "version 4"},
        {"cut inside the header", [](auto& b, auto&) { b.resize(40); }, "truncated"},
        {"cut by one byte", [](auto& b, auto&) { b.pop_back(); }, "truncated"},
        {"cut at the records", [](auto& b, auto& lay) { b.resize(lay.records_offset); }, "truncated"},
        {"grown", [](auto& b, auto&) { b.push_back(0); }, "wrong size"},
        {"seed byte flipped", [](auto& b, auto&) { b[24] ^= 0x01; }, "header checksum"},
        {"defect byte flipped", [](auto& b, auto&) { b[64 + 4] ^= 0x80; }, "header checksum"},
        {"CRC byte flipped", [](auto& b, auto& lay) { b[lay.header_bytes - 1] ^= 0x10; }, "header checksum"},
        {"no heads", [](auto& b, auto& lay) { b[18] = 0; fix_header_crc(b, lay); }, "impossible geometry"},
        {"too many cylinders", [](auto& b, auto& lay) { b[16] = 0xFF; b[17] = 0xFF; fix_header_crc(b, lay); },
         "impossible geometry"},
        {"record size lies", [](auto& b, auto& lay) { b[36] ^= 1; fix_header_crc(b, lay); }, "disagree"},
        {"defect beyond the cylinders",
         [](auto& b, auto& lay) { b[64] = 20; fix_header_crc(b, lay); }, "defect outside the geometry"},
        {"defect past the track end",
         [](auto& b, auto& lay) { test::put_le32(b, 64 + 4, kMfmBytesPerTrack); fix_header_crc(b, lay); },
         "defect outside the geometry"},
        {"data byte flipped in a record",
         [=](auto& b, auto&) { b[formatted_record + 5000] ^= 0x01; },
         "the track record of cylinder 0 head 0 is damaged (checksum mismatch)", 0},
        // A record is at least 8192 bytes: a 4 KiB block of it holds one end.
        {"first block of a record lost", [=](auto& b, auto&) { zero_bytes(b, formatted_record, 4096); },
         "the track record of cylinder 0 head 0 is damaged (checksum mismatch: its start reads as zeros)", 0},
        {"last block of a record lost",
         [=](auto& b, auto& lay) { zero_bytes(b, formatted_record + lay.record_size - 4096, 4096); },
         "the track record of cylinder 0 head 0 is damaged (checksum mismatch: its end reads as zeros)", 0},
        {"end marker gone, the checksum made good",
         [=](auto& b, auto& lay) {
             // Takes away just the last 8 bytes of the record. Without the new checksum below,
             // this would be reported as a mismatch, and the test for the end marker would not be
             // reached.
             zero_bytes(b, formatted_record + lay.record_size - 8, 8);
             // A record starts with its own checksum, which covers the rest of it; hence the start
             // at byte 4 and the length of record_size - 4.
             test::put_le32(b, formatted_record,
                            crc32(std::span<const std::uint8_t>(b).subspan(formatted_record + 4, lay.record_size - 4)));
         },
         "the track record of cylinder 0 head 0 is damaged (no end marker)", 0},
        {"ID count flipped in a record", [=](auto& b, auto&) { b[formatted_record + 17] ^= 0x40; }, "damaged", 0},
        {"stray byte in an unwritten track", [=](auto& b, auto&) { b[fresh_record + 100] = 0x01; },
         "cylinder 1 head 0 is damaged", 2},
        {"record moved to another track",
         [=](auto& b, auto& lay) {
             // The copy is a complete record with a valid checksum. What gives it away is the
             // track number inside, 0, which does not match its place as track 2.
             std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(formatted_record), lay.record_size,
                         b.begin() + static_cast<std::ptrdiff_t>(fresh_record));
         },
         "belongs to track 0", 2},
    };
    for (const Corruption& c : cases) {
        // Each case starts from the sound bytes again, so damage does not add up from one case to
        // the next.
        std::vector<std::uint8_t> bytes = sound;
        c.damage(bytes, l);
        write_file(path, bytes);
        // Opening for writing may not repair or alter the file either, so both modes have to give
        // the same refusal and leave the same bytes.
        for (ImageAccess access : {ImageAccess::ReadOnly, ImageAccess::ReadWrite}) {
            std::string error;
            {
                // The image lives only in this inner scope: its lock must be released before the
                // next pass opens the same file for writing.
                auto opened = DiskImage::open(path, access);
                error = opened.error();
                if (c.damaged_track) {
                    ASSERT_TRUE(opened) << c.what << ": " << opened.error();
                    DiskImage& image = **opened;
                    // Picks a track other than the damaged one: 1 when track 0 is damaged,
                    // otherwise 0. Damage to one record must not make the others unreadable.
                    const std::size_t sound_track = *c.damaged_track == 0 ? 1 : 0;
                    EXPECT_NE(image.record(sound_track), nullptr) << c.what << ": other tracks read";
                    EXPECT_EQ(image.record(*c.damaged_track), nullptr) << c.what;
                    // Keeps the message of the failed read before check_every_record() runs, which
                    // then has to report the same problem in the same words.
                    error = image.problem();
                    const Result<void> every = image.check_every_record();
                    EXPECT_FALSE(every.ok()) << c.what;
                    EXPECT_EQ(every.error(), error) << c.what;
                } else {
                    EXPECT_FALSE(opened) << c.what;
                }
            }
            EXPECT_NE(error.find(path), std::string::npos) << c.what << ": " << error;
            EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
            // Compared with the damaged bytes and not the sound ones: a refusal leaves the damage
            // exactly as it was found.
            EXPECT_TRUE(file_bytes(path) == bytes) << c.what << ": the refused file was changed";
        }
    }
}

TEST_F(DiskImageTest, MissingFileIsNamed) {
    auto opened = DiskImage::open(dir.file("absent.img"), ImageAccess::ReadOnly);
    EXPECT_FALSE(opened);
    // The text must join the name and the reason, so that a user with several images can tell
    // which one failed.
    EXPECT_NE(opened.error().find("absent.img: cannot open"), std::string::npos) << opened.error();
}

// The header alone, as an open reads it: a refusal says why, and one that
// comes of the file ending too early says "truncated" first, which a file
// too long or damaged otherwise never does; a sound header comes with the
// version it was written in.
TEST(HeaderDecode, RefusesWithTheReasonAndTellsATruncatedFileFromAWrongOne) {
    // decode_header() takes the header bytes and the file size separately, so a file of a wrong
    // length can be tested by passing another number.
    const std::vector<std::uint8_t> sound = encode_header(kSmall);
    const std::uint64_t size = ImageLayout::of(kSmall.geometry, kSmall.defects.size()).file_size;
    // The middle of both size messages. For a file one byte too long, the whole text is "wrong
    // size: ", then size + 1, then this.
    const std::string says = " bytes, the header says " + std::to_string(size);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::uint64_t file_size;
        const char* reason;  // empty: decoded
        // Held as a std::string because it carries computed sizes; the expected error is the
        // reason followed by this tail.
        std::string reason_tail;
        // What header_truncated() must answer. It is false for a sound header as well as for one
        // refused on other grounds.
        bool truncated;
    };
    std::vector<std::uint8_t> wrong_magic = sound;
    wrong_magic[0] ^= 0x01;
    // The file size is right in the cases that shorten the header bytes, and the header is whole
    // in those that change the size, so a case has a single cause for its refusal.
    const std::vector<Case> cases = {
        {"sound", sound, size, "", "", false},
        {"the fixed part cut short", {sound.begin(), sound.begin() + 40}, size, "truncated: the header is incomplete",
         "", true},
        {"the defects cut short", {sound.begin(), sound.end() - 1}, size, "truncated: the header is incomplete", "",
         true},
        {"the file a block short", sound, size - 4096, "truncated: ", std::to_string(size - 4096) + says, true},
        {"the file a byte long", sound, size + 1, "wrong size: ", std::to_string(size + 1) + says, false},
        {"wrong magic", wrong_magic, size, "not a disk image (wrong magic)", "", false},
    };
    for (const Case& c : cases) {
        const Result<DecodedHeader> decoded = decode_header(c.bytes, c.file_size);
        EXPECT_EQ(header_truncated(decoded), c.truncated) << c.what;
        if (*c.reason == '\0') {
            ASSERT_TRUE(decoded) << c.what << ": " << decoded.error();
            EXPECT_EQ(decoded->header, kSmall) << c.what;
            EXPECT_EQ(decoded->version, kImageVersion) << c.what;
        } else {
            EXPECT_FALSE(decoded) << c.what;
            // Compares the whole message, unlike the tests on files, which look for a part of it.
            EXPECT_EQ(decoded.error(), c.reason + c.reason_tail) << c.what;
        }
    }

    // A header of the first version keeps its version and reads with the
    // default seek profile.
    const std::uint64_t old_size = ImageLayout::of(kSmall.geometry, kSmall.defects.size(), 1).file_size;
    // The size has to be worked out for version 1 as well, because decoding compares the file size
    // with the one that the header's version calls for.
    const Result<DecodedHeader> old = decode_header(encode_header(kSmall, 1), old_size);
    ASSERT_TRUE(old) << old.error();
    EXPECT_EQ(old->version, 1u);
    EXPECT_EQ(old->header, kSmall);
    EXPECT_FALSE(header_truncated(old));
}

// A repair's reset: a damaged record becomes an unformatted track that
// reads again; an image opened only for reading refuses it by name and
// is left as it was.
TEST_F(DiskImageTest, ResetToUnformattedMendsADamagedRecordOnlyWhenOpenForWriting) {
    populate();
    const ImageLayout l = layout();
    // 3 * 2 + 1 = track 7.
    const std::size_t track = 3 * 2 + 1;  // cylinder 3 head 1, formatted
    std::vector<std::uint8_t> bytes = file_bytes(path);
    // One changed byte inside the record is enough to break its checksum; the rest of the file
    // stays sound.
    bytes[static_cast<std::size_t>(l.record_offset(track)) + 100] ^= 0xFF;
    ASSERT_TRUE(write_file(path, bytes));
    {
        auto reading = DiskImage::open(path, ImageAccess::ReadOnly);
        ASSERT_TRUE(reading) << reading.error();
        const Result<void> refused = (*reading)->reset_to_unformatted(track);
        EXPECT_FALSE(refused.ok());
        EXPECT_EQ(refused.error(), path + ": opened read-only");
    }
    // Checked after the reader is closed, so a change made at the close would be seen too.
    EXPECT_EQ(file_bytes(path), bytes);
    {
        auto writing = DiskImage::open(path, ImageAccess::ReadWrite);
        ASSERT_TRUE(writing) << writing.error();
        DiskImage& image = **writing;
        // Confirms that the damage is noticed before the reset; otherwise the checks after it
        // would prove nothing.
        ASSERT_EQ(image.record(track), nullptr);
        const Result<void> reset = image.reset_to_unformatted(track);
        EXPECT_TRUE(reset.ok()) << reset.error();
        // The same open image must serve the new record at once: the earlier refusal of this track
        // may not be remembered.
        ASSERT_NE(image.record(track), nullptr);
        EXPECT_FALSE(RecordView(image.record(track), l.max_ids).formatted());
        const Result<void> every = image.check_every_record();
        EXPECT_TRUE(every.ok()) << every.error();
    }
    auto reopened = open_image_drive(path, ImageAccess::ReadOnly);
    ASSERT_TRUE(reopened) << reopened.error();
    // populate() formatted four tracks and the reset gave up one of them, 3/1, which leaves three.
    EXPECT_EQ((*reopened)->formatted_track_count(), 3u) << "the other formatted tracks are kept";
    EXPECT_EQ((*reopened)->read_sector(0, 0, 3), test::filled_sector(3));
}

// A crash between the journal write and the in-place write, set up by hand.
class JournalTest : public DiskImageTest {
protected:
    // The order matters: the base class creates the image, populate() fills it, and only then are
    // the old bytes taken as the state before the interrupted commit.
    void SetUp() override {
        DiskImageTest::SetUp();
        populate();
        old_bytes = file_bytes(path);
        TrackContents next{true, plain_track(0, 0, 17), std::vector<std::uint8_t>(17 * kSectorBytes, 0xD7)};
        // The sequence number 1000 must be higher than the one track 0 got from populate(),
        // because a journal counts only when its record is newer than the one in place.
        new_record = encode_record(layout(), 0, 1000, next);
        journal = encode_journal(0, new_record);
    }

    // The file as a crash left it: the journal written, and the first
    // `in_place` bytes of the record in place written too.
    std::vector<std::uint8_t> crashed(std::size_t in_place, const std::vector<std::uint8_t>& journal_bytes) const {
        // Starts from the file before the commit and lays the two writes over it. With in_place 0
        // the old record stays whole, with the full record size the commit is finished, and values
        // between give a torn record.
        std::vector<std::uint8_t> b = old_bytes;
        const ImageLayout l = layout();
        std::copy(journal_bytes.begin(), journal_bytes.end(), b.begin() + static_cast<std::ptrdiff_t>(l.journal_offset));
        std::copy_n(new_record.begin(), in_place, b.begin() + static_cast<std::ptrdiff_t>(l.record_offset(0)));
        return b;
    }

    // The file before the commit, the record the commit was storing, and the journal that holds
    // that record.
    std::vector<std::uint8_t> old_bytes, new_record, journal;
};

TEST_F(JournalTest, ValidJournalIsReplayedWhateverHappenedInPlace) {
    // The steps are an untouched old record, a record torn after 1 byte, one torn after 3000
    // bytes, and one completely stored.
    for (std::size_t in_place : {std::size_t{0}, std::size_t{1}, std::size_t{3000}, new_record.size()}) {
        write_file(path, crashed(in_place, journal));
        {
            auto reader = open_image_drive(path, ImageAccess::ReadOnly);
            ASSERT_TRUE(reader) << in_place << ": " << reader.error();
            // A reader may not write to the file, yet has to show the journal's contents for this
            // track, whatever state the record in place is in.
            EXPECT_EQ((*reader)->read_sector(0, 0, 5), test::filled_sector(0xD7)) << in_place;
        }
        EXPECT_EQ(file_bytes(path), crashed(in_place, journal)) << "a reader must not write";

        auto writer = open_image_drive(path, ImageAccess::ReadWrite);
        ASSERT_TRUE(writer) << in_place << ": " << writer.error();
        // With the whole record already in place, its sequence equals the journal's and there is
        // nothing to replay; in the other three cases there is.
        EXPECT_EQ((*writer)->image().journal_replayed(), in_place != new_record.size()) << in_place;
        EXPECT_EQ((*writer)->read_sector(0, 0, 5), test::filled_sector(0xD7));
        EXPECT_EQ((*writer)->read_sector(0, 0, 5), test::filled_sector(0xD7));
        EXPECT_EQ((*writer)->track_slots(3, 1)[1].data[0], 0xA5) << "other tracks keep their contents";
        (*writer).reset();
        // Read after the writer is closed. The record must now stand in its own place, so the
        // track no longer depends on a journal that the next commit may overwrite.
        const auto after = file_bytes(path);
        const ImageLayout l = layout();
        EXPECT_TRUE(std::equal(new_record.begin(), new_record.end(),
                               after.begin() + static_cast<std::ptrdiff_t>(l.record_offset(0))))
            << in_place << ": the replay must put the record in place";
    }
}

TEST_F(JournalTest, TornJournalIsIgnored) {
    std::vector<std::uint8_t> torn = journal;
    torn[torn.size() - 10] ^= 0xFF;  // the write of the journal stopped short
    // None of the new record is in place, so the old one is still sound and can be used when the
    // journal fails its check.
    const auto bytes = crashed(0, torn);
    write_file(path, bytes);
    auto writer = open_image_drive(path, ImageAccess::ReadWrite);
    ASSERT_TRUE(writer) << writer.error();
    EXPECT_FALSE((*writer)->image().journal_replayed());
    EXPECT_EQ((*writer)->read_sector(0, 0, 5), test::filled_sector(5)) << "the old record stays";
    (*writer).reset();
    // Opening for writing without a commit must not change the file, not even to clear the torn
    // journal.
    EXPECT_EQ(file_bytes(path), bytes);
}

TEST_F(JournalTest, OlderJournalDoesNotUndoANewerRecord) {
    // A record in place with a higher sequence than the journal cannot come
    // from the write protocol; the record must win rather than be rolled back.
    TrackContents newer{true, plain_track(0, 0, 17), std::vector<std::uint8_t>(17 * kSectorBytes, 0x99)};
    // 2000 is above the journal's 1000, so the record in place is the newer of two sound copies.
    const auto newer_record = encode_record(layout(), 0, 2000, newer);
    std::vector<std::uint8_t> b = crashed(0, journal);
    std::copy(newer_record.begin(), newer_record.end(), b.begin() + static_cast<std::ptrdiff_t>(layout().record_offset(0)));
    write_file(path, b);
    auto writer = open_image_drive(path, ImageAccess::ReadWrite);
    ASSERT_TRUE(writer) << writer.error();
    EXPECT_EQ((*writer)->read_sector(0, 0, 5), test::filled_sector(0x99));
}

TEST_F(JournalTest, TornJournalWithATornRecordIsRefused) {
    std::vector<std::uint8_t> torn = journal;
    torn[20] ^= 0xFF;
    // The first 100 bytes are from the new record and the rest from the old one, so the checksum
    // cannot match.
    const auto bytes = crashed(100, torn);  // cannot come from the protocol: no sound copy is left
    write_file(path, bytes);
    {
        // The open itself succeeds: a bad journal is ignored, and a damaged record comes to light
        // when its track is read.
        auto opened = DiskImage::open(path, ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        DiskImage& image = **opened;
        EXPECT_EQ(image.record(0), nullptr) << "the torn record is refused when its track is read";
        EXPECT_NE(image.problem().find("cylinder 0 head 0 is damaged"), std::string::npos) << image.problem();
    }
    EXPECT_EQ(file_bytes(path), bytes);
}

}  // namespace
}  // namespace quarnex

namespace quarnex {
using namespace sim;
namespace {

// What a kill between a commit's two writes leaves: the journal complete and
// the record in place torn. The next open must take the track from the
// journal, so every commit has to leave a sound journal of its track behind.
TEST(JournalOfACommit, ATornRecordInPlaceIsReplayedFromIt) {
    test::TempDir dir;
    const std::string path = dir.file("j.img");
    const Geometry geometry{3, 2, kMfmBytesPerTrack};
    // The image has no defects, so its layout has to be computed with a defect count of 0 further
    // down.
    ASSERT_TRUE(DiskImage::create(path, {geometry, {}, 1}, false).ok());
    {
        auto opened = open_image_drive(path, ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        ASSERT_EQ((*opened)->format_track(1, 1, test::plain_track(1, 1, 17)), FormatStatus::Ok);
    }
    const ImageLayout l = ImageLayout::of(geometry, 0);
    std::vector<std::uint8_t> bytes = test::file_bytes(path);
    // Track 1 * 2 + 1 = 3, changed 100 bytes before the end of its record. The journal is left as
    // the drive's own format_track() wrote it, not built by hand as in JournalTest.
    bytes[l.record_offset(1 * 2 + 1) + l.record_size - 100] ^= 0x5A;  // the write in place stopped short
    ASSERT_TRUE(test::write_file(path, bytes));

    auto reopened = open_image_drive(path, ImageAccess::ReadOnly);
    ASSERT_TRUE(reopened) << reopened.error();
    // The image is open only for reading, so the replay is in the image's view of the track; the
    // checks that follow pass although the file still holds the torn record.
    EXPECT_TRUE((*reopened)->image().journal_replayed());
    EXPECT_TRUE((*reopened)->check_every_record().ok());
    EXPECT_TRUE((*reopened)->track_formatted(1, 1));
    EXPECT_EQ((*reopened)->track_slots(1, 1).size(), 17u);
}

}  // namespace
}  // namespace quarnex
