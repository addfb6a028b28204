// A drive made with a defect label, formatted with interleave and skews,
// verified, its defects marked, verified again; the image then shows the bad
// bit on exactly the damaged slots to the disk tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "defects/defect_lists.h"
#include "defects/marking.h"
#include "sim/drive/image_drive.h"
#include "state/program_state.h"
#include "surface/format_disk.h"
#include "surface/verify_disk.h"
#include "tests/support/files.h"
#include "tests/support/program_on_machine.h"
#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

using test::ProcessResult;
using test::TempDir;
using Triple = std::tuple<int, int, int>;  // cylinder, head, sector
using Slot = std::tuple<int, int, int>;    // cylinder, head, slot

constexpr int kSlot = 569;

struct LabelSpot {
    int cylinder, head, offset, length;
    std::vector<int> slots;  // the slots it overlaps with 17 IDs a track
};

// Five spots of the label: one inside a slot, one across a slot boundary, one
// in the gap after the last slot (it damages nothing), and two on one track.
const std::vector<LabelSpot> kLabel = {
    {1, 2, 3 * kSlot + 100, 1, {3}},
    {2, 0, 7 * kSlot + 560, 20, {7, 8}},
    {3, 1, 10000, 5, {}},
    {4, 3, 12 * kSlot + 5, 1, {12}},
    {5, 0, 1 * kSlot + 300, 1, {1}},
    {5, 0, 14 * kSlot + 1, 1, {14}},
};

struct ToolSlot {
    int sector;
    bool bad;
};

class DefectLabelE2e : public test::ProgramOnMachine {
protected:
    TempDir dir;
    std::string image = dir.file("drive0.img");

    void create_image() {
        std::vector<std::string> args = {"create", image, "--cylinders=6", "--heads=4", "--seed=11"};
        for (const LabelSpot& s : kLabel)
            args.push_back("--defect=" + std::to_string(s.cylinder) + "/" + std::to_string(s.head) + "/" +
                           std::to_string(s.offset) + "/" + std::to_string(s.length));
        const ProcessResult made = test::run_disk_tool(args);
        ASSERT_EQ(made.exit_status, 0) << made.err;
    }
    void open_image() {
        auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadWrite);
        ASSERT_TRUE(opened) << opened.error();
        start_with_drive(std::move(*opened));
    }
    static std::set<Slot> damaged_slots() {
        std::set<Slot> out;
        for (const LabelSpot& s : kLabel)
            for (int k : s.slots) out.insert({s.cylinder, s.head, k});
        return out;
    }
    // The sector each damaged slot holds, as the format laid the track out.
    std::vector<Triple> damaged_sectors() const {
        std::vector<Triple> out;
        for (const auto& [c, h, k] : damaged_slots())
            out.emplace_back(c, h, ids_on_drive(static_cast<std::uint16_t>(c), static_cast<std::uint8_t>(h))
                                       [static_cast<std::size_t>(k)]
                                           .sector());
        std::sort(out.begin(), out.end());
        return out;
    }
    static std::vector<Triple> triples(const DefectList& list) {
        std::vector<Triple> out;
        for (int i = 0; i < list.count; ++i) {
            const DefectEntry& e = list.entries[static_cast<std::size_t>(i)];
            out.emplace_back(e.cylinder, e.head, e.sector);
        }
        return out;
    }
    // The entries as the list screen prints them, five to a line.
    static std::vector<std::string> list_lines(const std::vector<Triple>& entries) {
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (i % 5 == 0) lines.emplace_back();
            char text[32];
            const auto& [c, h, s] = entries[i];
            std::snprintf(text, sizeof text, "%8d/%2d/%2d", c, h, s);
            lines.back() += text;
        }
        return lines;
    }
    std::vector<ToolSlot> track_from_tool(int c, int h) {
        const ProcessResult r = test::run_disk_tool({"track", image, std::to_string(c), std::to_string(h), "--json"});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        static const std::regex slot(R"re("slot": (\d+), "id": \[[^\]]*\], "cylinder": \d+, "head": \d+, "sector": (\d+), "bad": (true|false))re");
        std::vector<ToolSlot> out;
        for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), slot); it != std::sregex_iterator(); ++it) {
            EXPECT_EQ(std::stoi((*it)[1]), static_cast<int>(out.size()));
            out.push_back({std::stoi((*it)[2]), (*it)[3] == "true"});
        }
        return out;
    }
};

