// The whole program, as main runs it, with one of the image's file system
// calls failing: at the first, a middle and the last call a format makes,
// and a marking, once or from then on, on both ways a commit reaches the
// file. Each run is the program's own start-up and exit path in a child
// process (the calls' table installed in it, not in the shipped binary): it
// ends with the host's error status naming the image and the error, or, when
// the image got past the failure, as a clean run ends and with its image.
// Either way every track reads back as before the run or as after a clean
// one, and the disk tool's check passes.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "host/host_startup.h"
#include "platform/program_exit.h"
#include "sim/drive/disk_image.h"
#include "tests/support/failing_file_calls.h"
#include "tests/support/files.h"
#include "tests/support/image_tracks.h"
#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

using test::FailingFileCalls;
using test::FileCall;
using test::FileCallFailure;
using test::Failing;

struct ChildRun {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out;
    std::string err;
};

// host_main with these arguments in a child of this process, its standard
// output and error kept in files of `dir`; `environment` is set in the child.
ChildRun run_program_in_child(const std::vector<std::string>& args, const std::string& dir,
                              const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    const std::string out = dir + "/child.out", err = dir + "/child.err";
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(120);  // never outlive a stuck run
        const int out_fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int null_fd = ::open("/dev/null", O_RDONLY);
        if (out_fd < 0 || err_fd < 0 || null_fd < 0) ::_exit(125);
        ::dup2(null_fd, 0);
        ::dup2(out_fd, 1);
        ::dup2(err_fd, 2);
        for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
        std::vector<std::string> words = {"quarnex"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const int status = host::host_main(static_cast<int>(words.size()), argv.data());
        std::fflush(nullptr);
        ::_exit(status);
    }
    ChildRun run;
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = test::read_file(out);
    run.err = test::read_file(err);
    return run;
}

// The drive of every run: 60 cylinders, 4 heads, three chunks of records.
const std::vector<std::string> kDriveArguments = {"0", "60", "4"};
const char* const kFormatKeys = "--keys=f{Enter}{Enter}q{Enter}";
// Three spots typed in on item B, in the first, second and third chunk of
// records, marked with M.
const char* const kMarkingKeys =
    "--keys=b{Enter}5{Enter}0{Enter}100{Enter}37{Enter}1{Enter}2104{Enter}59{Enter}3{Enter}9000{Enter}mq{Enter}";

struct Operation {
    const char* name;
    const char* keys;
    bool on_formatted;  // runs on the image a format left, else on a fresh one
};

struct CommitPath {
    const char* name;
    bool no_fallocate;  // the file system has none: commits by pwrite calls
};

struct FailingRunCase {
    Operation operation;
    CommitPath path;
};
void PrintTo(const FailingRunCase& c, std::ostream* out) { *out << c.operation.name << " " << c.path.name; }

class ProgramWithAFailingCall : public ::testing::TestWithParam<FailingRunCase> {
protected:
    test::TempDir dir;

    std::vector<std::string> arguments(const std::string& image, const char* keys) const {
        std::vector<std::string> args = {"--disk=" + image, keys};
        args.insert(args.end(), kDriveArguments.begin(), kDriveArguments.end());
        return args;
    }

    void make_before(const std::string& image) {
        const test::ProcessResult created =
            test::run_disk_tool({"create", image, "--cylinders=60", "--heads=4", "--defect=37/1/2104"});
        ASSERT_EQ(created.exit_status, 0) << created.err;
        if (!GetParam().operation.on_formatted) return;
        const ChildRun formatted = run_program_in_child(arguments(image, kFormatKeys), dir.path());
        ASSERT_EQ(formatted.status, 0) << formatted.err;
    }
};

TEST_P(ProgramWithAFailingCall, EndsWithTheHostsErrorOrAsACleanRunAndEveryTrackOldOrNew) {
    const FailingRunCase& c = GetParam();
    const std::string before_image = dir.file("before.img");
    make_before(before_image);
    if (HasFatalFailure()) return;
    const test::ImageTracks before = test::read_back_tracks(before_image);
    ASSERT_EQ(before.error, "");

    // The calls the open makes, and those of a clean run of the operation
    // after it: the failures are placed among the latter.
    const std::string clean_image = dir.file("clean.img");
    std::filesystem::copy_file(before_image, clean_image);
    ChildRun clean;
    const test::FileCallCounts counts = test::count_file_calls(before_image, c.path.no_fallocate, [&] {
        clean = run_program_in_child(arguments(clean_image, c.operation.keys), dir.path());
    });
    const auto& in_run = counts.in_run;
    ASSERT_EQ(clean.status, 0) << clean.err;
    ASSERT_EQ(clean.err, "");
    const test::ImageTracks after = test::read_back_tracks(clean_image);
    ASSERT_NE(after.tracks, before.tracks) << "the clean run changed nothing";
    // What each way of committing calls: blocks given ahead, or the
    // journal's and the record's pwrite of every commit; the sync at exit.
    EXPECT_GT(in_run[static_cast<int>(c.path.no_fallocate ? FileCall::Pwrite : FileCall::Fallocate)], 0u);
    EXPECT_EQ(in_run[static_cast<int>(FileCall::Msync)], 1u);
    EXPECT_EQ(in_run[static_cast<int>(FileCall::Fsync)], 1u);
    EXPECT_EQ(in_run[static_cast<int>(FileCall::Mmap)], 0u) << "mapped after the open";
    EXPECT_EQ(in_run[static_cast<int>(FileCall::Ftruncate)], 0u);

    const std::string image = dir.file("run.img");
    const auto error_of = [](FileCall call) { return call == FileCall::Fallocate ? ENOSPC : EIO; };
    for (const test::FailurePoint& point : test::failure_points(counts, c.path.no_fallocate, error_of)) {
        const FileCallFailure& failure = point.failure;
        const FileCall call = failure.call;
        const Failing how = failure.how;
        const int error = failure.error;
        SCOPED_TRACE(point.trace());
        std::filesystem::remove(image);
        std::filesystem::copy_file(before_image, image);
        ChildRun run;
        {
            FailingFileCalls calls(failure);
            run = run_program_in_child(arguments(image, c.operation.keys), dir.path());
            EXPECT_GT(calls.failed(), 0u) << "the failure was never met";
        }
        const test::ImageTracks now = test::read_back_tracks(image);
        EXPECT_EQ(test::tracks_neither_old_nor_new(now, before, after), std::vector<std::string>{});
        const test::ProcessResult check = test::run_disk_tool({"check", image});
        EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
        if (run.status == platform::kExitHostIoError) {
            EXPECT_EQ(run.err.rfind("quarnex: " + image + ": ", 0), 0u) << run.err;
            EXPECT_NE(run.err.find(std::string("(") + std::strerror(error) + ")\n"), std::string::npos)
                << run.err;
        } else {
            // Got past it: nothing of the failure left.
            EXPECT_EQ(run.status, clean.status) << run.err;
            EXPECT_EQ(run.err, clean.err);
            EXPECT_EQ(run.out, clean.out);
            EXPECT_EQ(now.tracks, after.tracks);
        }
        // Every write from this one on refused: no way past it.
        if (how == Failing::FromThenOn && call != FileCall::Pread) {
            EXPECT_EQ(run.status, platform::kExitHostIoError) << run.err;
        }
    }
}

