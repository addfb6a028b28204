// A drive seen by the run record: every command goes on to the drive
// underneath unchanged, and the record is told, for a format the drive
// stored, which IDs carry the bad bit. What reached the disk is what the
// record reports as marked. (The tracks commands were given for the record
// learns from the adapter, which sees those outside the drive too.)
#pragma once

#include <memory>

#include "sim/drive/drive.h"

namespace quarnex::report {

class ObservedDrive final : public sim::Drive {
public:
    explicit ObservedDrive(std::unique_ptr<sim::Drive> drive) : drive_(std::move(drive)) {}

    const sim::Geometry& geometry() const override { return drive_->geometry(); }
    const std::vector<sim::DefectSpot>& defects() const override { return drive_->defects(); }
    sim::FormatStatus format_track(std::uint16_t cylinder, std::uint8_t head,
                                   std::span<const sim::SectorId> ids) override;
    sim::SectorStatus verify_sector(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) override;
    sim::SectorStatus write_sector(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector,
                                   std::span<const std::uint8_t, sim::kSectorBytes> data) override;
    // A run goes on whole, so the drive underneath answers it as cheaply as
    // it can; it is one track's commands.
    std::size_t verify_run(std::uint16_t cylinder, std::uint8_t head, std::uint8_t first, std::size_t count,
                           sim::SectorStatus* statuses) override;
    std::size_t write_run(std::uint16_t cylinder, std::uint8_t head, std::uint8_t first, std::size_t count,
                          const std::uint8_t* data, sim::SectorStatus* statuses) override;
    void begin_command() override { drive_->begin_command(); }
    bool end_command() override { return drive_->end_command(); }
    std::string host_problem() const override { return drive_->host_problem(); }
    bool host_io_failed() const override { return drive_->host_io_failed(); }
    Result<void> sync_to_host() override { return drive_->sync_to_host(); }
    // The mechanics are the drive's: the run record changes no timing.
    sim::SeekProfile seek_profile() const override { return drive_->seek_profile(); }
    std::optional<sim::TrackPlaces> track_places(std::uint16_t cylinder, std::uint8_t head) const override {
        return drive_->track_places(cylinder, head);
    }
    bool track_formatted(std::uint16_t cylinder, std::uint8_t head) const override {
        return drive_->track_formatted(cylinder, head);
    }
    std::vector<sim::TrackSlot> track_slots(std::uint16_t cylinder, std::uint8_t head) const override {
        return drive_->track_slots(cylinder, head);
    }
    std::optional<std::array<std::uint8_t, sim::kSectorBytes>> read_sector(std::uint16_t cylinder,
                                                                           std::uint8_t head,
                                                                           std::uint8_t sector) const override {
        return drive_->read_sector(cylinder, head, sector);
    }

private:
    std::unique_ptr<sim::Drive> drive_;
};

}  // namespace quarnex::report
