#include "params/parameter_screen.h"

#include "console/field_editor.h"
#include "console/screen_helpers.h"
#include "console/screen_services.h"
#include "state/program_state.h"
#include "state/revision.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kLeftPointerColumn = 6;
constexpr std::uint8_t kRightPointerColumn = 42;
// The edited digits sit in the same four columns as the printed value.
constexpr std::uint8_t kFieldOffset = 27;
constexpr std::uint8_t kFieldWidth = 4;
constexpr std::uint8_t kLeftValueColumn = 34;
constexpr std::uint8_t kRightValueColumn = 70;
constexpr std::uint8_t kLetterValueColumn = 71;

constexpr std::uint8_t kDriveRow = 4;
constexpr std::uint8_t kCylindersRow = 5;
constexpr std::uint8_t kHeadsRow = 6;
constexpr std::uint8_t kSectorsRow = 7;
constexpr std::uint8_t kPrecompRow = 8;
constexpr std::uint8_t kInterleaveRow = 4;
constexpr std::uint8_t kHeadSkewRow = 5;
constexpr std::uint8_t kCylinderSkewRow = 6;
constexpr std::uint8_t kSpareRow = 7;
constexpr std::uint8_t kTransferRow = 8;
constexpr std::uint8_t kPromptRow = 10;
constexpr std::uint8_t kPromptColumn = 5;

struct Label {
    std::uint8_t row;
    std::uint8_t column;
    const char* text;
};

constexpr Label kLabels[] = {
    {4, 8, "Drive Number   (0/1)    :"},  {5, 8, "Max Number Of Cylinders :"},
    {6, 8, "Max Number Of Heads     :"},  {7, 8, "Max Number of Sectors   :"},
    {8, 8, "Precomp Cylinder        :"},  {4, 44, "Interleave              :"},
    {5, 44, "Head Skew               :"}, {6, 44, "Cylinder Skew           :"},
    {7, 44, "Alternate Sector (Y/N)  :"}, {8, 44, "Data Transfer  (D/P)    :"},
};

// The 8-bit fields show as unsigned numbers, the 16-bit ones as signed: a
// cylinder count of 40000 shows as -25536, as the screen always has.
void print_byte_value(std::uint8_t row, std::uint8_t column, std::uint8_t value) {
    set_cursor(row, column);
    print_at_cursor("%4d", value);
}

void print_word_value(std::uint8_t row, std::uint8_t column, std::uint16_t value) {
    set_cursor(row, column);
    print_at_cursor("%4d", static_cast<std::int16_t>(value));
}

void print_spare_value() {
    print_at(kSpareRow, kLetterValueColumn, state.drive_parameters.spare_sector_flag != 0 ? "Yes" : " No");
}

void print_transfer_value() {
    print_at(kTransferRow, kLetterValueColumn,
                  state.adapter_settings.data_mode == TransferMode::DmaWord ? "DMA" : "PIO");
}

std::uint8_t low_byte(std::uint16_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

void point_at(std::uint8_t row, std::uint8_t pointer_column) {
    set_cursor(row, pointer_column);
    print_at_cursor("%c", kPointerChar);
}

void unpoint(std::uint8_t row, std::uint8_t pointer_column) { print_at(row, pointer_column, " "); }

// Only one key is read: a wrong one beeps and the form still moves on.
void edit_spare_sector() {
    point_at(kSpareRow, kRightPointerColumn);
    print_spare_value();
    set_cursor(kSpareRow, kLetterValueColumn);
    const std::uint16_t code = upper_case(read_key());
    if (code == 'N') {
        state.drive_parameters.spare_sector_flag = 0;
    } else if (code == 'Y') {
        state.drive_parameters.spare_sector_flag = 1;
    } else if (code != key::Enter) {
        beep();
    }
    print_spare_value();
    unpoint(kSpareRow, kRightPointerColumn);
}

void edit_transfer_mode() {
    point_at(kTransferRow, kRightPointerColumn);
    print_transfer_value();
    set_cursor(kTransferRow, kLetterValueColumn);
    const std::uint16_t code = upper_case(read_key());
    if (code == 'D') {
        state.adapter_settings.data_mode = TransferMode::DmaWord;
    } else if (code == 'P') {
        state.adapter_settings.data_mode = TransferMode::PioWord;
    } else if (code != key::Enter) {
        beep();
    }
    print_transfer_value();
    unpoint(kTransferRow, kRightPointerColumn);
}

// Drive number and heads are checked after they are cut to the byte that
// holds them, and a refused value is the one the field starts again from.
void edit_checked_byte(std::uint8_t row, std::uint8_t& field, std::uint8_t lowest, std::uint8_t highest) {
    for (;;) {
        field = low_byte(edit_parameter_field(row, kLeftPointerColumn, field));
        if (field >= lowest && field <= highest) return;
        beep();
    }
}

// The interleave is checked as the whole number typed; a refused one is not
// kept, and the field starts again from the interleave in force.
void edit_interleave() {
    for (;;) {
        const auto typed =
            static_cast<std::int16_t>(edit_parameter_field(kInterleaveRow, kRightPointerColumn,
                                                           state.drive_parameters.interleave));
        if (typed >= 1 && typed <= 128) {
            state.drive_parameters.interleave = static_cast<std::uint8_t>(typed);
            return;
        }
        beep();
    }
}

}  // namespace

