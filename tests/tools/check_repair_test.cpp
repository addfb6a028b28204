// quarnex-disk check, repair and export-raw --salvage on an image whose track
// records were damaged by flipped bytes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "sim/drive/disk_image.h"
#include "sim/drive/image_drive.h"
#include "tests/support/files.h"
#include "tests/support/sector_ids.h"
#include "tests/tools/run_tool.h"

namespace quarnex {
namespace {

using test::run_tool;
using test::ToolRun;

// Damages single bytes in the track records of a small disk image and checks how the disk tool
// reports, repairs or exports what is left. The fixture formats all 16 tracks, closes the image
// and keeps a copy of their contents. A test then flips bytes in the file itself, runs the tool
// and compares its exit status, its messages and the file bytes with the state before the run. The
// image has to be closed before its file is changed or the tool runs. Status 0 means success, 1
// means damage was found but the image could still be read, and 2 means the command was refused.
constexpr std::uint16_t kCylinders = 8;
// Both constants have to agree with the --cylinders and --heads options in SetUp, because
// flip_byte_in computes record positions from them.
constexpr std::uint8_t kHeads = 2;

// Holds copies of a track's contents, so it outlives the drive it was read from. A
// default-constructed value stands for an unformatted track, which the repair test relies on.
struct TrackView {
    bool formatted = false;
    std::vector<sim::SectorId> ids;
    std::vector<std::uint8_t> data;
    // Compares the formatted flag, the IDs in order and the data bytes, so a single changed byte
    // makes two tracks differ.
    bool operator==(const TrackView&) const = default;
};

class CheckAndRepair : public ::testing::Test {
protected:
    // Declared before image, whose initializer calls dir.file: members are initialized in the
    // order of their declaration.
    test::TempDir dir;
    std::string image = dir.file("d.img");
    // One entry a track in the order cylinder * kHeads + head, so cylinder 3 head 1 is entry 7.
    std::vector<TrackView> sound;  // every track before the damage

    // Every track formatted, each sector of a track holding its own bytes.
    void SetUp() override {
        ASSERT_EQ(run_tool({"create", image, "--cylinders=8", "--heads=2", "--seed=1"}).status, 0);
        auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        for (std::uint16_t c = 0; c < kCylinders; ++c)
            for (std::uint8_t h = 0; h < kHeads; ++h) {
                ASSERT_EQ((*opened)->format_track(c, h, test::plain_track(c, h, 17)), sim::FormatStatus::Ok);
                std::array<std::uint8_t, sim::kSectorBytes> data;
                // The fill differs from track to track and is not zero: 1 for 0/0, 17 for 1/0, 18
                // for 1/1 and 114 for 7/1. The salvage test needs this to tell an exported sector
                // from a zeroed one. Only sector 5 gets the fill, so that test looks at sector 5.
                data.fill(static_cast<std::uint8_t>(c * 16 + h + 1));
                ASSERT_EQ((*opened)->write_sector(c, h, 5, data), sim::SectorStatus::Ok);
            }
        (*opened).reset();
        // Read through a new, read-only open once the writable drive is released, so the copy is
        // taken the same way as the one a test compares with it later.
        sound = tracks();
    }

    std::vector<TrackView> tracks() {
        auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadOnly);
        // An ASSERT cannot be used in a function that returns a value, so a failed open is
        // recorded here and an empty list returned, which equals no expected state.
        EXPECT_TRUE(opened) << opened.error();
        std::vector<TrackView> out;
        if (!opened) return out;
        for (std::uint16_t c = 0; c < kCylinders; ++c)
            for (std::uint8_t h = 0; h < kHeads; ++h) {
                TrackView v;
                v.formatted = (*opened)->track_formatted(c, h);
                // IDs and data are gathered in the order of the slots, not sorted by sector
                // number, so a changed layout shows up as a difference too.
                for (const sim::TrackSlot& slot : (*opened)->track_slots(c, h)) {
                    v.ids.push_back(slot.id);
                    v.data.insert(v.data.end(), slot.data.begin(), slot.data.end());
                }
                out.push_back(v);
            }
        return out;
    }

