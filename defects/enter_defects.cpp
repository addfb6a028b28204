#include "defects/enter_defects.h"

#include <cstdint>
#include <optional>

#include "console/field_editor.h"
#include "console/screen_helpers.h"
#include "console/screen_services.h"
#include "defects/defect_lists.h"
#include "defects/marking.h"
#include "defects/offset_lookup.h"
#include "state/program_state.h"

namespace quarnex {
namespace {

// The row window: rows 10 to 20, scrolled from column 1 on.
constexpr std::uint8_t kWindowTop = 10;
constexpr std::uint8_t kWindowBottom = 20;
constexpr std::uint8_t kWindowLeft = 1;
constexpr std::uint8_t kWindowRight = 79;

// A field is named by the first column its value takes on a row.
constexpr std::uint8_t kCylinderField = 20;
constexpr std::uint8_t kHeadField = 40;
constexpr std::uint8_t kOffsetField = 60;
// The field editor stands just left of the digits it edits, which end in the
// last column the row shows the value in (a head's two digits in 42 and 43).
constexpr std::uint8_t kCylinderEditColumn = 19;
constexpr std::uint8_t kHeadEditColumn = 41;
constexpr std::uint8_t kOffsetEditColumn = 59;
constexpr std::uint8_t kCylinderDigits = 4;
constexpr std::uint8_t kHeadDigits = 2;
constexpr std::uint8_t kOffsetDigits = 6;
// Where the cursor rests within a field between keys.
constexpr std::uint8_t kRestColumns = 3;

constexpr int kPageUpEntries = 10;
constexpr int kPageDownEntries = 11;

// From this index on the user is told to mark before going on: two more rows
// and the list is full.
constexpr int kWarningIndex = 298;
constexpr int kListEntries = static_cast<int>(kDefectListCapacity);

constexpr std::uint8_t kStatusRow = 24;
constexpr std::uint8_t kStatusColumn = 30;
constexpr char kUpArrowGlyph = 0x18;
constexpr char kDownArrowGlyph = 0x19;

// The keys of the screen, by BIOS scan code: the character is not looked at,
// so q and Q (and the keypad digits with Num Lock on) act alike.
namespace scan {
constexpr std::uint16_t Esc = 1;
constexpr std::uint16_t Q = 16;
constexpr std::uint16_t M = 50;
constexpr std::uint16_t Up = 72;
constexpr std::uint16_t PgUp = 73;
constexpr std::uint16_t Left = 75;
constexpr std::uint16_t Right = 77;
constexpr std::uint16_t Down = 80;
constexpr std::uint16_t PgDn = 81;
}  // namespace scan

struct EntryScreen {
    int index = 0;      // the list entry under the cursor
    int row_count = 0;  // one more than the highest entry whose offset was entered
    std::uint8_t window_row = kWindowTop;
    std::uint8_t field = kCylinderField;
};

void rest_cursor(const EntryScreen& s) {
    set_cursor(s.window_row, static_cast<std::uint8_t>(s.field + kRestColumns));
}

void scroll_rows_up() { scroll_window_up(1, kWindowTop, kWindowBottom, kWindowLeft, kWindowRight, kAttrNormal); }
void scroll_rows_down() {
    scroll_window_down(1, kWindowTop, kWindowBottom, kWindowLeft, kWindowRight, kAttrNormal);
}

// A row past the end of the list has no entry: it stays blank.
void show_entry(std::uint8_t row, int index) {
    if (index < 0 || index >= kListEntries) return;
    const DefectEntry& e = state.new_defect_list.entries[static_cast<std::size_t>(index)];
    set_cursor(row, kCylinderField);
    print_at_cursor("%4d", e.cylinder);
    set_cursor(row, kHeadField);
    print_at_cursor("%4d", e.head);
    set_cursor(row, kOffsetField);
    print_at_cursor("%6d", e.byte_offset);
}

void draw_set_up_texts() {
    clear_screen();
    set_cursor(1, 1);
    print_at_cursor("\n\nYou may now enter additional areas to be marked bad.");
    print_at_cursor("\nEnter cylinder number <CR> head number <CR> and offset <CR> ");
    print_at_cursor("\n  Use  %c  %c  ->  <-  PgUP  PgDn   to move curser ", kUpArrowGlyph, kDownArrowGlyph);
    print_at_cursor("\n  Use ESC to exit with out marking,  M to mark bad spots on drive");
    set_cursor(8, 10);
    print_at_cursor("Enter  <cylinder#>            <head#>              <offset> ");
}

void clear_all_entries() {
    for (DefectEntry& e : state.new_defect_list.entries) e = DefectEntry{};
    empty_defect_list(state.new_defect_list);
}

// --- moving ---------------------------------------------------------------------

void move_up(EntryScreen& s) {
    if (s.index == 0) return;  // the cursor stays where it is
    --s.index;
    if (s.window_row == kWindowTop) {
        scroll_rows_down();
        show_entry(kWindowTop, s.index);
    } else {
        --s.window_row;
    }
    rest_cursor(s);
}

// Down stops at the last entered row; only PgDn and entering an offset reach
// the empty row after it.
void move_down(EntryScreen& s) {
    if (s.index < s.row_count - 1) {
        ++s.index;
        if (s.window_row == kWindowBottom) {
            scroll_rows_up();
            show_entry(kWindowBottom, s.index);
        } else {
            ++s.window_row;
        }
    }
    rest_cursor(s);
}

void page_up(EntryScreen& s) {
    if (s.index != 0) {
        s.index -= s.window_row - kWindowTop;
        s.window_row = kWindowTop;
        for (int i = 0; i < kPageUpEntries && s.index > 0; ++i) {
            --s.index;
            scroll_rows_down();
            show_entry(kWindowTop, s.index);
        }
    }
    rest_cursor(s);
}

void page_down(EntryScreen& s) {
    const int to_bottom = kWindowBottom - s.window_row;
    if (s.index + to_bottom > s.row_count) {
        // The empty row after the last entered one is on the screen: the
        // cursor goes there, onto the first column of the field.
        s.window_row = static_cast<std::uint8_t>(s.window_row + (s.row_count - s.index));
        s.index = s.row_count;
        set_cursor(s.window_row, s.field);
        return;
    }
    s.index += to_bottom;
    s.window_row = kWindowBottom;
    for (int i = 0; i < kPageDownEntries && s.index < s.row_count - 1; ++i) {
        ++s.index;
        scroll_rows_up();
        show_entry(kWindowBottom, s.index);
    }
    rest_cursor(s);
}

void field_left(EntryScreen& s) {
    s.field = s.field == kCylinderField ? kOffsetField : s.field == kHeadField ? kCylinderField : kHeadField;
    rest_cursor(s);
}

void field_right(EntryScreen& s) {
    s.field = s.field == kCylinderField ? kHeadField : s.field == kHeadField ? kOffsetField : kCylinderField;
    rest_cursor(s);
}

// --- editing --------------------------------------------------------------------

// The editor hands its value back as a signed 16-bit number.
std::int16_t edit_field(const EntryScreen& s, std::uint8_t column, std::uint8_t digits, std::uint16_t initial) {
    return static_cast<std::int16_t>(edit_number(s.window_row, column, digits, initial));
}

void edit_cylinder(EntryScreen& s, DefectEntry& e) {
    const std::uint16_t cylinders = state.drive_parameters.cylinders;
    std::int16_t value = 0;
    for (;;) {
        value = edit_field(s, kCylinderEditColumn, kCylinderDigits, e.cylinder);
        if (value >= 0 && value < cylinders) break;
        beep();
    }
    e.cylinder = static_cast<std::uint16_t>(value);
    s.field = kHeadField;
    set_cursor(s.window_row, kHeadField + kRestColumns);
}

void edit_head(EntryScreen& s, DefectEntry& e) {
    const std::uint8_t heads = state.drive_parameters.heads;
    std::int16_t value = 0;
    for (;;) {
        value = edit_field(s, kHeadEditColumn, kHeadDigits, e.head);
        if (value >= 0 && value < heads) break;
        beep();
    }
    e.head = static_cast<std::uint8_t>(value);
    s.field = kOffsetField;
    set_cursor(s.window_row, kOffsetField + 4);  // within the offset's six columns
}

// The sector comes from the track's ID table as the row's cylinder and head
// stand now; changing them later without entering the offset again keeps it
// until M looks every row up again.
void edit_offset(EntryScreen& s, DefectEntry& e) {
    std::int16_t value = 0;
    std::optional<std::uint8_t> sector;
    for (;;) {
        value = edit_field(s, kOffsetEditColumn, kOffsetDigits, static_cast<std::uint16_t>(e.byte_offset));
        // An offset past the last slot of the track names no sector: it is
        // refused like any value out of range, and edited again.
        if (value >= 0) sector = sector_at_offset(e.cylinder, e.head, static_cast<std::uint16_t>(value));
        if (value >= 0 && sector) break;
        beep();
    }
    e.byte_offset = value;
    e.sector = *sector;
    s.field = kCylinderField;

    const int rows_before = s.row_count;
    ++s.index;
    if (s.window_row == kWindowBottom) {
        scroll_rows_up();
        if (s.index <= rows_before) show_entry(kWindowBottom, s.index);
    } else {
        ++s.window_row;
    }
    if (s.row_count < s.index) s.row_count = s.index;
    if (s.index >= kWarningIndex) {
        set_cursor(23, 5);
        print_at_cursor("You must Mark errors as bad before going on.");
    }
    set_cursor(s.window_row, kCylinderField + kRestColumns);
}

// Any key that is not one of the screen's own starts the field editor, which
// reads it as its first key. Past the last entry of the list there is no
// row to store: the key is refused and the user has to mark (or leave).
void edit_current_field(EntryScreen& s, std::uint8_t character, std::uint8_t scan_code) {
    if (s.index >= kListEntries) {
        beep();
        rest_cursor(s);
        return;
    }
    // In front of any keys typed ahead, so that they follow it in order.
    push_key_front(character, scan_code);
    DefectEntry& e = state.new_defect_list.entries[static_cast<std::size_t>(s.index)];
    if (s.field == kCylinderField) {
        edit_cylinder(s, e);
    } else if (s.field == kHeadField) {
        edit_head(s, e);
    } else {
        edit_offset(s, e);
    }
}

// A row's cylinder or head may have been corrected after its offset was
// entered; the sector looked up then belongs to the old track. The sector
// marked for a row is the one under its cylinder, head and offset as the row
// shows them, so every row is looked up again before the marking.
void look_up_entered_rows(const EntryScreen& s) {
    const int rows = s.row_count < kListEntries ? s.row_count : kListEntries;
    for (int i = 0; i < rows; ++i) {
        DefectEntry& e = state.new_defect_list.entries[static_cast<std::size_t>(i)];
        // The offset was accepted only inside a slot, and the track's slots
        // do not change while the screen lasts.
        if (const std::optional<std::uint8_t> sector =
                sector_at_offset(e.cylinder, e.head, static_cast<std::uint16_t>(e.byte_offset)))
            e.sector = *sector;
    }
}

void mark_entered_rows(const EntryScreen& s) {
    set_cursor(kStatusRow, kStatusColumn);
    print_at_cursor("Please wait");
    look_up_entered_rows(s);
    state.new_defect_list.count = static_cast<std::int16_t>(s.row_count);
    mark_defects();
    set_cursor(kStatusRow, kStatusColumn);
    print_at_cursor("            ");
    empty_defect_list(state.new_defect_list);
}

}  // namespace

void enter_defects() {
    draw_set_up_texts();
    clear_all_entries();
    EntryScreen s;
    set_cursor(s.window_row, s.field);

    for (;;) {
        std::uint16_t scan_code = 0;
        const std::uint8_t character = read_bios_key(scan_code);
        switch (scan_code) {
        case scan::Esc:
        case scan::Q: return;  // the typed rows stay in the entries; the count stays 0
        case scan::M: mark_entered_rows(s); return;
        case scan::Up: move_up(s); break;
        case scan::Down: move_down(s); break;
        case scan::PgUp: page_up(s); break;
        case scan::PgDn: page_down(s); break;
        case scan::Left: field_left(s); break;
        case scan::Right: field_right(s); break;
        default: edit_current_field(s, character, static_cast<std::uint8_t>(scan_code)); break;
        }
    }
}

}  // namespace quarnex
