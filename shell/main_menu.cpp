/*
 * Draws the main menu, moves a pointer through it by key and runs the item chosen. The selection
 * lives in state.menu_choice: select_menu_item changes it in place, and the program's main loop
 * then hands it to run_menu_item. Because it is kept between rounds, the pointer returns to the
 * item last run. The menu must be drawn before a selection, since drawing blanks the window,
 * pointer included.
 */
#include "console/screen_services.h"
#include "defects/bad_sector_entry.h"
#include "params/parameter_screen.h"
#include "pc/pc_services.h"
#include "shell/startup.h"
#include "state/program_state.h"
#include "state/run_events.h"
#include "surface/format_disk.h"
#include "surface/surface_test.h"
#include "surface/verify_disk.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kMenuTop = 11;
constexpr std::uint8_t kMenuBottom = 24;
constexpr std::uint8_t kPointerColumn = 18;
constexpr std::uint8_t kLetterColumn = 20;
constexpr std::uint8_t kTextColumn = 21;
constexpr std::uint8_t kBell = 0x07;

// The menu items, in the order of the menu choice.
constexpr std::uint16_t ChangeParameters = 0;
constexpr std::uint16_t FormatDisk = 1;
constexpr std::uint16_t VerifyDisk = 2;
constexpr std::uint16_t BadSectorEntry = 3;
constexpr std::uint16_t SurfaceTest = 4;
constexpr std::uint16_t Quit = 5;
// Also serves as the "no such item" result of item_of_letter.
constexpr std::uint16_t ItemCount = 6;

// The letter is held apart from the rest of the word because it is drawn in reverse; the text
// starts one column to its right.
struct MenuLine {
    const char* letter;
    const char* text;
};

// Indexed by item number, so the order must match the constants above.
constexpr MenuLine kMenuLines[ItemCount] = {
    {"C", "hange hard drive parameters"},
    {"F", "ormat disk  CAUTION this will destroy all data on drive !"},
    {"V", "erify disk"},
    {"B", "ad sector entry"},
    {"S", "urface test  CAUTION this will destroy all data on drive !"},
    {"Q", "uit"},
};

// Every second row: item 0 is on row 13 and item 5 on row 23, inside the window that ends at row
// 24. A further item would fall on row 25, outside it.
std::uint8_t item_row(std::uint16_t item) { return static_cast<std::uint8_t>(2 * item + 13); }

// Leaves the cursor on the item's letter, where it waits for the next key.
void draw_pointer(std::uint16_t item) {
    set_cursor(item_row(item), kPointerColumn);
    print_at_cursor("%c", kPointerChar);
    set_cursor(item_row(item), kLetterColumn);
}

std::uint16_t upper_case(std::uint16_t code) {
    return (code >= 'a' && code <= 'z') ? static_cast<std::uint16_t>(code - 'a' + 'A') : code;
}

// The item a letter key moves the pointer to, or ItemCount for none.
std::uint16_t item_of_letter(std::uint16_t code) {
    for (std::uint16_t item = 0; item < ItemCount; ++item) {
        if (code == static_cast<std::uint8_t>(kMenuLines[item].letter[0])) return item;
    }
    return ItemCount;
}

[[noreturn]] void quit_program() {
    clear_screen();
    set_cursor(0, 0);
    print_at_cursor(" Exit QUARNEX. Please reboot before proceeding.\n");
    platform::exit_program(kExitAfterQuit);
}

}  // namespace

void draw_main_menu() {
    // Scrolled by the window's full height, so every row is blanked and none
    // of the old rows moves up into it.
    constexpr std::uint8_t kMenuRows = kMenuBottom - kMenuTop + 1;
    scroll_window_up(kMenuRows, kMenuTop, kMenuBottom, 0, 79, kAttrNormal);
    write_colored_string(kMenuTop, 30, " ENTER MENU CHOICE", kAttrNormal);
    for (std::uint16_t item = 0; item < ItemCount; ++item) {
        write_colored_string(item_row(item), kLetterColumn, kMenuLines[item].letter, kAttrReverse);
        write_colored_string(item_row(item), kTextColumn, kMenuLines[item].text, kAttrNormal);
    }
}

// A letter only moves the pointer; nothing runs until Enter.
std::uint16_t select_menu_item() {
    // A reference, so each move is stored in the program state at once.
    std::uint16_t& choice = state.menu_choice;
    draw_pointer(choice);
    for (;;) {
        const std::uint16_t code = upper_case(read_key());
        const std::uint16_t left = choice;
        const bool chosen = code == key::Enter;
        if (chosen) {
            // nothing moves
        } else if (const std::uint16_t item = item_of_letter(code); item != ItemCount) {
            choice = item;
        } else if (code == key::Up) {
            // Up from the first item wraps to Quit; subtracting from 0 would give 65535.
            choice = choice == 0 ? Quit : static_cast<std::uint16_t>(choice - 1);
        } else if (code == key::Down) {
            choice = choice == Quit ? ChangeParameters : static_cast<std::uint16_t>(choice + 1);
        } else {
            print_at_cursor("%c", kBell);
        }
        // The old pointer is erased before the new one is drawn. After Enter or an unknown key
        // both are on the same row, and the opposite order would leave it blank.
        set_cursor(item_row(left), kPointerColumn);
        print_at_cursor(" ");
        draw_pointer(choice);
        if (chosen) return choice;
    }
}

// The operations report their own errors; their results are not looked at.
void run_menu_item(std::uint16_t choice) {
    // Quit does not return, so a start announced for it would never get its matching end.
    if (choice != Quit) notify(run_events.operation_started, choice);
    switch (choice) {
    case ChangeParameters: enter_parameters(); break;
    case FormatDisk: format_disk(); break;
    case VerifyDisk: verify_disk(); break;
    case BadSectorEntry: bad_sector_entry(); break;
    case SurfaceTest: surface_test(); break;
    case Quit: quit_program();
    default: break;
    }
    notify(run_events.operation_ended);
}

}  // namespace quarnex
