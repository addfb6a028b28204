// The drive the run record watches: commands go on to the drive underneath
// unchanged, and the record learns the tracks and the sectors a stored format
// flagged bad.
#include <gtest/gtest.h>

#include "host/observed_drive.h"
#include "host/run_recorder.h"
#include "state/run_events.h"
#include "tests/support/sector_ids.h"
#include "tests/support/sim_fixture.h"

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

// A drive whose host side has failed and whose heads are slow: what the
// machine asks of a drive besides its commands.
class FailingHostDrive : public test::RecordingDrive {
public:
    using RecordingDrive::RecordingDrive;
    bool host_io_failed() const override { return true; }
    std::optional<std::string> sync_to_host() override { return "fsync failed"; }
    sim::SeekProfile seek_profile() const override { return {1'000, 2'000, 3'000, 500}; }
};

TEST(ObservedDriveForwarding, TheHostSideAndTheMechanicsAreTheDrivesUnderneath) {
    auto inner = std::make_unique<FailingHostDrive>(sim::make_memory_drive({20, 2, sim::kMfmBytesPerTrack}, {}, 1));
    FailingHostDrive& below = *inner;
    ObservedDrive drive(std::move(inner));
    EXPECT_TRUE(drive.host_io_failed()) << "a host I/O error is not a drive's write fault";
    EXPECT_EQ(drive.sync_to_host(), std::optional<std::string>("fsync failed"));
    EXPECT_EQ(drive.seek_profile(), (sim::SeekProfile{1'000, 2'000, 3'000, 500}));

    // Interleave 2: sector 2 stands two slots on from sector 1.
    std::vector<sim::SectorId> ids;
    for (std::uint8_t sector : {1, 10, 2, 11, 3, 12, 4, 13, 5, 14, 6, 15, 7, 16, 8, 17, 9})
        ids.push_back(test::sector_id(4, 1, sector));
    ASSERT_EQ(drive.format_track(4, 1, ids), sim::FormatStatus::Ok);
    const auto places = drive.track_places(4, 1);
    ASSERT_TRUE(places.has_value());
    ASSERT_TRUE(below.track_places(4, 1).has_value());
    EXPECT_EQ(places->slot_of_sector, below.track_places(4, 1)->slot_of_sector);
    EXPECT_EQ(places->id_count, 17u);
    EXPECT_EQ(places->slot_of_sector[1], 0);
    EXPECT_EQ(places->slot_of_sector[2], 2);
    EXPECT_EQ(places->slot_of_sector[17], 15);
}

}  // namespace
}  // namespace quarnex::host
