#include "defects/bad_sector_entry.h"

#include "adapter/disk_initialisation.h"
#include "console/screen_services.h"
#include "defects/defect_lists.h"
#include "defects/enter_defects.h"
#include "defects/marking.h"
#include "params/parameter_screen.h"
#include "state/program_state.h"
#include "surface/operation_screen.h"

namespace quarnex {
namespace {

// A row is complete only with a cylinder below the cylinder count, a head
// below the head count and an offset inside a sector's slot, and the field
// editor is left only with an accepted value. Without cylinders, heads or a
// numbered sector no value is ever accepted, and the entry screen could not
// be left at all: the item is refused before the disk is touched.
bool refuse_without_rows() {
    const DriveParameters& d = state.drive_parameters;
    if (d.cylinders == 0 || d.heads == 0) {
        show_message("Drive has no cylinders or heads");
        return true;
    }
    return refuse_without_numbered_sectors();
}

}  // namespace

void bad_sector_entry() {
    if (refuse_without_rows()) return;
    if (initialize_disk() != completion::Success) return;  // it has shown why; nothing is redrawn
    list_marked_defects();
    confirm_and_mark();
    enter_defects();
    draw_title_screen();
    show_parameters();
}

}  // namespace quarnex
