// quarnex-disk create and repair, their commands run in process, with one of
// the image's file system calls failing under them. A create whose sizing or
// header write fails says so and leaves no file. A repair fails at the first, a middle and the last
// call it makes after its open, once or from then on, on both ways a
// commit reaches the file. It ends with the tool's error status naming the
// image and the host's error, or as a clean repair ends and with its image;
// either way every track reads back as before (damaged) or as after a clean
// repair (reset), and the copy it made first is the image as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "sim/drive/disk_image.h"
#include "sim/drive/image_drive.h"
#include "tests/support/failing_file_calls.h"
#include "tests/support/files.h"
#include "tests/support/image_tracks.h"
#include "tests/support/sector_ids.h"
#include "tools/commands.h"
#include "tools/tool_support.h"

namespace quarnex {
using namespace tools;
namespace {

using test::FailingFileCalls;
using test::FileCall;
using test::FileCallFailure;
using test::Failing;

constexpr sim::Geometry kRepairGeometry{6, 2, sim::kMfmBytesPerTrack};
// Cylinder 0 head 1, 3 head 0 and 5 head 0 (not the last one written, which
// the journal would mend).
constexpr std::size_t kBrokenTracks[] = {1, 6, 10};

// Every track formatted and written, then three records damaged by a byte.
void make_damaged_image(const std::string& path) {
    ASSERT_TRUE(sim::DiskImage::create(path, {kRepairGeometry, {}, 4}, false).ok());
    {
        auto opened = sim::open_image_drive(path, sim::ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        for (std::uint16_t c = 0; c < kRepairGeometry.cylinders; ++c)
            for (std::uint8_t h = 0; h < kRepairGeometry.heads; ++h) {
                ASSERT_EQ((*opened)->format_track(c, h, test::plain_track(c, h, 17)), sim::FormatStatus::Ok);
                ASSERT_EQ((*opened)->write_sector(c, h, 2, test::filled_sector(static_cast<std::uint8_t>(c + h))),
                          sim::SectorStatus::Ok);
            }
    }
    std::vector<std::uint8_t> file = test::file_bytes(path);
    const sim::ImageLayout l = sim::ImageLayout::of(kRepairGeometry, 0);
    for (const std::size_t t : kBrokenTracks) file[l.record_offset(t) + 700] ^= 0x20;
    ASSERT_TRUE(test::write_file(path, file));
}

struct CommandRun {
    int status = -1;
    std::string out;
    std::string err;
};

CommandRun run_command(int (*command)(const std::vector<std::string>&), const std::vector<std::string>& words) {
    CommandRun run;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    run.status = command(words);
    run.out = ::testing::internal::GetCapturedStdout();
    run.err = ::testing::internal::GetCapturedStderr();
    return run;
}

CommandRun repair(const std::string& path) { return run_command(run_repair, {path}); }

struct CreateFailure {
    const char* name;
    FileCallFailure failure;
    const char* error;
};
void PrintTo(const CreateFailure& c, std::ostream* out) { *out << c.name; }

class CreateWithAFailingCall : public ::testing::TestWithParam<CreateFailure> {};

TEST_P(CreateWithAFailingCall, SaysWhyAndLeavesNoFile) {
    test::TempDir dir;
    const std::string image = dir.file("new.img");
    CommandRun run;
    {
        FailingFileCalls calls(GetParam().failure);
        run = run_command(run_create, {image, "--cylinders=615", "--heads=4"});
    }
    EXPECT_EQ(run.status, kExitError);
    EXPECT_EQ(run.err, "quarnex-disk: " + image + ": " + GetParam().error + "\n");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "a file was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CreateWithAFailingCall,
    ::testing::Values(CreateFailure{"Sizing", {FileCall::Ftruncate, 1, Failing::OnlyThen, EFBIG},
                                    "cannot size the image (File too large)"},
                      CreateFailure{"HeaderWrite", {FileCall::Pwrite, 1, Failing::OnlyThen, 0},
                                    "cannot write (No space left on device)"}),
    [](const ::testing::TestParamInfo<CreateFailure>& p) { return std::string(p.param.name); });

struct RepairCommits {
    const char* name;
    bool no_fallocate;
};
void PrintTo(const RepairCommits& p, std::ostream* out) { *out << p.name; }

class RepairWithAFailingCall : public ::testing::TestWithParam<RepairCommits> {};

TEST_P(RepairWithAFailingCall, EndsWithTheErrorOrAsACleanRepairAndEveryTrackDamagedOrReset) {
    const bool no_fallocate = GetParam().no_fallocate;
    test::TempDir dir;
    const std::string original = dir.file("original.img");
    make_damaged_image(original);
    if (HasFatalFailure()) return;
    const std::vector<std::uint8_t> original_bytes = test::file_bytes(original);
    const test::ImageTracks before = test::read_back_tracks(original);
    for (const std::size_t t : kBrokenTracks) ASSERT_TRUE(before.tracks[t].damaged);

    // The calls of the open, then those of a clean repair after it: the
    // failures are placed among the latter.
    const std::string clean_image = dir.file("clean.img");
    std::filesystem::copy_file(original, clean_image);
    CommandRun clean;
    const test::FileCallCounts counts =
        test::count_file_calls(original, no_fallocate, [&] { clean = repair(clean_image); });
    const auto& in_run = counts.in_run;
    ASSERT_EQ(clean.status, kExitOk) << clean.err;
    const test::ImageTracks after = test::read_back_tracks(clean_image);
    for (const std::size_t t : kBrokenTracks) ASSERT_FALSE(after.tracks[t].damaged);
    // A reset is a commit: its chunk's blocks, or its journal's and its
    // record's pwrite; then the sync.
    if (no_fallocate) {
        EXPECT_EQ(in_run[static_cast<int>(FileCall::Pwrite)], 2 * std::size(kBrokenTracks));
    } else {
        EXPECT_GT(in_run[static_cast<int>(FileCall::Fallocate)], 0u);
    }
    EXPECT_EQ(in_run[static_cast<int>(FileCall::Msync)], 1u);
    EXPECT_EQ(in_run[static_cast<int>(FileCall::Fsync)], 1u);

    const std::string image = dir.file("run.img");
    for (const test::FailurePoint& point : test::failure_points(counts, no_fallocate, [](FileCall) { return EIO; })) {
        const FileCallFailure& failure = point.failure;
        const FileCall call = failure.call;
        const Failing how = failure.how;
        SCOPED_TRACE(point.trace());
        std::filesystem::remove(image);
        std::filesystem::remove(image + ".bak");
        std::filesystem::copy_file(original, image);
        CommandRun run;
        {
            FailingFileCalls calls(failure);
            run = repair(image);
            EXPECT_GT(calls.failed(), 0u) << "the failure was never met";
        }
        const test::ImageTracks now = test::read_back_tracks(image);
        EXPECT_EQ(test::tracks_neither_old_nor_new(now, before, after), std::vector<std::string>{});
        EXPECT_EQ(test::file_bytes(image + ".bak"), original_bytes) << "the copy is not the image as it was";
        if (run.status == kExitError) {
            EXPECT_EQ(run.err.rfind("quarnex-disk: repair: " + image + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(std::string("(") + std::strerror(EIO) + ")\n"), std::string::npos)
                << run.err;
        } else {
            EXPECT_EQ(run.status, kExitOk) << run.err;
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(now.tracks, after.tracks);
        }
        if (how == Failing::FromThenOn && call != FileCall::Pread) {
            EXPECT_EQ(run.status, kExitError) << "every write refused, and the repair said it was done";
        }
    }
}

const RepairCommits kRepairCommits[] = {{"ThroughTheMapping", false}, {"ByWriteCalls", true}};
INSTANTIATE_TEST_SUITE_P(Commits, RepairWithAFailingCall, ::testing::ValuesIn(kRepairCommits),
                         [](const ::testing::TestParamInfo<RepairCommits>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quarnex