    // Flips one byte in the middle of a track's record.
    void flip_byte_in(std::uint16_t cylinder, std::uint8_t head) {
        const sim::ImageLayout l = sim::ImageLayout::of({kCylinders, kHeads, sim::kMfmBytesPerTrack}, 0);
        std::vector<std::uint8_t> bytes = test::file_bytes(image);
        // The exclusive or changes the byte whatever it held, and a second flip of the same track
        // would restore it. The file keeps its length.
        bytes[l.record_offset(static_cast<std::size_t>(cylinder) * kHeads + head) + l.record_size / 2] ^= 0x40;
        // A failed ASSERT leaves only this helper. The calling test is marked as failed but runs
        // on.
        ASSERT_TRUE(test::write_file(image, bytes));
    }
};

TEST_F(CheckAndRepair, CheckNamesEveryDamagedRecordAndFailsOnlyThen) {
    const ToolRun clean = run_tool({"check", image});
    EXPECT_EQ(clean.status, 0) << clean.err;
    EXPECT_NE(clean.out.find("sound (16 track records checked)"), std::string::npos) << clean.out;

    flip_byte_in(3, 1);
    flip_byte_in(6, 0);
    // Taken after both flips, so the later comparison shows that check only reads, even when it
    // finds damage.
    const auto damaged = test::file_bytes(image);
    const ToolRun r = run_tool({"check", image});
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("cylinder 3 head 1 is damaged"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("cylinder 6 head 0 is damaged"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 of 16 track records damaged"), std::string::npos) << r.out;
    EXPECT_EQ(test::file_bytes(image), damaged) << "check changed the image";
    // An image that cannot be opened gives 2, which keeps it apart from the 1 for damaged records.
    EXPECT_EQ(run_tool({"check", dir.file("absent.img")}).status, 2);
}

TEST_F(CheckAndRepair, RepairResetsTheDamagedTrackAndKeepsEveryOtherOne) {
    flip_byte_in(3, 1);
    const auto damaged = test::file_bytes(image);
    const ToolRun r = run_tool({"repair", image});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("reset cylinder 3 head 1 to unformatted"), std::string::npos) << r.out;
    // The backup holds the image with its damage, not a repaired copy, so nothing is lost by the
    // repair.
    EXPECT_EQ(test::file_bytes(image + ".bak"), damaged) << "the backup is not the image as it was";

    EXPECT_EQ(run_tool({"check", image}).status, 0);
    // info gives status 1 while a record is damaged, so 0 confirms the repair independently of
    // check.
    EXPECT_EQ(run_tool({"info", image}).status, 0);
    std::vector<TrackView> expected = sound;
    // Entry 3 * 2 + 1 = 7 is the one track that may differ: it is now unformatted, without IDs or
    // data. The other 15 have to match the copy from SetUp.
    expected[3 * kHeads + 1] = TrackView{};
    EXPECT_EQ(tracks(), expected);

    // A second repair has nothing to do and leaves the backup alone.
    const ToolRun again = run_tool({"repair", image});
    // The backup of the first repair is still there. With nothing to repair, that is no reason to
    // refuse, unlike in the test with an old backup below.
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("nothing to repair"), std::string::npos) << again.out;
    EXPECT_EQ(test::file_bytes(image + ".bak"), damaged);
}

// The data and holes of a file, as the file system reports them.
std::vector<std::pair<off_t, off_t>> data_extents(const std::string& path) {
    std::vector<std::pair<off_t, off_t>> extents;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // An unreadable file gives the same empty list as a file without data.
    if (fd < 0) return extents;
    for (off_t at = 0;;) {
        // Finds the next data at or after the position. It fails when there is none up to the end
        // of the file, and that ends the loop.
        const off_t data = ::lseek(fd, at, SEEK_DATA);
        if (data < 0) break;
        // The end of the file counts as a hole, so data that runs to the end still gets an end.
        // Each pair runs from its first byte up to, but not including, its second.
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        extents.emplace_back(data, hole);
        at = hole;
    }
    ::close(fd);
    return extents;
}

TEST(RepairBackup, KeepsTheHolesOfTheImage) {
    test::TempDir dir;
    const std::string image = dir.file("big.img");
    // 615 x 4, three tracks formatted, one of them then damaged: a file of
    // 23 MB holding a few records.
    ASSERT_EQ(run_tool({"create", image, "--cylinders=615", "--heads=4", "--seed=1"}).status, 0);
    {
        auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        // Three tracks far apart leave long holes between their records. The enclosing block
        // closes the drive before the file is written to directly.
        for (std::uint16_t c : {10, 300, 600})
            ASSERT_EQ((*opened)->format_track(c, 1, test::plain_track(c, 1, 17)), sim::FormatStatus::Ok);
    }
    const sim::ImageLayout l = sim::ImageLayout::of({615, 4, sim::kMfmBytesPerTrack}, 0);
    const int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const std::uint8_t bad = 0x99;
    // Writes one byte in place, in record 300 * 4 + 1 = 1201. Writing the whole file back, as
    // flip_byte_in does, could fill the holes this test is about.
    ASSERT_EQ(::pwrite(fd, &bad, 1, static_cast<off_t>(l.record_offset(300 * 4 + 1) + 50)), 1);
    ::close(fd);
    // Extents and bytes are taken after the damage and before the repair, since the repair changes
    // the image and the backup has to match this state.
    const auto before = data_extents(image);
    const auto bytes = test::file_bytes(image);

    const ToolRun r = run_tool({"repair", image});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::file_bytes(image + ".bak"), bytes);
    // Data where the image had it and holes elsewhere (the file system may
    // round the extents to its own blocks): a copy that wrote every byte
    // would be data from end to end.
    std::uint64_t data_bytes = 0;
    for (const auto& extent : data_extents(image + ".bak")) {
        const auto from = extent.first;
        const auto to = extent.second;
        data_bytes += static_cast<std::uint64_t>(to - from);
        const bool near_image_data = std::any_of(before.begin(), before.end(), [&](const auto& e) {
            // True when the two extents overlap or lie less than 64 KiB apart. With image data at
            // 100000 to 104096, a backup extent starting at 160000 passes, being below 169632, and
            // one starting at 170000 does not.
            return from < e.second + 65536 && to + 65536 > e.first;
        });
        EXPECT_TRUE(near_image_data) << "data at " << from << " to " << to << " where the image has a hole";
    }
    // Needed besides the check of each extent: a full copy would be one extent touching the
    // image's data and would pass that check, but its size fails here.
    EXPECT_LT(data_bytes, l.file_size / 10);
    struct stat st{};
    ASSERT_EQ(::stat((image + ".bak").c_str(), &st), 0);
    // st_blocks counts units of 512 bytes whatever block size the file system uses. This measures
    // the space allocated, independently of the extents.
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, l.file_size / 10) << "the backup is not sparse";
}

