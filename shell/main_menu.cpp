#include <iterator>

#include "console/screen_helpers.h"
#include "console/screen_services.h"
#include "defects/bad_sector_entry.h"
#include "params/parameter_screen.h"
#include "pc/pc_services.h"
#include "shell/startup.h"
#include "state/operation.h"
#include "state/program_state.h"
#include "state/run_events.h"
#include "surface/format_disk.h"
#include "surface/verify_disk.h"
#include "surface/write_patterns.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kMenuTop = 11;
constexpr std::uint8_t kMenuBottom = 24;
constexpr std::uint8_t kPointerColumn = 18;
constexpr std::uint8_t kLetterColumn = 20;
constexpr std::uint8_t kTextColumn = 21;

[[noreturn]] void quit_program() {
    clear_screen();
    set_cursor(0, 0);
    print_at_cursor(" Exit QUARNEX. Please reboot before proceeding.\n");
    pc::exit_program(kExitAfterQuit);
}

// The menu, top to bottom: the letter (shown reversed, and the key that
// moves the pointer to it), the rest of its line, and what Enter runs. An
// item with an operation tells the run's watcher before and after it runs;
// Quit has none and never returns. Up from the first item wraps to the last
// and Down from the last to the first.
struct MenuItem {
    char letter;
    const char* text;
    void (*run)();
    bool is_operation;
    Operation operation;
};

constexpr MenuItem kMenuItems[] = {
    {'C', "hange hard drive parameters", enter_parameters, true, Operation::Parameters},
    {'F', "ormat disk  CAUTION this will destroy all data on drive !", format_disk, true, Operation::Format},
    {'V', "erify disk", verify_disk, true, Operation::Verify},
    {'B', "ad sector entry", bad_sector_entry, true, Operation::BadSectorEntry},
    {'S', "urface test  CAUTION this will destroy all data on drive !", surface_test, true, Operation::SurfaceTest},
    {'Q', "uit", quit_program, false, Operation::Parameters},  // its operation is never read
};
constexpr std::uint16_t kItemCount = std::size(kMenuItems);
constexpr std::uint16_t kLastItem = kItemCount - 1;

// Every second row: item 0 is on row 13 and item 5 on row 23, inside the window that ends at row
// 24. A further item would fall on row 25, outside it.
std::uint8_t item_row(std::uint16_t item) { return static_cast<std::uint8_t>(2 * item + 13); }

// Leaves the cursor on the item's letter, where it waits for the next key.
void draw_pointer(std::uint16_t item) {
    set_cursor(item_row(item), kPointerColumn);
    print_at_cursor("%c", kPointerChar);
    set_cursor(item_row(item), kLetterColumn);
}

// The item a letter key moves the pointer to, or kItemCount for none.
std::uint16_t item_of_letter(std::uint16_t code) {
    for (std::uint16_t item = 0; item < kItemCount; ++item) {
        if (code == static_cast<std::uint8_t>(kMenuItems[item].letter)) return item;
    }
    return kItemCount;
}

}  // namespace

void draw_main_menu() {
    // Scrolled by the window's full height, so every row is blanked and none
    // of the old rows moves up into it.
    constexpr std::uint8_t kMenuRows = kMenuBottom - kMenuTop + 1;
    scroll_window_up(kMenuRows, kMenuTop, kMenuBottom, 0, 79, kAttrNormal);
    write_colored_string(kMenuTop, 30, " ENTER MENU CHOICE", kAttrNormal);
    for (std::uint16_t item = 0; item < kItemCount; ++item) {
        const char letter[] = {kMenuItems[item].letter, '\0'};
        write_colored_string(item_row(item), kLetterColumn, letter, kAttrReverse);
        write_colored_string(item_row(item), kTextColumn, kMenuItems[item].text, kAttrNormal);
    }
}

// A letter only moves the pointer; nothing runs until Enter.
std::uint16_t select_menu_item() {
    std::uint16_t& choice = state.menu_choice;
    draw_pointer(choice);
    for (;;) {
        const std::uint16_t code = upper_case(read_key());
        const std::uint16_t left = choice;
        const bool chosen = code == key::Enter;
        if (chosen) {
            // nothing moves
        } else if (const std::uint16_t item = item_of_letter(code); item != kItemCount) {
            choice = item;
        } else if (code == key::Up) {
            choice = choice == 0 ? kLastItem : static_cast<std::uint16_t>(choice - 1);
        } else if (code == key::Down) {
            choice = choice == kLastItem ? 0 : static_cast<std::uint16_t>(choice + 1);
        } else {
            beep();
        }
        set_cursor(item_row(left), kPointerColumn);
        print_at_cursor(" ");
        draw_pointer(choice);
        if (chosen) return choice;
    }
}

// The operations report their own errors; their results are not looked at.
void run_menu_item(std::uint16_t choice) {
    if (choice >= kItemCount) return;
    const MenuItem& item = kMenuItems[choice];
    if (item.is_operation) notify(run_events.operation_started, item.operation);
    item.run();
    notify(run_events.operation_ended);
}

}  // namespace quarnex
