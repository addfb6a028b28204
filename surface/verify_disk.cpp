#include "surface/verify_disk.h"

#include "adapter/control_blocks.h"
#include "adapter/disk_commands.h"
#include "adapter/disk_initialisation.h"
#include "console/screen_services.h"
#include "defects/defect_lists.h"
#include "defects/error_report.h"
#include "surface/error_summary.h"
#include "surface/operation_screen.h"
#include "surface/sector_id_table.h"

namespace quarnex {
namespace {

constexpr int kVerifyPassesPerTrack = 3;
constexpr std::uint8_t kSsbDefectiveSector = 0x10;  // SSB byte 2

// The sense block says whether the adapter found the sector flagged bad on
// the disk; such a sector goes to the list of sectors marked already.
void record_failed_sector(bool sensed) {
    if (sensed && (state.ssb[2] & kSsbDefectiveSector) != 0) {
        add_marked_defect();
    } else {
        add_new_defect();
    }
}

}  // namespace

void verify_disk() {
    state.pass_tally = PassTally{};
    prepare_operation_screen(" VERIFYING DISK ", "Verifying  cylinder: ");
    if (refuse_without_numbered_sectors()) return;
    if (initialize_disk() != completion::Success) return;  // it has shown why
    verify_all_cylinders();  // a stop shows the summary of what was found so far
    // After an Esc or a full list the summary covers part of the disk only:
    // the line above it says how much was left.
    show_tracks_not_done(drive_tracks() - state.pass_tally.tracks_completed, "verified");
    show_error_summary();
}

CompletionCode verify_all_cylinders() {
    DriveParameters& d = state.drive_parameters;
    d.sector_count = numbered_sector_count();
    empty_defect_list(state.new_defect_list);
    empty_defect_list(state.marked_defect_list);
    for (d.current_cylinder = 0; d.current_cylinder < d.cylinders; ++d.current_cylinder) {
        if (const CompletionCode rc = verify_cylinder(); rc != completion::Success) return rc;
    }
    return completion::Success;
}

CompletionCode verify_cylinder() {
    DriveParameters& d = state.drive_parameters;
    const std::uint8_t n = numbered_sector_count();
    d.sector_count = n;
    if (state.new_defect_list.count >= static_cast<int>(kDefectListCapacity)) return n;
    show_progress_cylinder();
    for (d.current_head = 0; d.current_head < d.heads; ++d.current_head) {
        show_progress_head();
        // Three attempts whatever the earlier ones gave: an intermittent
        // sector may pass once and fail the next time.
        for (int attempt = 0; attempt < kVerifyPassesPerTrack; ++attempt) {
            const CompletionCode rc = verify_sectors();
            if (rc == completion::Success) continue;
            if (completion::is_stop_code(rc)) {
                print_fatal_mark();
                return completion::Aborted;
            }
            if (retry_sectors(rc) != completion::Success) return completion::Aborted;
        }
        // Verified: its three attempts and the retries they led to are over.
        // A track whose retry an Esc stopped is not, though its three track
        // verifies were answered: sectors of it were left unchecked.
        ++state.pass_tally.tracks_completed;
    }
    return completion::Success;
}

// An Esc in the sense read (or in the report's own sense read) stops the
// retry like an Esc in a verify: the user asked to stop, and going on would
// bring the next wait and its message at once.
CompletionCode retry_sectors(CompletionCode code) {
    DriveParameters& d = state.drive_parameters;
    const std::uint8_t saved_count = d.sector_count;
    const std::uint8_t saved_sector = d.current_sector;
    const auto stop = [&](CompletionCode rc) {
        print_fatal_mark();
        d.sector_count = saved_count;
        d.current_sector = saved_sector;
        return rc;
    };

    d.sector_count = 1;
    const CompletionCode sensed = read_ssb();
    if (completion::is_stop_code(sensed)) return stop(sensed);
    if (sensed != completion::Success) {
        d.current_sector = 1;  // where the track failed is not known
    } else {
        d.current_sector = state.ssb[5];
        record_failed_sector(true);
        if (state.error_detail != 0) {
            if (const CompletionCode rc = report_error(code); completion::is_stop_code(rc)) return stop(rc);
        }
    }

    // The sector count is 8 bits wide; counted in a wider variable so that a
    // last sector of 255 cannot wrap the loop round.
    const std::uint8_t n = numbered_sector_count();
    for (unsigned sector = d.current_sector; sector <= n; ++sector) {
        d.current_sector = static_cast<std::uint8_t>(sector);
        const CompletionCode rc = verify_sectors();
        if (rc == completion::Success) continue;
        if (completion::is_stop_code(rc)) return stop(rc);
        const CompletionCode sense = read_ssb();
        if (completion::is_stop_code(sense)) return stop(sense);
        record_failed_sector(sense == completion::Success);
        if (state.error_detail != 0) {
            if (const CompletionCode report = report_error(rc); completion::is_stop_code(report)) return stop(report);
        }
    }

    d.sector_count = saved_count;
    d.current_sector = saved_sector;
    return completion::Success;
}

}  // namespace quarnex
