// Menu items V and S of the built program on a disk image, checked from
// outside: the screens they end on, the image they leave, and no protocol
// violation reported.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

using testing::ProcessResult;
using testing::RunOptions;
using testing::TempDir;

constexpr int kScriptUsedUp = 3;

class MenuItemsE2e : public ::testing::Test {
protected:
    TempDir dir;
    std::string image = dir.file("drive0.img");

    void create(const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"create", image};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessResult made = testing::run_binary(QUARNEX_DISK_BINARY, args);
        ASSERT_EQ(made.exit_status, 0) << made.err;
    }
    ProcessResult run(std::vector<std::string> args) {
        RunOptions options;
        options.environment = {"XDG_DATA_HOME=" + dir.path(), "HOME=" + dir.path()};
        args.push_back("--dump-screen");
        args.push_back("--disk=" + image);
        return testing::run_binary(QUARNEX_BINARY, args, options);
    }
    static std::string screen_row(const ProcessResult& r, std::size_t row) {
        const std::vector<std::string> lines = r.out_lines();
        return row < lines.size() ? lines[row] : "";
    }
};

// Format, then verify: the keys end at the summary, so the dump shows it.
TEST_F(MenuItemsE2e, VerifyOfAFormattedDiskFindsItsDefects) {
    create({"--cylinders=3", "--heads=2", "--defect=1/1/2000/1", "--defect=2/0/600/1"});
    const ProcessResult r = run({"--keys=F{Enter}xV{Enter}", "0", "3", "2"});
    EXPECT_EQ(r.exit_status, kScriptUsedUp) << r.err;
    EXPECT_EQ(r.err.find("violation"), std::string::npos) << r.err;
    EXPECT_EQ(screen_row(r, 13), std::string(30, ' ') + " VERIFYING DISK");
    EXPECT_EQ(screen_row(r, 15), std::string(30, ' ') + "Found  2  errors !");
    EXPECT_EQ(screen_row(r, 17), std::string(22, ' ') + "Verifying  cylinder:    2   head:  1");
}

// The surface test leaves its last pattern on every sector: 0xDB 0x6D 0xB6
// repeated, each sector starting it afresh.
TEST_F(MenuItemsE2e, SurfaceTestLeavesTheLastPatternOnTheDisk) {
    create({"--cylinders=2", "--heads=1"});
    const ProcessResult r = run({"--keys=F{Enter}xS{Enter}", "0", "2", "1"});
    EXPECT_EQ(r.exit_status, kScriptUsedUp) << r.err;
    EXPECT_EQ(r.err.find("violation"), std::string::npos) << r.err;
    EXPECT_EQ(screen_row(r, 15), std::string(30, ' ') + "No errors found");

    const std::string raw = dir.file("raw.bin");
    const ProcessResult exported = testing::run_binary(QUARNEX_DISK_BINARY, {"export-raw", image, raw});
    ASSERT_EQ(exported.exit_status, 0) << exported.err;
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), 2u * 17u * 512u);
    const unsigned char pattern[] = {0xDB, 0x6D, 0xB6};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(bytes[i]), pattern[(i % 512) % 3]) << "byte " << i;
}

}  // namespace
}  // namespace quarnex
