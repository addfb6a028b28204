// The whole job with the built programs, on a drive made with its own defect
// label: format, verify, menu item B marks what verify found and the spots
// of the label typed in by bytes from index, verify again finds nothing new,
// and the disk tool shows the bad bit on exactly the slots the spots fall in.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/program_exit.h"
#include "tests/support/files.h"
#include "tests/support/run_binary.h"
#include "tests/support/track_json.h"

namespace quarnex {
namespace {

using test::LabelSpot;
using test::ProcessResult;
using test::TempDir;

constexpr int kSlotBytes = 569;  // 17 sectors a track
constexpr int kSectorsPerTrack = 17;

// Permanent spots (one across the edge of slots 7 and 8) and intermittent
// ones. The seed is one with which the first verify misses an intermittent
// spot, which then has to be typed in from the label.
const std::vector<std::string> kCreate = {
    "--cylinders=100",        "--heads=4",
    "--defect=12/1/2104",     "--defect=30/0/4551/2",
    "--defect=55/3/9000/4",   "--intermittent=40/2/1230",
    "--intermittent=77/1/7020/3", "--intermittent=90/0/300/2",
    "--seed=2"};
// Drive 0 with 100 cylinders and 4 heads, the other parameters as they are.
const std::vector<std::string> kParameters = {"0", "100", "4"};

using Sector = std::tuple<int, int, int>;  // cylinder, head, sector

// The slots a spot damages with 17 slots of 569 bytes.
std::vector<int> slots_of(const LabelSpot& spot) {
    std::vector<int> slots;
    for (int slot = spot.offset / kSlotBytes; slot <= (spot.offset + spot.length - 1) / kSlotBytes; ++slot)
        if (slot < kSectorsPerTrack) slots.push_back(slot);
    return slots;
}

class BadSectorJob : public ::testing::Test {
protected:
    TempDir dir;
    const std::string image = dir.file("drive0.img");

    ProcessResult disk_tool(std::vector<std::string> args) {
        const ProcessResult r = test::run_disk_tool(args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        return r;
    }

    // One run of the program on an image, headless, ending where the keys
    // are used up (its screen is printed then).
    ProcessResult run(const std::string& on_image, const std::string& keys) {
        std::vector<std::string> args = {"--disk=" + on_image, "--keys=" + keys};
        args.insert(args.end(), kParameters.begin(), kParameters.end());
        const ProcessResult r = test::run_program(args, dir.path());
        EXPECT_EQ(r.exit_status, platform::kExitKeyScriptUsedUp) << r.err << r.out;
        EXPECT_EQ(r.err, "quarnex: the key script is used up: the program is waiting for a key\n")
            << "the simulated machine reported something";
        return r;
    }

    // The sectors listed on the screen, as "cylinder/head/sector" entries.
    static std::set<Sector> listed(const std::string& screen) {
        static const std::regex entry(R"re((\d+)/ *(\d+)/ *(\d+))re");
        std::set<Sector> out;
        for (auto it = std::sregex_iterator(screen.begin(), screen.end(), entry); it != std::sregex_iterator(); ++it)
            out.emplace(std::stoi((*it)[1]), std::stoi((*it)[2]), std::stoi((*it)[3]));
        return out;
    }

    std::vector<int> flagged_slots(int cylinder, int head) {
        const ProcessResult r =
            disk_tool({"track", image, std::to_string(cylinder), std::to_string(head), "--json"});
        std::vector<int> out;
        for (const test::TrackSlotReport& slot : test::parse_track_json(r.out))
            if (slot.bad) out.push_back(slot.slot);
        return out;
    }
};

TEST_F(BadSectorJob, FromDefectLabelToMarkedDisk) {
    std::vector<std::string> create = {"create", image};
    create.insert(create.end(), kCreate.begin(), kCreate.end());
    disk_tool(create);
    const std::vector<LabelSpot> label = test::parse_label_json(disk_tool({"info", image, "--json"}).out);
    ASSERT_EQ(label.size(), 6u);

    // What the first verify finds, seen on a copy: the runs are repeatable,
    // an image's intermittent spots answering the same from the same seed.
    const std::string probe = dir.file("probe.img");
    std::filesystem::copy_file(image, probe);
    const std::string to_question = "f{Enter}{Enter}v{Enter}{Enter}b{Enter}";
    const ProcessResult probed = run(probe, to_question);
    ASSERT_NE(probed.out.find("Do you wish to mark these blocks bad? (y/n)"), std::string::npos) << probed.out;
    const std::set<Sector> found = listed(probed.out);
    for (const LabelSpot& spot : label) {
        if (spot.intermittent) continue;
        for (const int slot : slots_of(spot))
            EXPECT_TRUE(found.count({spot.cylinder, spot.head, slot + 1})) << "a permanent spot is always found";
    }

    // The spots of the label whose sectors verify did not list, typed in as
    // the label gives them: cylinder, head, bytes from index.
    std::string rows;
    int typed = 0;
    for (const LabelSpot& spot : label) {
        for (const int slot : slots_of(spot)) {
            if (found.count({spot.cylinder, spot.head, slot + 1})) continue;
            const int offset = std::max(spot.offset, slot * kSlotBytes);
            rows += std::to_string(spot.cylinder) + "{Enter}" + std::to_string(spot.head) + "{Enter}" +
                    std::to_string(offset) + "{Enter}";
            ++typed;
        }
    }
    ASSERT_GT(typed, 0) << "verify found every spot this time; choose a seed with which it misses one";

    // y marks what verify found; M marks the rows typed. The run ends back
    // at the menu, under the title screen and the parameters drawn again.
    const ProcessResult marked = run(image, to_question + "y" + rows + "m");
    const std::vector<std::string> screen = marked.out_lines();
    ASSERT_EQ(screen.size(), 25u) << marked.out;
    EXPECT_EQ(screen[1], std::string(19, ' ') + "TORVANE ST-506 MC FORMAT UTILITY");
    EXPECT_EQ(screen[5], "        Max Number Of Cylinders :  100      Head Skew               :    0");
    EXPECT_EQ(screen[6], "        Max Number Of Heads     :    4      Cylinder Skew           :    0");
    EXPECT_EQ(screen[11], "                               ENTER MENU CHOICE");

    const ProcessResult again = run(image, "v{Enter}");
    EXPECT_NE(again.out.find("No errors found"), std::string::npos) << again.out;

    // Exactly the slots the spots fall in carry the bad bit, on their tracks
    // and nowhere else.
    std::set<std::pair<int, int>> label_tracks;
    for (const LabelSpot& spot : label) label_tracks.emplace(spot.cylinder, spot.head);
    for (const auto& [cylinder, head] : label_tracks) {
        std::vector<int> expected;
        for (const LabelSpot& spot : label)
            if (spot.cylinder == cylinder && spot.head == head)
                for (const int slot : slots_of(spot)) expected.push_back(slot);
        EXPECT_EQ(flagged_slots(cylinder, head), expected) << "cylinder " << cylinder << " head " << head;
    }
    const std::string map = disk_tool({"map", image}).out;
    EXPECT_NE(map.find("Tracks: 0 unformatted, 394 sound, 0 without sectors, 6 flagged bad, 0 intermittent, "
                       "0 damaged"),
              std::string::npos)
        << map;
}

}  // namespace
}  // namespace quarnex