TEST_F(CheckAndRepair, ExportSuggestsSalvageOnlyForDamagedRecords) {
    const std::string out = dir.file("out.raw");
    const std::string text = dir.file("text.img");
    ASSERT_TRUE(test::write_file(text, {'n', 'o', '\n'}));
    // An image in use: a program holds its exclusive lock.
    const int held = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // The lock belongs to this open of the file, so the tool's own open conflicts with it. LOCK_NB
    // makes the call fail at once instead of waiting.
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    // The three failures have nothing to do with damaged records, so the message must not point to
    // --salvage.
    for (const auto& [name, expected] : {std::pair{dir.file("absent.img"), "cannot open"}, std::pair{text, "not a disk image"},
                                         std::pair{image, "in use by another program"}}) {
        const ToolRun r = run_tool({"export-raw", name, out});
        EXPECT_EQ(r.status, 2) << name;
        EXPECT_NE(r.err.find(expected), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("--salvage"), std::string::npos) << "salvage would not help: " << r.err;
    }
    ::close(held);
    flip_byte_in(2, 1);
    const ToolRun damaged = run_tool({"export-raw", image, out});
    EXPECT_EQ(damaged.status, 2);
    EXPECT_NE(damaged.err.find("cylinder 2 head 1 is damaged"), std::string::npos) << damaged.err;
    EXPECT_NE(damaged.err.find("--salvage"), std::string::npos) << damaged.err;
}