// mmap and ftruncate are made only where an image is opened or made: the
// program's start-up refuses the image, naming it and the host's error, with
// the status of an image that cannot be had, and leaves it as it was (or, for
// the default image it makes on first use, not there).
struct StartFailure {
    const char* name;
    bool default_image;  // no --disk: the image under XDG_DATA_HOME, made if missing
    bool image_exists;
    FileCallFailure failure;
    const char* refused_with;  // after "quarnex: IMAGE: "
};
void PrintTo(const StartFailure& c, std::ostream* out) { *out << c.name; }

const StartFailure kStartFailures[] = {
    {"MapOfTheNamedImage", false, true, {FileCall::Mmap, 1, Failing::OnlyThen, ENOMEM},
     "cannot map (Cannot allocate memory)"},
    {"MapOfTheDefaultImage", true, true, {FileCall::Mmap, 1, Failing::OnlyThen, ENOMEM},
     "cannot map (Cannot allocate memory)"},
    {"SizeOfTheDefaultImageMade", true, false, {FileCall::Ftruncate, 1, Failing::OnlyThen, EFBIG},
     "cannot size the image (File too large)"},
    {"MapOfTheDefaultImageMade", true, false, {FileCall::Mmap, 1, Failing::OnlyThen, ENOMEM},
     "cannot map (Cannot allocate memory)"},
};

class ProgramStartWithAFailingCall : public ::testing::TestWithParam<StartFailure> {};

TEST_P(ProgramStartWithAFailingCall, RefusesTheImageNamingTheError) {
    const StartFailure& c = GetParam();
    test::TempDir dir;
    const std::string image = c.default_image ? dir.file("quarnex/drive0.img") : dir.file("named.img");
    if (c.image_exists) {
        std::filesystem::create_directories(dir.file("quarnex"));
        ASSERT_TRUE(sim::DiskImage::create(image, {{60, 4, sim::kMfmBytesPerTrack}, {}, 3}, false).ok());
    }
    const std::vector<std::uint8_t> bytes_before = c.image_exists ? test::file_bytes(image) : std::vector<std::uint8_t>{};
    std::vector<std::string> args = {kFormatKeys};
    if (!c.default_image) args.insert(args.begin(), "--disk=" + image);
    args.insert(args.end(), kDriveArguments.begin(), kDriveArguments.end());
    ChildRun run;
    {
        FailingFileCalls calls(c.failure);
        run = run_program_in_child(args, dir.path(), {{"XDG_DATA_HOME", dir.path()}});
        EXPECT_EQ(calls.failed(), 1u);
    }
    EXPECT_EQ(run.status, platform::kExitImageProblem) << run.err;
    EXPECT_EQ(run.err, "quarnex: " + image + ": " + c.refused_with + "\n");
    if (c.image_exists) {
        EXPECT_EQ(test::file_bytes(image), bytes_before) << "the refused image was changed";
    } else if (c.failure.call == FileCall::Ftruncate) {
        EXPECT_FALSE(std::filesystem::exists(image)) << "a half-made image was left";
    }
    if (std::filesystem::exists(image)) {
        const test::ProcessResult check = test::run_disk_tool({"check", image});
        EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, ProgramStartWithAFailingCall, ::testing::ValuesIn(kStartFailures),
                         [](const ::testing::TestParamInfo<StartFailure>& p) { return std::string(p.param.name); });

const Operation kFormat = {"Format", kFormatKeys, false};
const Operation kMarking = {"Marking", kMarkingKeys, true};
const CommitPath kThroughTheMapping = {"ThroughTheMapping", false};
const CommitPath kByWriteCalls = {"ByWriteCalls", true};

INSTANTIATE_TEST_SUITE_P(Operations, ProgramWithAFailingCall,
                         ::testing::Values(FailingRunCase{kFormat, kThroughTheMapping}, FailingRunCase{kFormat, kByWriteCalls},
                                           FailingRunCase{kMarking, kThroughTheMapping}, FailingRunCase{kMarking, kByWriteCalls}),
                         [](const ::testing::TestParamInfo<FailingRunCase>& p) {
                             return std::string(p.param.operation.name) + p.param.path.name;
                         });

}  // namespace
}  // namespace quarnex
