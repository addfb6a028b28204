/*
 * Draws the fixed parts of an operation's screen once, then overwrites only the cylinder and head
 * numbers as the pass advances. The numbers come straight from the shared drive parameters, so a
 * pass must set its current cylinder or head before asking for the redraw.
 */
#include "surface/operation_screen.h"

#include "console/screen_helpers.h"
#include "console/screen_services.h"
#include "state/program_state.h"
#include "surface/sector_id_table.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kProgressRow = 17;
// A 21-character label such as "Formatting cylinder: " starts at column 22 and ends just before
// this one; a longer label would be overwritten by the number.
constexpr std::uint8_t kCylinderColumn = 43;
constexpr std::uint8_t kHeadColumn = 56;

}  // namespace

void prepare_operation_screen(const char* title, const char* progress_label) {
    scroll_window_up(14, 11, 24, 0, 79, kAttrNormal);
    print_at(13, 30, title);
    print_at(kProgressRow, 22, progress_label);
    print_at(kProgressRow, 50, "head:");
    if (state.error_detail != 0) print_at(18, 20, "  ERR  CMD SR IS  CYL  H  S s0 s1 s2     Error");
}

void show_progress_cylinder() {
    set_cursor(kProgressRow, kCylinderColumn);
    print_number_at_cursor(state.drive_parameters.current_cylinder, 4);
}

void show_progress_head() {
    set_cursor(kProgressRow, kHeadColumn);
    print_number_at_cursor(state.drive_parameters.current_head, 2);
}

// Row 14 is the free row above the closing lines at (15, 30) and (16, 30):
// the line starts in their column so the three read as one block.
void show_tracks_not_done(std::uint32_t not_done, const char* done) {
    if (not_done == 0) return;
    set_cursor(14, 30);
    print_at_cursor("%u of %u tracks were not %s", static_cast<unsigned>(not_done),
                    static_cast<unsigned>(drive_tracks()), done);
}

std::uint32_t drive_tracks() {
    const DriveParameters& d = state.drive_parameters;
    // Widened before multiplying, so the product is 32-bit whatever the size of int: 65535
    // cylinders by 255 heads give 16711425.
    return std::uint32_t{d.cylinders} * d.heads;
}

bool refuse_without_numbered_sectors() {
    // The count is 0 for no sectors per track, or for one that is the spare.
    if (numbered_sector_count() != 0) return false;
    show_message("No numbered sectors on a track");
    return true;
}

}  // namespace quarnex
