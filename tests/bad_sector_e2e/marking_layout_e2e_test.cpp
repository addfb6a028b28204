// Rows typed on the entry screen of the built program, on tracks formatted
// earlier in the same run with interleave 3, head skew 2 and cylinder skew 5:
// whatever the rows went through (a corrected cylinder or head, two rows on
// one track whose numbering the first of them moves onto the spare, the same
// spot twice), the image afterwards holds the bad bit on exactly the slots
// under the rows as they stand on the screen, and on no other.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/program_exit.h"
#include "tests/support/files.h"
#include "tests/support/run_binary.h"
#include "tests/support/track_json.h"

namespace quarnex {
namespace {

using test::ProcessResult;
using test::TempDir;


std::string row(int cylinder, int head, int offset) {
    return std::to_string(cylinder) + "{Enter}" + std::to_string(head) + "{Enter}" + std::to_string(offset) +
           "{Enter}";
}

// The numbering of the tracks the cases mark, worked out by hand from the
// drive's 4 heads, interleave 3, head skew 2 and cylinder skew 5. Without the
// spare (n = 17) the start entry is (cylinder * 11 + head * 2) % 17, with the
// spare (n = 16) it is (cylinder * 11 + head * 2) % 16; sector j + 1 then
// stands 3 entries after sector j (or in the next free one).
//   40/0, no spare: start 15.
const std::vector<int> k40h0 = {13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17, 6, 12, 1, 7};
//   40/2, no spare: start 2.
const std::vector<int> k40h2 = {6, 12, 1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17};
//   10/0, no spare: start 8 (slot 1 holds sector 10).
const std::vector<int> k10h0 = {4, 10, 16, 5, 11, 17, 6, 12, 1, 7, 13, 2, 8, 14, 3, 9, 15};
//   37/1, spare: start 9, the spare (0) in slot 16 ...
const std::vector<int> k37h1 = {14, 9, 4, 15, 10, 5, 16, 11, 6, 1, 12, 7, 2, 13, 8, 3, 0};
//   ... and with slot 3 bad, the sectors of slots 3 to 15 moved one slot on.
const std::vector<int> k37h1Shifted = {14, 9, 4, 0, 15, 10, 5, 16, 11, 6, 1, 12, 7, 2, 13, 8, 3};
//   38/2, spare: start 6.
const std::vector<int> k38h2 = {15, 10, 5, 16, 11, 6, 1, 12, 7, 2, 13, 8, 3, 14, 9, 4, 0};

struct TrackAfter {
    int cylinder, head;
    std::vector<int> bad_slots;
    std::vector<int> numbers;  // slot by slot
};

struct MarkingCase {
    const char* name;
    const char* spare;  // the Y/N of the command line
    std::string rows;   // typed on the entry screen before M
    std::vector<TrackAfter> tracks;
};

void PrintTo(const MarkingCase& c, std::ostream* out) { *out << c.name; }

class MarkedSlots : public ::testing::TestWithParam<MarkingCase> {
protected:
    TempDir dir;
    const std::string image = dir.file("drive0.img");

    ProcessResult disk_tool(const std::vector<std::string>& args) {
        const ProcessResult r = test::run_disk_tool(args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        return r;
    }
};

TEST_P(MarkedSlots, TheBadBitIsOnTheSlotsUnderTheRowsAsShown) {
    const MarkingCase& c = GetParam();
    // Slot 3 of 37/1 (bytes 1707 to 2275) is damaged for good.
    disk_tool({"create", image, "--cylinders=60", "--heads=4", "--defect=37/1/2104"});
    const ProcessResult r = test::run_program({"--disk=" + image, "--keys=f{Enter}{Enter}b{Enter}" + c.rows + "m",
                                               "0", "60", "4", "17", "30", "3", "2", "5", c.spare, "D"},
                                              dir.path());
    ASSERT_EQ(r.exit_status, platform::kExitKeyScriptUsedUp) << r.err << r.out;

    int flagged_tracks = 0;
    for (const TrackAfter& t : c.tracks) {
        SCOPED_TRACE("track " + std::to_string(t.cylinder) + "/" + std::to_string(t.head));
        const std::vector<test::TrackSlotReport> slots = test::parse_track_json(
            disk_tool({"track", image, std::to_string(t.cylinder), std::to_string(t.head), "--json"}).out);
        ASSERT_EQ(slots.size(), 17u);
        std::vector<int> bad, numbers;
        for (const test::TrackSlotReport& s : slots) {
            if (s.bad) bad.push_back(s.slot);
            numbers.push_back(s.sector);
        }
        EXPECT_EQ(bad, t.bad_slots);
        EXPECT_EQ(numbers, t.numbers);
        if (!t.bad_slots.empty()) ++flagged_tracks;
    }
    // No other track of the disk carries a bad bit.
    const std::string map = disk_tool({"map", image}).out;
    EXPECT_NE(map.find(", " + std::to_string(flagged_tracks) + " flagged bad,"), std::string::npos) << map;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MarkedSlots,
    ::testing::Values(
        // The row reads 40 / 0 / 1000 (slot 1, sector 2): the sector of the
        // row as first typed (10/0, slot 1: sector 10) must not be marked.
        MarkingCase{"CylinderCorrectedAfterTheOffset", "N", row(10, 0, 1000) + "{Up}40{Enter}",
                    {{40, 0, {1}, k40h0}, {10, 0, {}, k10h0}}},
        // The row reads 40 / 2 / 1000 (slot 1, sector 12), not sector 2.
        MarkingCase{"HeadCorrectedAfterTheOffset", "N", row(40, 0, 1000) + "{Up}{Right}2{Enter}",
                    {{40, 2, {1}, k40h2}, {40, 0, {}, k40h0}}},
        // The first row moves the numbering past slot 3 onto the spare; the
        // second names the same slot again.
        MarkingCase{"TheSameSpotTwice", "Y", row(37, 1, 2104) + row(37, 1, 2104), {{37, 1, {3}, k37h1Shifted}}},
        MarkingCase{"TwoBytesOfOneSpot", "Y", row(37, 1, 2104) + row(37, 1, 2200), {{37, 1, {3}, k37h1Shifted}}},
        // Slot 8 (bytes 4552 to 5120) is sound now; it is marked all the same.
        MarkingCase{"TwoSpotsOnOneTrack", "Y", row(37, 1, 2104) + row(37, 1, 5000),
                    {{37, 1, {3, 8}, k37h1Shifted}}},
        MarkingCase{"TheSecondSpotInTheLastSlot", "Y", row(37, 1, 2104) + row(37, 1, 9200),
                    {{37, 1, {3, 16}, k37h1Shifted}}},
        // A sound spare slot typed in gets the bad bit; nothing moves.
        MarkingCase{"TheSpareSlot", "Y", row(38, 2, 9200), {{38, 2, {16}, k38h2}}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

}  // namespace
}  // namespace quarnex
