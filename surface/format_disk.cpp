#include "surface/format_disk.h"

#include "adapter/discovery.h"
#include "adapter/disk_commands.h"
#include "console/screen_services.h"
#include "defects/error_report.h"
#include "surface/sector_id_table.h"

namespace quarnex {

namespace {

constexpr std::uint8_t kProgressRow = 17;
constexpr std::uint8_t kCylinderColumn = 43;
constexpr std::uint8_t kHeadColumn = 56;

void print_at(std::uint8_t row, std::uint8_t column, const char* text) {
    set_cursor(row, column);
    print_at_cursor("%s", text);
}

}  // namespace

void format_disk() {
    scroll_window_up(14, 11, 24, 0, 79, kAttrNormal);
    print_at(13, 30, " FORMATTING DISK ");
    print_at(kProgressRow, 22, "Formatting cylinder: ");
    print_at(kProgressRow, 50, "head:");
    if (state.error_detail != 0)
        print_at(18, 20, "  ERR  CMD SR IS  CYL  H  S s0 s1 s2     Error");

    // A track with no numbered sector has nothing to lay out, and the start
    // of its numbering cannot be worked out: refuse before touching the disk.
    if (numbered_sector_count() == 0) {
        show_message("No numbered sectors on a track");
        return;
    }
    if (initialize_disk() != completion::Success) return;  // it has shown why

    format_all_cylinders();  // an abort ends the pass; the run still completes

    state.marked_defect_list.count = 0;
    print_at(15, 30, "Format complete.....");
    print_at(16, 30, "press any key to continue.");
    read_key();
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
    set_cursor(kProgressRow, kCylinderColumn);
    print_at_cursor("%4d", d.current_cylinder);
    for (d.current_head = 0; d.current_head < d.heads; ++d.current_head) {
        set_cursor(kProgressRow, kHeadColumn);
        print_at_cursor("%2d", d.current_head);
        build_id_table(d.current_cylinder, d.current_head);
        const CompletionCode rc = format_track();
        if (rc > completion::UnclassifiedError) return rc;
        if (rc == completion::Success) {
            // The track now carries its plain numbering again.
            forget_shifted_track(d.current_cylinder, d.current_head);
        } else if (state.error_detail != 0) {
            // A failed format may have left the old layout: a shift is kept.
            // An Esc during the report's sense read ends the pass like any Esc.
            if (const CompletionCode stop = report_error(rc); stop != completion::Success) return stop;
        }
    }
    return completion::Success;
}

}  // namespace quarnex
