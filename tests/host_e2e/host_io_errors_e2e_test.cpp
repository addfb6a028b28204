// The host's own failures are the host's: a full file system or a file-size
// limit stops the run with the file and the host's error named, never passed
// off as a fault of the simulated drive, and the image still opens.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tests/support/files.h"
#include "tests/support/json.h"
#include "tests/support/run_binary.h"
#include "tests/support/small_file_system.h"

namespace quarnex {
namespace {

using test::ProcessResult;

constexpr int kHostIoError = 5;
constexpr int kImageProblem = 4;

// A small tmpfs of its own (root only): a format fills it.
class FullFileSystem : public test::SmallFileSystem {
protected:
    void SetUp() override { mount_small("2m"); }
};

TEST_F(FullFileSystem, AFormatStopsWithTheHostsErrorAndTheImageStillOpens) {
    const std::string image = mount_point + "/drive0.img";
    ASSERT_EQ(test::run_disk_tool({"create", image, "--cylinders=615", "--heads=4"}).exit_status, 0);
    // E: error-detail mode, where a drive fault would be reported per track.
    // The report goes beside, off the full file system, and must say how the
    // run ended too.
    const std::string report = dir.file("run.json");
    const ProcessResult r = test::run_program(
        {"--disk=" + image, "--report=" + report, "--keys={Enter*10}f{Enter}{Enter}q{Enter}", "E"}, dir.path());
    EXPECT_EQ(r.exit_status, kHostIoError) << r.err;
    EXPECT_NE(r.err.find(image), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(std::strerror(ENOSPC)), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Format complete"), std::string::npos) << "a failed format reported as done:\n" << r.out;
    EXPECT_EQ(r.out.find("Write Fault"), std::string::npos) << "the host's error blamed on the drive:\n" << r.out;
    EXPECT_NE(r.out.find("TORVANE"), std::string::npos) << "the last screen is printed:\n" << r.out;
    const auto report_text = test::try_read_file(report);
    ASSERT_TRUE(report_text) << "no report after the host's error";
    const test::JsonParse parsed = test::parse_json(*report_text);
    ASSERT_TRUE(parsed.json) << parsed.error;
    EXPECT_EQ((*parsed.json)["exit_status"].integer(), kHostIoError);
    ASSERT_EQ((*parsed.json)["operations"].size(), 1u);
    EXPECT_EQ((*parsed.json)["operations"][0]["kind"].text(), "format");
    EXPECT_EQ((*parsed.json)["operations"][0]["ended"].text(), "unfinished");

    // Every track record sound: each track either formatted whole or untouched.
    const ProcessResult check = test::run_disk_tool({"check", image});
    EXPECT_EQ(check.exit_status, 0) << check.out << check.err;
    const ProcessResult info = test::run_disk_tool({"info", image});
    EXPECT_EQ(info.exit_status, 0) << info.err;
    EXPECT_NE(info.out.find("Formatted tracks:"), std::string::npos) << info.out;
    EXPECT_EQ(info.out.find("Formatted tracks:  2460 of 2460"), std::string::npos) << info.out;

    // Run again on the still full file system: a verify only reads. The
    // track where the format stopped shares its first page with the last one
    // written, the rest of it never given blocks: it reads as unformatted,
    // like those after it, and the verify goes on over them until its errors
    // pass the list's 300 and it stops to say so.
    const ProcessResult verify = test::run_program({"--disk=" + image, "--keys={Enter*10}v{Enter}"}, dir.path());
    EXPECT_TRUE(verify.exited) << "ended by signal " << verify.signal;
    EXPECT_EQ(verify.exit_status, 3) << verify.err;
    EXPECT_NE(verify.out.find("Found more than 300 errors !!!"), std::string::npos) << verify.out;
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
