// The README's walk-through, run as a new user would run it: the shell
// blocks of its section, in order and exactly as written, from a checkout
// whose build/release holds the programs under test, in a fresh home
// directory. Then the disk they leave behind is checked against the default
// drive's defect label: the bad bit on exactly the slots its spots fall in.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/readme_blocks.h"
#include "tests/support/run_binary.h"
#include "tests/support/track_json.h"

namespace quarnex {
namespace {

using test::LabelSpot;
using test::ProcessResult;
using test::RunOptions;
using test::TempDir;

constexpr const char* kSection = "## A first job, step by step";
constexpr int kSlotBytes = 569;  // 17 sectors a track
constexpr int kSectorsPerTrack = 17;
constexpr int kTracks = 615 * 4;

// The slots a spot damages with 17 slots of 569 bytes.
std::vector<int> slots_of(const LabelSpot& spot) {
    std::vector<int> slots;
    for (int slot = spot.offset / kSlotBytes; slot <= (spot.offset + spot.length - 1) / kSlotBytes; ++slot)
        if (slot < kSectorsPerTrack) slots.push_back(slot);
    return slots;
}

class ReadmeWalkthrough : public ::testing::Test {
protected:
    TempDir dir;
    const std::string home = dir.file("home");
    const std::string checkout = dir.file("checkout");
    const std::string image = home + "/.local/share/quarnex/drive0.img";

    void SetUp() override {
        std::filesystem::create_directories(home);
        std::filesystem::create_directories(checkout + "/build/release");
        std::filesystem::create_symlink(QUARNEX_BINARY, checkout + "/build/release/quarnex");
        std::filesystem::create_symlink(QUARNEX_DISK_BINARY, checkout + "/build/release/quarnex-disk");
    }

    ProcessResult run_block(const std::string& block) {
        RunOptions options;
        options.environment = {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share"};
        return test::run_binary("/bin/sh", {"-c", "cd '" + checkout + "' || exit 97\nset -e\n" + block},
                                   options);
    }

    std::string disk_tool(const std::vector<std::string>& args) {
        const ProcessResult r = test::run_disk_tool(args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        return r.out;
    }
};

TEST_F(ReadmeWalkthrough, TakesTheDefaultDriveFromItsLabelToAMarkedDisk) {
    const std::string section =
        test::markdown_section(test::read_file(std::string(QUARNEX_SOURCE_DIR) + "/README.md"), kSection);
    ASSERT_FALSE(section.empty()) << "README.md has no section \"" << kSection << "\"";
    const std::vector<std::string> blocks = test::shell_blocks(section);
    ASSERT_FALSE(blocks.empty()) << "the walk-through has no ```sh blocks";

    // Every run of the program is headless: without a key script it would
    // wait for a terminal.
    for (const std::string& block : blocks) {
        std::istringstream lines(block);
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("build/release/quarnex ", 0) != 0) continue;
            EXPECT_NE(line.find("--keys="), std::string::npos) << "a run without --keys: " << line;
        }
    }
    if (HasFailure()) return;

    std::string printed;
    for (const std::string& block : blocks) {
        const ProcessResult r = run_block(block);
        EXPECT_TRUE(r.exited) << (r.timed_out ? "timed out: " : "killed: ") << block;
        EXPECT_EQ(r.exit_status, test::walkthrough_block_status(block, "build/release/quarnex"))
            << "of:\n" << block << r.err << r.out;
        // A script used up says so on standard error, and nothing else may.
        EXPECT_EQ(r.err, r.exit_status == 3 ? "quarnex: the key script is used up: the program is waiting for a key\n" : "")
            << "of:\n" << block;
        printed += r.out;
        if (HasFailure()) return;
    }
    EXPECT_NE(printed.find("No errors found"), std::string::npos) << "the walk-through verifies the result";

    ASSERT_TRUE(std::filesystem::exists(image)) << image;
    const std::vector<LabelSpot> label = test::parse_label_json(disk_tool({"info", image, "--json"}));
    ASSERT_EQ(label.size(), 5u) << "the README speaks of five spots";
    std::set<std::pair<int, int>> label_tracks;
    for (const LabelSpot& spot : label) label_tracks.emplace(spot.cylinder, spot.head);
    for (const auto& [cylinder, head] : label_tracks) {
        std::vector<int> expected;
        for (const LabelSpot& spot : label)
            if (spot.cylinder == cylinder && spot.head == head)
                for (const int slot : slots_of(spot)) expected.push_back(slot);
        std::vector<int> flagged;
        const std::string json = disk_tool({"track", image, std::to_string(cylinder), std::to_string(head), "--json"});
        for (const test::TrackSlotReport& slot : test::parse_track_json(json))
            if (slot.bad) flagged.push_back(slot.slot);
        EXPECT_EQ(flagged, expected) << "cylinder " << cylinder << " head " << head;
    }
    const std::string every_track = "Tracks: 0 unformatted, " + std::to_string(kTracks - label_tracks.size()) +
                                    " sound, 0 without sectors, " + std::to_string(label_tracks.size()) +
                                    " flagged bad, 0 intermittent, 0 damaged";
    EXPECT_NE(disk_tool({"map", image}).find(every_track), std::string::npos) << "every other track is sound";
}

}  // namespace
}  // namespace quarnex
