// The seek profile in the image header: written by a create, read back at
// open, refused when impossible; an image of the first format version, which
// has none, opens with the default profile and is left as it is.
#include <gtest/gtest.h>

#include <cstring>

#include "sim/drive/crc32.h"
#include "sim/drive/disk_image.h"
#include "sim/drive/image_drive.h"
#include "tests/support/files.h"
#include "tests/support/old_image.h"

namespace quarnex {
using namespace sim;
namespace {

class SeekProfileImage : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string path = dir.file("d.img");
    ImageHeader header{{30, 2, kMfmBytesPerTrack}, {{3, 1, 500, 2, false}}, 11, {28'000, 85'000, 170'000, 4'000}};
};

TEST_F(SeekProfileImage, TheProfileComesBackFromTheFile) {
    ASSERT_TRUE(DiskImage::create(path, header, false).ok());
    auto opened = open_image_drive(path, ImageAccess::ReadOnly);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ((*opened)->seek_profile(), header.seek_profile);
    EXPECT_EQ((*opened)->image().header(), header);
    EXPECT_EQ((*opened)->image().version(), kImageVersion);
}

TEST_F(SeekProfileImage, AnImpossibleProfileIsRefusedAtCreateAndAtOpen) {
    ImageHeader bad = header;
    bad.seek_profile.average_us = 10'000;  // below the one-cylinder seek
    const Result<void> refused = DiskImage::create(path, bad, false);
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().find("seek profile"), std::string::npos) << refused.error();

    ASSERT_TRUE(DiskImage::create(path, header, false).ok());
    std::vector<std::uint8_t> bytes = test::file_bytes(path);
    const std::size_t profile_at = 64 + 12;  // after the fixed part and the one defect
    test::put_le32(bytes, profile_at + 8, 1'000);      // the full stroke shorter than the average
    const std::size_t crc_at = profile_at + 16;
    test::put_le32(bytes, crc_at, crc32(std::span<const std::uint8_t>(bytes).first(crc_at)));
    ASSERT_TRUE(test::write_file(path, bytes));
    const auto opened = DiskImage::open(path, ImageAccess::ReadOnly);
    EXPECT_FALSE(opened);
    EXPECT_NE(opened.error().find("impossible seek profile"), std::string::npos) << opened.error();
}

TEST_F(SeekProfileImage, AVersionOneImageOpensWithTheDefaultProfile) {
    // The same drive as version 1 wrote it: no profile, the CRC right after
    // the defects, the journal and the records where they were.
    ASSERT_TRUE(test::write_old_image(path, header, 1, {{5 * 2 + 1, 3, {true, {}, {}}}}));
    const std::vector<std::uint8_t> bytes = test::file_bytes(path);
    ASSERT_EQ(bytes.size(), ImageLayout::of(header.geometry, 1, 1).file_size);
    const std::size_t v1_header = 64 + 12 + 4;
    EXPECT_EQ(bytes[8], 1);
    EXPECT_EQ(bytes[12], v1_header);

    {
        auto opened = open_image_drive(path, ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        EXPECT_EQ((*opened)->image().version(), 1u);
        EXPECT_EQ((*opened)->seek_profile(), kDefaultSeekProfile);
        EXPECT_TRUE((*opened)->track_formatted(5, 1));
        EXPECT_EQ((*opened)->defects(), header.defects);
        EXPECT_EQ((*opened)->format_track(6, 0, {}), FormatStatus::Ok);
    }
    // Written to as version 1, and still version 1.
    const std::vector<std::uint8_t> after = test::file_bytes(path);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.begin() + 4096, after.begin()));
}

}  // namespace
}  // namespace quarnex
