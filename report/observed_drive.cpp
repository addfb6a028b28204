/*
 * Hands each command to the drive underneath and returns its answer as it came; a format is the
 * one command that is also told to the run recorder, once the drive has answered.
 */
#include "report/observed_drive.h"

#include "report/run_recorder.h"

namespace quarnex::report {

sim::FormatStatus ObservedDrive::format_track(std::uint16_t cylinder, std::uint8_t head,
                                              std::span<const sim::SectorId> ids) {
    const sim::FormatStatus status = drive_->format_track(cylinder, head, ids);
    // Only Ok shows that the IDs were stored, so a failed format adds no marks. The recorder
    // itself picks out the IDs that have the bad bit and name this track.
    if (status == sim::FormatStatus::Ok) record_stored_format(cylinder, head, ids);
    return status;
}

sim::SectorStatus ObservedDrive::verify_sector(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) {
    return drive_->verify_sector(cylinder, head, sector);
}

sim::SectorStatus ObservedDrive::write_sector(std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector,
                                              std::span<const std::uint8_t, sim::kSectorBytes> data) {
    return drive_->write_sector(cylinder, head, sector, data);
}

std::size_t ObservedDrive::verify_run(std::uint16_t cylinder, std::uint8_t head, std::uint8_t first,
                                      std::size_t count, sim::SectorStatus* statuses) {
    return drive_->verify_run(cylinder, head, first, count, statuses);
}

std::size_t ObservedDrive::write_run(std::uint16_t cylinder, std::uint8_t head, std::uint8_t first,
                                     std::size_t count, const std::uint8_t* data, sim::SectorStatus* statuses) {
    // Passed on as one run, not split into write_sector calls, so the statuses and the returned
    // count are the drive's own.
    return drive_->write_run(cylinder, head, first, count, data, statuses);
}

}  // namespace quarnex::report