TEST_F(CheckAndRepair, InfoShowsAnImageWithDamagedRecordsAndNamesThem) {
    flip_byte_in(3, 1);
    flip_byte_in(6, 0);
    const ToolRun r = run_tool({"info", image});
    // Damage does not stop info: the summary still goes to standard output, the damaged tracks are
    // named on standard error, and the status tells a script about them.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.out.find("Cylinders:         8"), std::string::npos) << r.out;
    // A damaged record is not counted as formatted: 16 - 2 = 14.
    EXPECT_NE(r.out.find("Formatted tracks:  14 of 16"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Damaged records:   2"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("cylinder 3 head 1 is damaged"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("cylinder 6 head 0 is damaged"), std::string::npos) << r.err;
    const ToolRun json = run_tool({"info", image, "--json"});
    EXPECT_EQ(json.status, 1);
    EXPECT_NE(json.out.find("\"formatted_tracks\": 14,"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"damaged_records\": [{\"cylinder\": 3, \"head\": 1}, {\"cylinder\": 6, \"head\": 0}]}"),
              std::string::npos)
        << json.out;
    // An image that cannot be opened at all is still an error.
    EXPECT_EQ(run_tool({"info", dir.file("absent.img")}).status, 2);
}

TEST(CreateOverADirectory, SaysWhyAndSuggestsNoForce) {
    test::TempDir dir;
    // The refusal has to be the same with and without --force, and its text must not offer an
    // option that does not help.
    for (const bool force : {false, true}) {
        std::vector<std::string> args = {"create", dir.path(), "--cylinders=4", "--heads=2"};
        if (force) args.push_back("--force");
        const ToolRun r = run_tool(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find("exists and is not a regular file"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("--force"), std::string::npos) << r.err;
    }
}

TEST_F(CheckAndRepair, RepairRefusesToOverwriteABackupAndChangesNothing) {
    flip_byte_in(2, 0);
    // The old backup need not be a disk image. Its mere existence is enough for the refusal.
    ASSERT_TRUE(test::write_file(image + ".bak", {'o', 'l', 'd'}));
    const auto damaged = test::file_bytes(image);
    const ToolRun r = run_tool({"repair", image});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
    // The refusal has to come before the first change to the image, because without a backup the
    // damaged bytes could not be recovered.
    EXPECT_EQ(test::file_bytes(image), damaged);
    EXPECT_EQ(test::file_bytes(image + ".bak"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

TEST_F(CheckAndRepair, SalvageExportsTheRestWithTheDamagedTrackAsZeros) {
    flip_byte_in(1, 0);
    const std::string out = dir.file("out.raw");
    const ToolRun refused = run_tool({"export-raw", image, out});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("--salvage"), std::string::npos) << refused.err;
    // A refused export leaves no output file that could be taken for a complete one.
    EXPECT_FALSE(std::filesystem::exists(out));

    const ToolRun r = run_tool({"export-raw", image, out, "--salvage"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1/0/1 - 1/0/17  damaged track record (17 sectors)"), std::string::npos) << r.out;
    const auto raw = test::file_bytes(out);
    // The damaged track keeps its place in the output: 8 x 2 x 17 x 512 = 139264 bytes, so later
    // sectors are not shifted.
    ASSERT_EQ(raw.size(), std::size_t{kCylinders} * kHeads * 17 * 512);
    const auto sector = [&](int c, int h, int s) {
        // Sectors count from 1, cylinders and heads from 0. Sector 1/0/5 is number (1 * 2 + 0) *
        // 17 + 4 = 38 and starts at byte 19456.
        const std::size_t at = ((static_cast<std::size_t>(c) * kHeads + h) * 17 + (s - 1)) * 512;
        return std::vector<std::uint8_t>(raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + 512));
    };
    // Before the damage this sector held 17 in each byte, so the zeros come from the salvage and
    // not from the fixture.
    EXPECT_EQ(sector(1, 0, 5), std::vector<std::uint8_t>(512, 0)) << "the damaged track is zeros";
    EXPECT_EQ(sector(1, 1, 5), std::vector<std::uint8_t>(512, 1 * 16 + 1 + 1)) << "the next track is exported";
    EXPECT_EQ(sector(0, 0, 5), std::vector<std::uint8_t>(512, 1));
}

TEST(QuarnexDiskVersion, PrintsTheRevisionAndTheImageFormat) {
    const ToolRun r = run_tool({"--version"});
    EXPECT_EQ(r.status, 0);
    // Compares the whole output, so a change of either version number has to be made here as well.
    EXPECT_EQ(r.out, "quarnex-disk 1.01 (disk image format version 3)\n");
}

}  // namespace
}  // namespace quarnex
