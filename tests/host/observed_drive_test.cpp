// The drive the run record watches: commands go on to the drive underneath
// unchanged, and the record learns the tracks and the sectors a stored format
// flagged bad.
#include <gtest/gtest.h>

#include "host/observed_drive.h"
#include "host/run_recorder.h"
#include "state/run_events.h"
#include "tests/support/sector_ids.h"

namespace quarnex::host {
namespace {

class ObservedDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        start_run_record(nullptr);
        run_events.operation_started(3);  // bad sector entry
    }
    void TearDown() override { stop_run_record(); }

    ObservedDrive drive{sim::make_memory_drive({20, 2, sim::kMfmBytesPerTrack}, {}, 1)};
};

TEST_F(ObservedDriveTest, AStoredFormatRecordsTheSectorsItFlagsOnItsOwnTrackOnce) {
    auto ids = test::plain_track(7, 1, 17);
    ids[4] = test::sector_id(7, 1, 5, true);
    ASSERT_EQ(drive.format_track(7, 1, ids), sim::FormatStatus::Ok);
    ASSERT_TRUE(drive.track_formatted(7, 1)) << "the format reached the drive";
    // Marked again with one more: the carried mark is not recorded twice.
    ids[9] = test::sector_id(7, 1, 10, true);
    ASSERT_EQ(drive.format_track(7, 1, ids), sim::FormatStatus::Ok);
    // A blank format (IDs of 0xFF bytes, the bad bit among them) marks nothing.
    std::vector<sim::SectorId> blank(17);
    for (sim::SectorId& id : blank) id.bytes.fill(0xFF);
    ASSERT_EQ(drive.format_track(8, 0, blank), sim::FormatStatus::Ok);
    // A format the drive refuses stores nothing and marks nothing.
    auto beyond = test::plain_track(30, 0, 17);
    beyond[0] = test::sector_id(30, 0, 1, true);
    ASSERT_NE(drive.format_track(30, 0, beyond), sim::FormatStatus::Ok);

    const RunRecord& r = run_record();
    ASSERT_EQ(r.mark_count, 2u);
    EXPECT_EQ(r.marks[0], (SectorPosition{7, 1, 5}));
    EXPECT_EQ(r.marks[1], (SectorPosition{7, 1, 10}));
    const OperationRecord& op = r.operations[0];
    EXPECT_EQ(op.tracks, 3u) << "7/1, then 8/0, then the refused 30/0";
    EXPECT_EQ(op.first_track, (TrackPosition{7, 1}));
    EXPECT_EQ(op.last_track, (TrackPosition{30, 0}));
}

}  // namespace
}  // namespace quarnex::host
