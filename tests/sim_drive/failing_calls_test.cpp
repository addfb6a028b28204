// The image when a file system call it makes fails, through the table of its
// calls: at the open and the create (mmap and ftruncate are made only there,
// with the reads and the journal's replay and preparation), and in a commit
// and a sync. A refusal names the file and the host's error; every track
// reads back as it was or as it was being made.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "sim/drive/disk_image.h"
#include "sim/drive/image_drive.h"
#include "tests/support/failing_file_calls.h"
#include "tests/support/files.h"
#include "tests/support/image_tracks.h"
#include "tests/support/sector_ids.h"

namespace quarnex::sim {
namespace {

using test::FailingFileCalls;
using test::FileCall;
using test::FileCallFailure;
using test::Failing;

constexpr Geometry kFailGeometry{6, 2, kMfmBytesPerTrack};
constexpr std::size_t kJournalTrack = 2 * 2 + 1;  // cylinder 2, head 1

// A formatted image whose journal holds a newer record of cylinder 2 head 1
// than its place (zeroed, as a kill before the record's store left it), so
// that a program's open replays it.
void make_image(const std::string& path, bool journal_to_replay) {
    ASSERT_EQ(DiskImage::create(path, {kFailGeometry, {}, 9}, false), std::nullopt);
    {
        auto opened = open_image_drive(path, ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        for (std::uint16_t c = 0; c < kFailGeometry.cylinders; ++c)
            for (std::uint8_t h = 0; h < kFailGeometry.heads; ++h)
                ASSERT_EQ((*opened)->format_track(c, h, test::plain_track(c, h, 17)), FormatStatus::Ok);
        ASSERT_EQ((*opened)->write_sector(2, 1, 4, test::filled_sector(0x44)), SectorStatus::Ok);
    }
    if (!journal_to_replay) {
        // The journal's track written again, its record in place now newer
        // than nothing: an empty journal replays nothing.
        std::vector<std::uint8_t> file = test::file_bytes(path);
        const ImageLayout l = ImageLayout::of(kFailGeometry, 0);
        std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(l.journal_offset), l.journal_size, 0);
        ASSERT_TRUE(test::write_file(path, file));
        return;
    }
    std::vector<std::uint8_t> file = test::file_bytes(path);
    const ImageLayout l = ImageLayout::of(kFailGeometry, 0);
    std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(l.record_offset(kJournalTrack)), l.record_size, 0);
    ASSERT_TRUE(test::write_file(path, file));
}

struct OpenFailure {
    const char* name;
    ImageAccess access;
    bool allocate_ahead;
    bool journal_to_replay;
    FileCallFailure failure;
    const char* refused_with;  // after "FILE: "
    bool file_unchanged;       // the call failed before anything was written
};
void PrintTo(const OpenFailure& c, std::ostream* out) { *out << c.name << " (" << describe(c.failure) << ")"; }

constexpr auto RW = ImageAccess::ReadWrite;
constexpr auto RO = ImageAccess::ReadOnly;
constexpr bool kAhead = true, kByCalls = false, kReplay = true, kNoReplay = false;

// The reads at open: the header (1), the journal (2), the journal's track
// in place (3, only when the journal is sound).
const OpenFailure kOpenFailures[] = {
    {"MapForWriting", RW, kAhead, kNoReplay, {FileCall::Mmap, 1, Failing::OnlyThen, ENOMEM},
     "cannot map (Cannot allocate memory)", true},
    {"MapToLook", RO, kAhead, kReplay, {FileCall::Mmap, 1, Failing::OnlyThen, ENOMEM},
     "cannot map (Cannot allocate memory)", true},
    {"Header", RW, kAhead, kNoReplay, {FileCall::Pread, 1, Failing::OnlyThen, EIO},
     "cannot read (Input/output error)", true},
    {"Journal", RO, kAhead, kReplay, {FileCall::Pread, 2, Failing::OnlyThen, EIO},
     "cannot read the journal (Input/output error)", true},
    {"JournalEndsEarly", RW, kAhead, kReplay, {FileCall::Pread, 2, Failing::OnlyThen, 0},
     "cannot read the journal (truncated)", true},
    {"JournalsTrackInPlace", RW, kByCalls, kReplay, {FileCall::Pread, 3, Failing::OnlyThen, EIO},
     "cannot read (Input/output error)", true},
    {"ReplaysBlocks", RW, kAhead, kReplay, {FileCall::Fallocate, 1, Failing::FromThenOn, ENOSPC},
     "cannot replay the journal (No space left on device)", true},
    {"ReplaysWrite", RW, kByCalls, kReplay, {FileCall::Pwrite, 1, Failing::OnlyThen, EIO},
     "cannot replay the journal (Input/output error)", true},
    {"ReplaysWriteStopsShort", RW, kByCalls, kReplay, {FileCall::Pwrite, 1, Failing::OnlyThen, 0},
     "cannot replay the journal (No space left on device)", true},
    {"JournalsBlocks", RW, kAhead, kNoReplay, {FileCall::Fallocate, 1, Failing::OnlyThen, ENOSPC},
     "cannot make room for the journal (No space left on device)", true},
    {"JournalsBlocksAfterTheReplay", RW, kAhead, kReplay, {FileCall::Fallocate, 2, Failing::OnlyThen, EIO},
     "cannot make room for the journal (Input/output error)", false},
    {"JournalWrittenBack", RW, kByCalls, kNoReplay, {FileCall::Pwrite, 1, Failing::OnlyThen, EFBIG},
     "cannot make room for the journal (File too large)", true},
    {"JournalWrittenBackAfterTheReplay", RW, kByCalls, kReplay, {FileCall::Pwrite, 2, Failing::OnlyThen, 0},
     "cannot make room for the journal (No space left on device)", false},
};

class OpenWithAFailingCall : public ::testing::TestWithParam<OpenFailure> {};

TEST_P(OpenWithAFailingCall, IsRefusedNamingTheFileAndTheErrorAndTheTracksReadAsBefore) {
    const OpenFailure& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("d.img");
    make_image(path, c.journal_to_replay);
    const std::vector<std::uint8_t> bytes_before = test::file_bytes(path);
    const test::ImageTracks before = test::read_back_tracks(path);
    ASSERT_EQ(before.error, "");
    {
        FailingFileCalls calls(c.failure);
        const DiskImage::Opened opened = DiskImage::open(path, c.access, {c.allocate_ahead});
        EXPECT_EQ(opened.image, nullptr);
        EXPECT_EQ(opened.error, path + ": " + c.refused_with);
        EXPECT_GE(calls.failed(), 1u) << "the failure was never met";
    }
    if (c.file_unchanged) {
        EXPECT_EQ(test::file_bytes(path), bytes_before) << "a refused open changed the file";
    }
    // Every track reads as before: a replay made before the failure only
    // wrote into place what the journal already stood for.
    EXPECT_EQ(test::read_back_tracks(path).tracks, before.tracks);
    const DiskImage::Opened again = DiskImage::open(path, ImageAccess::ReadWrite);
    ASSERT_TRUE(again.image) << again.error;
    EXPECT_EQ(again.image->check_every_record(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Calls, OpenWithAFailingCall, ::testing::ValuesIn(kOpenFailures),
                         [](const ::testing::TestParamInfo<OpenFailure>& p) { return std::string(p.param.name); });

// A file system without fallocate is no failure: the image goes over to
// writing its commits by calls.
TEST(OpenWithoutFallocate, CommitsByCalls) {
    test::TempDir dir;
    const std::string path = dir.file("d.img");
    make_image(path, kReplay);
    FailingFileCalls calls({FileCall::Fallocate, 0, Failing::OnlyThen, 0, true});
    DiskImage::Opened opened = DiskImage::open(path, ImageAccess::ReadWrite, {kAhead});
    ASSERT_TRUE(opened.image) << opened.error;
    EXPECT_TRUE(opened.image->journal_replayed());
    bool by_calls = false;
    opened.image->observe_commits([&](CommitStep, std::size_t, bool calls_used) { by_calls = calls_used; });
    ImageDrive drive(std::move(opened.image));
    ASSERT_EQ(drive.write_sector(0, 1, 1, test::filled_sector(0x31)), SectorStatus::Ok);
    EXPECT_TRUE(by_calls);
    EXPECT_EQ(calls.count(FileCall::Fallocate), 1u) << "asked again after it said it has none";
}

struct CreateFailure {
    const char* name;
    FileCallFailure failure;
    const char* refused_with;
};
void PrintTo(const CreateFailure& c, std::ostream* out) { *out << c.name; }

const CreateFailure kCreateFailures[] = {
    {"Sizing", {FileCall::Ftruncate, 1, Failing::OnlyThen, EFBIG}, "cannot size the image (File too large)"},
    {"HeaderWrite", {FileCall::Pwrite, 1, Failing::OnlyThen, EIO}, "cannot write (Input/output error)"},
    {"HeaderWriteStopsShort", {FileCall::Pwrite, 1, Failing::OnlyThen, 0}, "cannot write (No space left on device)"},
};

class CreateWithAFailingCall : public ::testing::TestWithParam<CreateFailure> {};

TEST_P(CreateWithAFailingCall, LeavesNoFileAndTheImageItWouldReplaceAsItWas) {
    const CreateFailure& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("d.img");
    {
        FailingFileCalls calls(c.failure);
        EXPECT_EQ(DiskImage::create(path, {kFailGeometry, {}, 1}, false), path + ": " + c.refused_with);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a file was left behind";

    make_image(path, kNoReplay);
    const std::vector<std::uint8_t> old = test::file_bytes(path);
    {
        FailingFileCalls calls(c.failure);
        EXPECT_EQ(DiskImage::create(path, {kFailGeometry, {}, 1}, true), path + ": " + c.refused_with);
    }
    EXPECT_EQ(test::file_bytes(path), old) << "--force replaced the image with a failed one";
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
    EXPECT_EQ(files, 1u) << "a temporary file was left behind";
}

INSTANTIATE_TEST_SUITE_P(Calls, CreateWithAFailingCall, ::testing::ValuesIn(kCreateFailures),
                         [](const ::testing::TestParamInfo<CreateFailure>& p) { return std::string(p.param.name); });

// One write of a sector to cylinder 2 head 1, on a formatted image opened
// with its journal empty: its commit's calls are the chunk's fallocate
// (through the mapping), or the journal's pwrite and the record's (by
// calls). The sync after it makes one msync and one fsync.
struct CommitFailure {
    const char* name;
    bool allocate_ahead;
    FileCallFailure failure;
    const char* problem;  // after "FILE: ", empty when the write went through
    bool sector_new;      // the image reads the new sector afterwards
    const char* sync_problem;  // after "FILE: ", empty when the sync went through
};
void PrintTo(const CommitFailure& c, std::ostream* out) { *out << c.name << " (" << describe(c.failure) << ")"; }

const CommitFailure kCommitFailures[] = {
    {"ChunksBlocks", kAhead, {FileCall::Fallocate, 1, Failing::OnlyThen, ENOSPC},
     "cannot write cylinder 2 head 1 (No space left on device)", false, ""},
    // Though the journal, built through the mapping, is in the file's pages.
    {"JournalsStore", kByCalls, {FileCall::Pwrite, 1, Failing::OnlyThen, EIO},
     "cannot write cylinder 2 head 1 (Input/output error)", false, ""},
    // The journal is whole: the next open replays it.
    {"RecordsStore", kByCalls, {FileCall::Pwrite, 2, Failing::OnlyThen, EIO},
     "cannot write cylinder 2 head 1 (Input/output error)", true, ""},
    {"RecordsStoreStopsShort", kByCalls, {FileCall::Pwrite, 2, Failing::OnlyThen, 0},
     "cannot write cylinder 2 head 1 (No space left on device)", true, ""},
    {"Msync", kAhead, {FileCall::Msync, 1, Failing::OnlyThen, EIO}, "", true,
     "cannot write the image to its file (Input/output error)"},
    {"Fsync", kByCalls, {FileCall::Fsync, 1, Failing::OnlyThen, EIO}, "", true,
     "cannot write the image to its device (Input/output error)"},
};

class CommitWithAFailingCall : public ::testing::TestWithParam<CommitFailure> {};

TEST_P(CommitWithAFailingCall, IsTheHostsErrorAndTheTrackReadsOldOrNew) {
    const CommitFailure& c = GetParam();
    test::TempDir dir;
    const std::string path = dir.file("d.img");
    make_image(path, kNoReplay);
    {
        DiskImage::Opened opened = DiskImage::open(path, ImageAccess::ReadWrite, {c.allocate_ahead});
        ASSERT_TRUE(opened.image) << opened.error;
        DiskImage* image = opened.image.get();
        ImageDrive drive(std::move(opened.image));
        FailingFileCalls calls(c.failure);
        const SectorStatus written = drive.write_sector(2, 1, 4, test::filled_sector(0x99));
        if (*c.problem != '\0') {
            EXPECT_EQ(written, SectorStatus::WriteFault);
            EXPECT_TRUE(drive.host_io_failed());
            EXPECT_EQ(drive.host_problem(), path + ": " + c.problem);
        } else {
            EXPECT_EQ(written, SectorStatus::Ok) << drive.host_problem();
            EXPECT_FALSE(drive.host_io_failed());
        }
        const std::optional<std::string> synced = image->sync();
        if (*c.sync_problem != '\0') {
            EXPECT_EQ(synced, path + ": " + c.sync_problem);
        } else {
            EXPECT_EQ(synced, std::nullopt);
        }
        EXPECT_EQ(calls.failed(), 1u) << "the failure was never met";
    }
    // Read back as the next run would, after this one went.
    auto reopened = open_image_drive(path, ImageAccess::ReadOnly);
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ((*reopened)->read_sector(2, 1, 4), test::filled_sector(c.sector_new ? 0x99 : 0x44));
    EXPECT_EQ((*reopened)->read_sector(2, 1, 5), test::filled_sector(0));
    const test::ImageTracks tracks = test::read_back_tracks(path);
    ASSERT_EQ(tracks.error, "");
    for (const test::TrackReading& t : tracks.tracks) EXPECT_FALSE(t.damaged);
}

INSTANTIATE_TEST_SUITE_P(Calls, CommitWithAFailingCall, ::testing::ValuesIn(kCommitFailures),
                         [](const ::testing::TestParamInfo<CommitFailure>& p) { return std::string(p.param.name); });

// After an error that passes the image goes on: the next write of the track
// is stored, and the write that failed stays unmade though its journal was
// whole (the next record is built on the one in place).
TEST(CommitAfterAPassingError, IsStoredAndTheOneThatFailedStaysUnmade) {
    test::TempDir dir;
    const std::string path = dir.file("d.img");
    make_image(path, kNoReplay);
    {
        auto opened = DiskImage::open(path, ImageAccess::ReadWrite, {kByCalls});
        ASSERT_TRUE(opened.image) << opened.error;
        ImageDrive drive(std::move(opened.image));
        FailingFileCalls calls({FileCall::Pwrite, 2, Failing::OnlyThen, EIO});
        ASSERT_EQ(drive.write_sector(2, 1, 4, test::filled_sector(0x99)), SectorStatus::WriteFault);
        // Its journal whole, its record not stored; the next write of the
        // track takes both stores.
        ASSERT_EQ(drive.write_sector(2, 1, 6, test::filled_sector(0x66)), SectorStatus::Ok) << drive.host_problem();
    }
    const auto reopened = open_image_drive(path, ImageAccess::ReadOnly);
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ((*reopened)->read_sector(2, 1, 6), test::filled_sector(0x66));
    EXPECT_EQ((*reopened)->read_sector(2, 1, 4), test::filled_sector(0x44));
}

}  // namespace
}  // namespace quarnex::sim
