#include "surface/error_summary.h"

#include "console/screen_helpers.h"
#include "console/screen_services.h"
#include "state/program_state.h"
#include "state/run_events.h"
#include "surface/operation_screen.h"

namespace quarnex {

// Sectors found marked bad already are not counted. The list holds 300
// spots; once it is full the passes stop at the next cylinder, and spots found
// before that are not stored but counted as dropped. So a full list says
// either that more than 300 were found or that exactly 300 were and the
// search may have stopped short of the last cylinder.
void show_error_summary() {
    const DefectList& list = state.new_defect_list;
    set_cursor(15, 30);
    if (list.dropped > 0 || list.count > static_cast<int>(kDefectListCapacity)) {
        print_at_cursor("Found more than 300 errors !!!");
    } else if (list.count == static_cast<int>(kDefectListCapacity)) {
        print_at_cursor("Found  300  errors !  (the list is full)");
    } else if (list.count > 0) {
        print_at_cursor("Found  %d  errors !", list.count);
    } else {
        print_at_cursor("No errors found");
    }
    print_at(16, 30, "press any key to continue.");
    notify(run_events.operation_work_done);
    read_key();
}

}  // namespace quarnex
