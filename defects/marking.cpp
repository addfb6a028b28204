#include "defects/marking.h"

#include <array>
#include <cstring>
#include <optional>

#include "adapter/disk_commands.h"
#include "console/screen_helpers.h"
#include "console/screen_services.h"
#include "defects/defect_lists.h"
#include "defects/offset_lookup.h"
#include "surface/sector_id_table.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kBlankIdByte = 0xFF;

// The flags hold one entry per sector number up to 40, and the spare's test
// result is kept at index sectors_per_track: a track with more sectors than
// that could not carry all its marks into the new format, so it is not
// formatted at all.
bool track_can_be_marked() {
    const DriveParameters& d = state.drive_parameters;
    return numbered_sector_count() > 0 && d.sectors_per_track <= kMaxFlaggedSector;
}

}  // namespace

void confirm_and_mark() {
    list_new_defects();
    if (state.new_defect_list.count <= 0) return;
    print_at_cursor("\n\nDo you wish to mark these blocks bad? (y/n)");
    for (;;) {
        const std::uint16_t answer = upper_case(read_key());
        if (answer == 'Y') {
            clear_to_end_of_line();
            print_at_cursor("\nPlease wait...");
            mark_defects();
            state.error_counters.error_count = 0;
            break;
        }
        if (answer == 'N') {
            state.error_counters.error_count = 0;
            break;
        }
        beep();
    }
    empty_defect_list(state.new_defect_list);
}

void mark_defects() {
    if (state.drive_parameters.sectors_per_track > kMaxFlaggedSector) {
        // Refused before anything is tested or formatted; the list stays.
        show_message("No marking above 40 sectors a track");
        return;
    }
    DriveParameters& d = state.drive_parameters;
    const std::uint8_t saved_sector = d.current_sector;
    const std::uint8_t saved_head = d.current_head;
    const std::uint16_t saved_cylinder = d.current_cylinder;
    const std::uint8_t saved_count = d.sector_count;

    d.sector_count = 1;
    const DefectList& list = state.new_defect_list;
    const int count = list.count < static_cast<int>(kDefectListCapacity) ? list.count
                                                                          : static_cast<int>(kDefectListCapacity);
    // Every entry names its sector as the track was laid out when the list
    // was made. Marking an entry can move the numbering of its track onto the
    // spare, and a later entry on that track would then name the sector one
    // slot on from its spot (and the same spot twice a sound sector). So each
    // entry's slot is taken first, and the sector marked for it is the one
    // that stands in that slot when its turn comes.
    std::array<std::optional<std::uint8_t>, kDefectListCapacity> slots{};
    for (int i = 0; i < count; ++i) {
        const DefectEntry& e = list.entries[static_cast<std::size_t>(i)];
        slots[static_cast<std::size_t>(i)] = slot_of_sector(e.cylinder, e.head, e.sector);
    }
    for (int i = 0; i < count; ++i) {
        const DefectEntry& e = list.entries[static_cast<std::size_t>(i)];
        const std::optional<std::uint8_t> slot = slots[static_cast<std::size_t>(i)];
        // A number no ID of the track carries is handed on as it is.
        const std::optional<std::uint8_t> now = slot ? sector_in_slot(e.cylinder, e.head, *slot) : std::nullopt;
        d.current_cylinder = e.cylinder;
        d.current_head = e.head;
        mark_bad_sector(now.value_or(e.sector));  // a failed or aborted track does not stop the marking
    }

    d.current_sector = saved_sector;
    d.current_head = saved_head;
    d.current_cylinder = saved_cylinder;
    d.sector_count = saved_count;
}

CompletionCode mark_bad_sector(std::uint8_t sector) {
    DriveParameters& d = state.drive_parameters;
    // A sector number without a flag cannot be marked: the track is left as
    // it is, and the adapter is not asked for anything.
    if (!track_can_be_marked() || sector > kMaxFlaggedSector) return completion::InvalidCommand;

    d.sector_count = 1;
    for (d.current_sector = 1; d.current_sector < d.sectors_per_track; ++d.current_sector) {
        state.sector_bad_flags[d.current_sector] = static_cast<std::uint16_t>(sector_is_bad());
    }
    d.current_sector = d.spare_sector_flag != 0 ? d.spare_sector_number : d.sectors_per_track;
    state.sector_bad_flags[d.sectors_per_track] = static_cast<std::uint16_t>(sector_is_bad());
    state.sector_bad_flags[sector] = 1;
    // The spare's own number names the spare slot (or, once the numbering
    // has moved onto the spare, the slot of the earlier bad sector). Its flag
    // is the spare's test result, which flag_bad_sectors reads; without it a
    // spot in the spare slot that does not fail just now would stay unmarked,
    // and a later shift would move a numbered sector onto it.
    if (d.spare_sector_flag != 0 && sector == d.spare_sector_number)
        state.sector_bad_flags[d.sectors_per_track] = 1;

    // flag_bad_sectors records the shift of the new table (if it makes one)
    // as though the format will succeed; the record is put right below for
    // the other outcomes, so it always says what the track carries.
    const std::uint16_t records_before = state.shifted_tracks.count;
    build_id_table(d.current_cylinder, d.current_head);
    flag_bad_sectors();
    const CompletionCode result = format_track();
    if (result == completion::Success) return result;
    if (completion::is_stop_code(result)) {
        // Once the IDs have gone to the adapter it formats the track with
        // them whether or not the program waits for the end; before that the
        // track keeps its old layout.
        if (state.data_delivered == 0) state.shifted_tracks.count = records_before;
        return result;
    }
    const bool blanked = format_blank_track() == completion::Success;
    // Neither format took: the old layout, with any shift it had, stays.
    state.shifted_tracks.count = records_before;
    // The blank format took: the track carries no numbering at all.
    if (blanked) forget_shifted_track(d.current_cylinder, d.current_head);
    return result;
}

CompletionCode format_blank_track() {
    std::memset(state.format_buffer, kBlankIdByte, state.drive_parameters.sectors_per_track * kIdEntryBytes);
    return format_track();
}

}  // namespace quarnex
