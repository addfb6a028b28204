// The host's own failures are the host's: a full file system or a file-size
// limit stops the run with the file and the host's error named, never passed
// off as a fault of the simulated drive, and the image still opens.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

using test::ProcessResult;

constexpr int kHostIoError = 5;
constexpr int kImageProblem = 4;

// A small tmpfs of its own (root only): a format fills it.
class FullFileSystem : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string mount_point = dir.file("small");
    bool mounted = false;

    void SetUp() override {
        std::filesystem::create_directory(mount_point);
        if (::geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
        if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, "size=2m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        mounted = true;
    }
    void TearDown() override {
        if (mounted) ::umount2(mount_point.c_str(), MNT_DETACH);
    }
};

TEST_F(FullFileSystem, AFormatStopsWithTheHostsErrorAndTheImageStillOpens) {
    const std::string image = mount_point + "/drive0.img";
    ASSERT_EQ(test::run_disk_tool({"create", image, "--cylinders=615", "--heads=4"}).exit_status, 0);
    // E: error-detail mode, where a drive fault would be reported per track.
    const ProcessResult r =
        test::run_program({"--disk=" + image, "--keys={Enter*10}f{Enter}{Enter}q{Enter}", "E"}, dir.path());
    EXPECT_EQ(r.exit_status, kHostIoError) << r.err;
    EXPECT_NE(r.err.find(image), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Format complete"), std::string::npos) << "a failed format reported as done:\n" << r.out;
    EXPECT_EQ(r.out.find("Write Fault"), std::string::npos) << "the host's error blamed on the drive:\n" << r.out;
    EXPECT_NE(r.out.find("TORVANE"), std::string::npos) << "the last screen is printed:\n" << r.out;

    // Every track record sound: each track either formatted whole or untouched.
    const ProcessResult check = test::run_disk_tool({"check", image});
    EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
    const ProcessResult info = test::run_disk_tool({"info", image});
    EXPECT_EQ(info.exit_status, 0) << info.err;
    EXPECT_NE(info.out.find("Formatted tracks:"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("Formatted tracks:  2460 of 2460"), std::string::npos) << info.out;
}

// Runs a built program under a file-size limit of `kilobytes`.
ProcessResult run_limited(const std::string& binary, const std::vector<std::string>& args, const std::string& home,
                          int kilobytes) {
    test::RunOptions options;
    options.environment = {"XDG_DATA_HOME=" + home, "HOME=" + home};
    std::vector<std::string> shell_args = {"-c", "ulimit -f " + std::to_string(kilobytes) + " && exec \"$0\" \"$@\"",
                                           binary};
    shell_args.insert(shell_args.end(), args.begin(), args.end());
    return test::run_binary("/bin/sh", shell_args, options);
}

bool holds_only(const std::string& directory, const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
        if (entry.is_regular_file()) found.push_back(entry.path().filename().string());
    return found == names;
}

TEST(FileSizeLimit, TheDefaultImageThatCannotBeMadeIsReportedAndLeavesNoFile) {
    test::TempDir home;
    const ProcessResult r = run_limited(QUARNEX_BINARY, {"--keys=q{Enter}", "0"}, home.path(), 64);
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.exit_status, kImageProblem) << r.err;
    EXPECT_NE(r.err.find("drive0.img"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
    EXPECT_TRUE(holds_only(home.path(), {})) << "a stray file was left";
}

TEST(FileSizeLimit, QuarnexDiskCreateFailsCleanly) {
    test::TempDir dir;
    const std::string image = dir.file("big.img");
    const ProcessResult r =
        run_limited(QUARNEX_DISK_BINARY, {"create", image, "--cylinders=615", "--heads=4"}, dir.path(), 64);
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_NE(r.err.find(std::strerror(EFBIG)), std::string::npos) << r.err;
    EXPECT_TRUE(holds_only(dir.path(), {})) << "a stray temporary file was left";
}

}  // namespace
}  // namespace quarnex
