// The drive the run record watches: commands go on to the drive underneath
// unchanged, and the record learns the sectors a stored format flagged bad.
#include <gtest/gtest.h>

#include "report/observed_drive.h"
#include "report/run_recorder.h"
#include "state/run_events.h"
#include "tests/support/sector_ids.h"
#include "tests/support/sim_fixture.h"

namespace quarnex {
using namespace report;
namespace {

class ObservedDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        start_run_record(nullptr);
        run_events.operation_started(Operation::BadSectorEntry);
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
}

// A drive whose host file has failed: what the machine asks of it after a
// command (the problem, that it was the host's file, the sync at exit) must
// come through the watching drive as the drive underneath says it, or a
// failed write of the image passes as success under --report.
class HostFailedDrive final : public sim::Drive {
public:
    HostFailedDrive() : inner_(sim::make_memory_drive({20, 2, sim::kMfmBytesPerTrack}, {}, 1)) {}
    const sim::Geometry& geometry() const override { return inner_->geometry(); }
    const std::vector<sim::DefectSpot>& defects() const override { return inner_->defects(); }
    sim::FormatStatus format_track(std::uint16_t c, std::uint8_t h, std::span<const sim::SectorId> ids) override {
        return inner_->format_track(c, h, ids);
    }
    sim::SectorStatus verify_sector(std::uint16_t c, std::uint8_t h, std::uint8_t s) override {
        return inner_->verify_sector(c, h, s);
    }
    sim::SectorStatus write_sector(std::uint16_t c, std::uint8_t h, std::uint8_t s,
                                   std::span<const std::uint8_t, sim::kSectorBytes> data) override {
        return inner_->write_sector(c, h, s, data);
    }
    bool end_command() override { return false; }
    std::string host_problem() const override { return "drive.img: cannot write (No space left on device)"; }
    bool host_io_failed() const override { return true; }
    Result<void> sync_to_host() override { return Failure{"drive.img: fsync failed"}; }
    bool track_formatted(std::uint16_t c, std::uint8_t h) const override { return inner_->track_formatted(c, h); }
    std::vector<sim::TrackSlot> track_slots(std::uint16_t c, std::uint8_t h) const override {
        return inner_->track_slots(c, h);
    }
    std::optional<std::array<std::uint8_t, sim::kSectorBytes>> read_sector(std::uint16_t c, std::uint8_t h,
                                                                           std::uint8_t s) const override {
        return inner_->read_sector(c, h, s);
    }
    std::optional<sim::TrackPlaces> track_places(std::uint16_t c, std::uint8_t h) const override {
        return inner_->track_places(c, h);
    }

private:
    std::unique_ptr<sim::Drive> inner_;
};

TEST_F(ObservedDriveTest, TheHostsFailuresComeThroughAsTheDriveUnderneathSaysThem) {
    ObservedDrive watched(std::make_unique<HostFailedDrive>());
    EXPECT_FALSE(watched.end_command());
    EXPECT_TRUE(watched.host_io_failed());
    EXPECT_EQ(watched.host_problem(), "drive.img: cannot write (No space left on device)");
    EXPECT_EQ(watched.sync_to_host().error(), "drive.img: fsync failed");
}

// A drive with heads of its own speed: the drive's timing (its seek profile,
// where its IDs stand) must come through the watching drive, or a run under
// --report is timed as another drive.
class SlowHeadsDrive : public test::RecordingDrive {
public:
    using RecordingDrive::RecordingDrive;
    sim::SeekProfile seek_profile() const override { return {1'000, 2'000, 3'000, 500}; }
};

TEST(ObservedDriveMechanics, TheSeekProfileAndTheIdsPlacesAreTheDrivesUnderneath) {
    auto inner = std::make_unique<SlowHeadsDrive>(sim::make_memory_drive({20, 2, sim::kMfmBytesPerTrack}, {}, 1));
    SlowHeadsDrive& below = *inner;
    ObservedDrive drive(std::move(inner));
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
}  // namespace quarnex