TEST_F(DefectLabelE2e, DefectsFoundByVerifyAreMarkedOnExactlyTheirSlots) {
    for (const std::uint8_t spare : {std::uint8_t{0}, std::uint8_t{1}}) {
        SCOPED_TRACE(spare ? "with the spare" : "without the spare");
        TearDown();
        SetUp();
        std::remove(image.c_str());
        create_image();
        DriveParameters& d = state.drive_parameters;
        d.cylinders = 6;
        d.heads = 4;
        d.interleave = 3;
        d.head_skew = 2;
        d.cylinder_skew = 1;
        d.spare_sector_flag = spare;
        open_image();

        keys("ab");
        run_operation([] {
            format_disk();
            verify_disk();
        });
        const std::vector<Triple> expected = damaged_sectors();
        ASSERT_EQ(expected.size(), 6u);
        EXPECT_EQ(row(15), std::string(30, ' ') + "Found  6  errors !");
        EXPECT_EQ(triples(state.new_defect_list), expected);

        list_new_defects();
        const std::vector<std::string> lines = list_lines(expected);
        EXPECT_EQ(row(3), lines[0]);
        EXPECT_EQ(row(4), lines[1]);

        // The tracks before marking, to see the numbers move on the spare.
        std::vector<std::vector<sim::SectorId>> before;
        for (const LabelSpot& s : kLabel)
            before.push_back(ids_on_drive(static_cast<std::uint16_t>(s.cylinder), static_cast<std::uint8_t>(s.head)));

        keys("y");
        run_operation([] { confirm_and_mark(); });
        EXPECT_EQ(state.new_defect_list.count, 0);

        keys("c");
        run_operation([] { verify_disk(); });
        EXPECT_EQ(row(15), std::string(30, ' ') + "No errors found");
        // Flagged sectors keep their numbers without the spare, and on a
        // spare track with two bad sectors; a single bad one on a spare
        // track carries the spare's number, which no verify asks for.
        std::vector<Triple> flagged_in_place;
        for (const Triple& t : expected) {
            const int c = std::get<0>(t), h = std::get<1>(t);
            const bool single = std::count_if(expected.begin(), expected.end(), [&](const Triple& o) {
                                    return std::get<0>(o) == c && std::get<1>(o) == h;
                                }) == 1;
            if (spare == 0 || !single) flagged_in_place.push_back(t);
        }
        EXPECT_EQ(triples(state.marked_defect_list), flagged_in_place);
        stop_machine();

        const std::set<Slot> damaged = damaged_slots();
        for (std::size_t i = 0; i < kLabel.size(); ++i) {
            const LabelSpot& s = kLabel[i];
            SCOPED_TRACE("track " + std::to_string(s.cylinder) + "/" + std::to_string(s.head));
            const std::vector<ToolSlot> slots = track_from_tool(s.cylinder, s.head);
            ASSERT_EQ(slots.size(), 17u);
            std::vector<int> bad_slots, expected_bad;
            for (int k = 0; k < 17; ++k) {
                if (slots[static_cast<std::size_t>(k)].bad) bad_slots.push_back(k);
                if (damaged.count({s.cylinder, s.head, k}) != 0) expected_bad.push_back(k);
            }
            EXPECT_EQ(bad_slots, expected_bad);
            // Numbers: unchanged, or moved one entry on past a single bad
            // slot of a spare track, which takes the spare's number 0.
            std::vector<int> numbers, expected_numbers;
            for (const ToolSlot& slot : slots) numbers.push_back(slot.sector);
            for (const sim::SectorId& id : before[i]) expected_numbers.push_back(id.sector());
            if (spare != 0 && expected_bad.size() == 1) {
                const auto p = static_cast<std::size_t>(expected_bad[0]);
                for (std::size_t k = 16; k > p; --k) expected_numbers[k] = expected_numbers[k - 1];
                expected_numbers[p] = 0;
            }
            EXPECT_EQ(numbers, expected_numbers);
        }
        // A track without spots has no bad bit.
        for (const ToolSlot& slot : track_from_tool(0, 0)) EXPECT_FALSE(slot.bad);
    }
}

}  // namespace
}  // namespace quarnex