void draw_title_screen() {
    clear_screen();
    print_at(1, 19, "TORVANE ST-506 MC FORMAT UTILITY");
    set_cursor(2, 35);
    print_at_cursor("Rev. %s", kRevision);
    print_at(3, 23, "Current drive parameters are: ");
    for (const Label& label : kLabels) print_at(label.row, label.column, label.text);
}

void show_parameters() {
    const DriveParameters& d = state.drive_parameters;
    print_byte_value(kDriveRow, kLeftValueColumn, d.drive_number);
    print_word_value(kCylindersRow, kLeftValueColumn, d.cylinders);
    print_byte_value(kHeadsRow, kLeftValueColumn, d.heads);
    print_byte_value(kSectorsRow, kLeftValueColumn, d.sectors_per_track);
    print_word_value(kPrecompRow, kLeftValueColumn, d.precomp_cylinder);
    print_byte_value(kInterleaveRow, kRightValueColumn, d.interleave);
    print_word_value(kHeadSkewRow, kRightValueColumn, d.head_skew);
    print_word_value(kCylinderSkewRow, kRightValueColumn, d.cylinder_skew);
    print_spare_value();
    print_transfer_value();
}

std::uint16_t edit_parameter_field(std::uint8_t row, std::uint8_t pointer_column, std::uint16_t value) {
    point_at(row, pointer_column);
    const std::uint16_t edited =
        edit_number(row, static_cast<std::uint8_t>(pointer_column + kFieldOffset), kFieldWidth, value);
    unpoint(row, pointer_column);
    return edited;
}

// Every field is visited once, in this order; there is no way back and no
// way out before the last. The sectors per track are taken as typed, even
// above the 40 that sector_bad_flags can index: the operations that index it
// guard against larger values themselves.
void enter_parameters() {
    DriveParameters& d = state.drive_parameters;
    print_at(kPromptRow, kPromptColumn,
                  "   Enter drive specification at prompt or <CR> for default.              ");
    edit_checked_byte(kDriveRow, d.drive_number, 0, 1);
    d.cylinders = edit_parameter_field(kCylindersRow, kLeftPointerColumn, d.cylinders);
    edit_checked_byte(kHeadsRow, d.heads, 1, 16);
    d.sectors_per_track = low_byte(edit_parameter_field(kSectorsRow, kLeftPointerColumn, d.sectors_per_track));
    d.precomp_cylinder = edit_parameter_field(kPrecompRow, kLeftPointerColumn, d.precomp_cylinder);
    edit_interleave();
    d.head_skew = edit_parameter_field(kHeadSkewRow, kRightPointerColumn, d.head_skew);
    d.cylinder_skew = edit_parameter_field(kCylinderSkewRow, kRightPointerColumn, d.cylinder_skew);
    edit_spare_sector();
    edit_transfer_mode();
    set_cursor(kPromptRow, kPromptColumn);
    print_at_cursor("%67s", "");
}

}  // namespace quarnex
