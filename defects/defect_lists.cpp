#include "defects/defect_lists.h"

#include "console/screen_services.h"
#include "defects/marking.h"
#include "params/parameter_screen.h"
#include "state/run_events.h"

namespace quarnex {
namespace {

// Only the newest entries are searched for a duplicate: a pass reports the
// same failing sector several times in a row, never far apart.
constexpr int kDuplicateWindow = 64;

constexpr std::uint16_t kFirstThreshold = 100;
constexpr std::uint16_t kMarkingThreshold = 255;

// The entries in use, never more than the list holds.
int entries_in_use(const DefectList& list) {
    if (list.count <= 0) return 0;
    return list.count < static_cast<int>(kDefectListCapacity) ? list.count
                                                              : static_cast<int>(kDefectListCapacity);
}

bool among_newest(const DefectList& list, std::uint16_t cylinder, std::uint8_t head, std::uint8_t sector) {
    const int in_use = entries_in_use(list);
    for (int i = 1; i <= kDuplicateWindow && i <= in_use; ++i) {
        const DefectEntry& e = list.entries[static_cast<std::size_t>(in_use - i)];
        if (e.cylinder == cylinder && e.head == head && e.sector == sector) return true;
    }
    return false;
}

// False when the spot was a duplicate. A spot that finds the list full is not
// stored (nothing is written past the 300th entry) but is counted in
// `dropped`; the passes stop at the next cylinder once the list is full.
// The byte offset of the entry is left as it was.
bool append_current_position(DefectList& list) {
    const DriveParameters& d = state.drive_parameters;
    if (among_newest(list, d.current_cylinder, d.current_head, d.current_sector)) return false;
    if (list.count < 0) list.count = 0;
    if (static_cast<std::size_t>(list.count) >= kDefectListCapacity) {
        if (list.dropped < 0xFFFF) ++list.dropped;
        return true;
    }
    DefectEntry& e = list.entries[static_cast<std::size_t>(list.count)];
    e.cylinder = d.current_cylinder;
    e.head = d.current_head;
    e.sector = d.current_sector;
    ++list.count;
    notify(run_events.defect_listed, list, e);
    return true;
}

void print_entries(const DefectList& list) {
    const int in_use = entries_in_use(list);
    for (int i = 0; i < in_use; ++i) {
        if (i % 5 == 0) print_at_cursor("\n");
        const DefectEntry& e = list.entries[static_cast<std::size_t>(i)];
        print_at_cursor("    %4d/%2d/%2d", e.cylinder, e.head, e.sector);
    }
}

}  // namespace

void add_new_defect() {
    // A spot the full list could not take is still a new error: the
    // thresholds look at it as at any other.
    if (!append_current_position(state.new_defect_list)) return;

    const std::uint16_t errors = state.error_counters.error_count;
    const unsigned first_limit = kFirstThreshold + unsigned{state.drive_parameters.sectors_per_track};
    if (errors >= kFirstThreshold && errors <= first_limit) show_message(" Error count = 100 ");
    if (errors >= kMarkingThreshold) {
        show_message("Over 255 errors found!");
        confirm_and_mark();
        draw_title_screen();
        show_parameters();
    }
}

void add_marked_defect() { append_current_position(state.marked_defect_list); }

void list_new_defects() {
    clear_screen();
    set_cursor(1, 1);
    if (state.new_defect_list.count <= 0) return;
    print_at_cursor("Errors will be marked at the following cylinder/head/sector locations:");
    print_at_cursor("\n");
    print_entries(state.new_defect_list);
}

void list_marked_defects() {
    clear_screen();
    if (state.marked_defect_list.count <= 0) return;
    set_cursor(1, 1);
    print_at_cursor("Sectors found to be previously marked bad  cylinder/head/sector:");
    print_at_cursor("\n\n");
    print_entries(state.marked_defect_list);
    print_at_cursor("\n\nPress any key to continue");
    read_char();
}

void empty_defect_list(DefectList& list) {
    list.count = 0;
    list.dropped = 0;
}

}  // namespace quarnex
