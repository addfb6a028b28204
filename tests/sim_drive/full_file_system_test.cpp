// An image on a file system that fills up: a track that cannot be given its
// blocks fails as the host's error, and every record, whatever the file holds
// under it (blocks, a hole, or a page of each), reads without a fault.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "sim/drive/disk_image.h"
#include "sim/drive/image_drive.h"
#include "tests/support/sector_ids.h"
#include "tests/support/small_file_system.h"

namespace quarnex {
using namespace sim;
namespace {

// Both ways a commit reaches the file: blocks given ahead by fallocate and
// stores through the mapping, or pwrite calls where fallocate is missing.
struct CommitPath {
    const char* name;
    bool allocate_ahead;
};
void PrintTo(const CommitPath& p, std::ostream* out) { *out << p.name; }

class ImageOnAFullFileSystem : public test::SmallFileSystem, public ::testing::WithParamInterface<CommitPath> {
protected:
    void SetUp() override { mount_small("1m"); }
};

TEST_P(ImageOnAFullFileSystem, EveryRecordReadsAfterWritesFailedAndGoesOnFailing) {
    const std::string path = mount_point + "/drive.img";
    const ImageHeader header{{615, 4, kMfmBytesPerTrack}, {}, 7};
    ASSERT_TRUE(DiskImage::create(path, header, false).ok());
    Result<std::unique_ptr<DiskImage>> image = DiskImage::open(path, ImageAccess::ReadWrite, {GetParam().allocate_ahead});
    ASSERT_TRUE(image) << image.error();
    bool by_calls = false;
    (*image)->observe_commits([&](CommitStep, std::size_t, bool calls) { by_calls = calls; });
    ImageDrive drive(std::move(image).value());

    // Format every track, going on past the failures as a careless caller
    // would: the file system fills, and later tracks fail or partly get
    // blocks as the space comes and goes.
    std::size_t formatted = 0, failed = 0;
    for (std::uint16_t c = 0; c < 615; ++c)
        for (std::uint8_t h = 0; h < 4; ++h) {
            // One command a track, as the adapter gives them.
            drive.begin_command();
            const FormatStatus status = drive.format_track(c, h, test::plain_track(c, h, 17));
            const bool stored = drive.end_command();
            (status == FormatStatus::Ok && stored ? formatted : failed) += 1;
        }
    ASSERT_GT(formatted, 0u);
    EXPECT_EQ(by_calls, !GetParam().allocate_ahead) << "the commits took the other path";
    EXPECT_NE(drive.host_problem().find("No space left on device"), std::string::npos) << drive.host_problem();
    ASSERT_GT(failed, 0u) << "the file system never filled";
    EXPECT_TRUE(drive.host_io_failed());

    // Whatever room is left goes to another file, so that not one page is
    // free: a page of the image read through its mapping and not yet given
    // to the file would now fault.
    const int filler = ::open((mount_point + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(filler, 0);
    const std::vector<char> block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    for (char byte = 'f'; ::write(filler, &byte, 1) == 1;) {
    }
    ::close(filler);

    // Each record, read through the drive and checked whole: a formatted
    // track is formatted, the others read as never formatted.
    std::size_t seen_formatted = 0;
    for (std::uint16_t c = 0; c < 615; ++c)
        for (std::uint8_t h = 0; h < 4; ++h)
            if (drive.track_formatted(c, h)) ++seen_formatted;
    EXPECT_EQ(seen_formatted, formatted);
}

const CommitPath kCommitPaths[] = {{"ThroughTheMapping", true}, {"ByWriteCalls", false}};
INSTANTIATE_TEST_SUITE_P(Paths, ImageOnAFullFileSystem, ::testing::ValuesIn(kCommitPaths),
                         [](const ::testing::TestParamInfo<CommitPath>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quarnex
