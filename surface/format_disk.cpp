#include "surface/format_disk.h"

#include "adapter/disk_commands.h"
#include "adapter/disk_initialisation.h"
#include "console/screen_helpers.h"
#include "console/screen_services.h"
#include "defects/defect_lists.h"
#include "defects/error_report.h"
#include "state/run_events.h"
#include "surface/operation_screen.h"
#include "surface/sector_id_table.h"

namespace quarnex {

void format_disk() {
    state.pass_tally = PassTally{};
    prepare_operation_screen(" FORMATTING DISK ", "Formatting cylinder: ");
    // Refused before the disk is touched: the start of the numbering cannot
    // be worked out without a numbered sector.
    if (refuse_without_numbered_sectors()) return;
    if (initialize_disk() != completion::Success) return;  // it has shown why

    format_all_cylinders();  // an abort ends the pass; the run still completes

    empty_defect_list(state.marked_defect_list);
    print_at(15, 30, "Format complete.....");
    show_format_shortfall();
    print_at(16, 30, "press any key to continue.");
    notify(run_events.operation_work_done);
    read_key();
}

// "Format complete....." follows every pass, also one an Esc ended, and a
// failed track leaves no other trace outside error-detail mode: a run that
// formatted little would look like success. The line above it says, in
// either mode, how many of the drive's tracks this pass left unformatted
// (failed, abandoned at the Esc, never reached), or that the drive has no
// track at all.
void show_format_shortfall() {
    const DriveParameters& d = state.drive_parameters;
    const PassTally& tally = state.pass_tally;
    if (d.cylinders == 0 || d.heads == 0) {
        print_at(14, 30, "No track to format");
        return;
    }
    show_tracks_not_done(drive_tracks() - tally.tracks_completed + tally.tracks_failed, "formatted");
}

CompletionCode format_all_cylinders() {
    DriveParameters& d = state.drive_parameters;
    for (d.current_cylinder = 0; d.current_cylinder < d.cylinders; ++d.current_cylinder) {
        if (const CompletionCode rc = format_cylinder(); rc != completion::Success) return rc;
    }
    return completion::Success;
}

CompletionCode format_cylinder() {
    DriveParameters& d = state.drive_parameters;
    show_progress_cylinder();
    for (d.current_head = 0; d.current_head < d.heads; ++d.current_head) {
        show_progress_head();
        build_id_table(d.current_cylinder, d.current_head);
        const CompletionCode rc = format_track();
        if (completion::is_stop_code(rc)) return rc;  // the track is abandoned
        ++state.pass_tally.tracks_completed;
        if (rc == completion::Success) {
            // The track now carries its plain numbering again.
            forget_shifted_track(d.current_cylinder, d.current_head);
            continue;
        }
        ++state.pass_tally.tracks_failed;
        notify(run_events.track_not_formatted);
        if (state.error_detail != 0) {
            // A failed format may have left the old layout: a shift is kept.
            // An Esc during the report's sense read ends the pass like any Esc.
            if (const CompletionCode stop = report_error(rc); stop != completion::Success) return stop;
        }
    }
    return completion::Success;
}

}  // namespace quarnex
