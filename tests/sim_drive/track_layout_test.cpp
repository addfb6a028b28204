// The layout a track's IDs show, and what a read of the whole disk costs the
// drive with it.
#include <gtest/gtest.h>

#include <vector>

#include "sim/drive/track_layout.h"
#include "tests/support/sector_ids.h"

namespace quarnex {
using namespace sim;
namespace {

constexpr double kTurnNs = 16'666'667.0;
constexpr double kSlot = 569 * kTurnNs / 10416;

std::vector<SectorId> track_of(const std::vector<int>& numbers) {
    std::vector<SectorId> ids;
    for (int n : numbers) ids.push_back(test::sector_id(0, 0, static_cast<std::uint8_t>(n)));
    return ids;
}

TEST(TrackLayout, InterleaveAndFirstSectorFromTheIds) {
    struct Case {
        const char* what;
        std::vector<int> numbers;  // in track order
        TrackLayout layout;
    };
    const Case cases[] = {
        {"plain", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}, {17, 1, 0}},
        {"interleave 3", {1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17, 6, 12}, {17, 3, 0}},
        {"interleave 3, head 1 with head skew 2", {6, 12, 1, 7, 13, 2, 8, 14, 3, 9, 15, 4, 10, 16, 5, 11, 17},
         {17, 3, 2}},
        {"interleave 2 on 16 and a spare: one wrap of 4 among fifteen 2s",
         {1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15, 8, 16, 0}, {17, 2, 0}},
        {"the first sector at the end of the track", {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 1},
         {17, 1, 16}},
        {"numbers with gaps: only neighbours count", {1, 10, 2, 20, 30, 40}, {6, 2, 0}},
        {"one sector", {1}, {1, 0, 0}},
        {"only the spare", {0}, {1, 0, std::nullopt}},
        {"no IDs", {}, {0, 0, std::nullopt}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(layout_of(track_of(c.numbers)), c.layout) << c.what;
    }
}

TEST(TrackLayout, SkewIsCountedRoundTheNextTrack) {
    EXPECT_EQ(skew_between({17, 3, 0}, {17, 3, 2}), 2u);
    EXPECT_EQ(skew_between({17, 3, 15}, {17, 3, 2}), 4u);
    EXPECT_EQ(skew_between({17, 1, 5}, {17, 1, 5}), 0u);
    EXPECT_FALSE(skew_between({17, 1, 0}, {26, 1, 0}));
    EXPECT_FALSE(skew_between({17, 1, std::nullopt}, {17, 1, 0}));
}

TEST(TrackLayout, AFullReadCostsTheSeeksAndTheTurns) {
    // Two cylinders of one head, sectors 1-17 in a row. Track 0 is read from
    // the index: 17 slots. The one-cylinder seek (20 ms) ends 35.48 ms in,
    // past the second index: track 1 is read from the third, at 50 ms.
    auto drive = make_memory_drive({2, 1, 10416}, {}, 7);
    ASSERT_EQ(drive->format_track(0, 0, test::plain_track(0, 0, 17)), FormatStatus::Ok);
    ASSERT_EQ(drive->format_track(1, 0, test::plain_track(1, 0, 17)), FormatStatus::Ok);
    ReadTime read = full_read_time(*drive);
    EXPECT_NEAR(static_cast<double>(read.drive_ns), 3 * kTurnNs + 17 * kSlot, 5.0);
    EXPECT_EQ(read.lost_ns, 0u);

    // At interleave 2 a track takes a turn and 16 slots, a turn less one slot
    // of it waiting for the next sector.
    std::vector<SectorId> ids;
    for (int n : {1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 16, 8, 17, 9}) ids.push_back(test::sector_id(1, 0, n));
    ASSERT_EQ(drive->format_track(1, 0, ids), FormatStatus::Ok);
    read = full_read_time(*drive);
    EXPECT_NEAR(static_cast<double>(read.lost_ns), kTurnNs - kSlot, 5.0);
    EXPECT_NEAR(static_cast<double>(read.drive_ns), 3 * kTurnNs + kTurnNs + 16 * kSlot, 5.0);
}

}  // namespace
}  // namespace quarnex
