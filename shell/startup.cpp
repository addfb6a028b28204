#include "shell/startup.h"

#include <cstdio>

#include "adapter/discovery.h"
#include "console/screen_services.h"
#include "params/parameter_screen.h"
#include "pc/pc_services.h"
#include "state/program_state.h"

namespace quarnex {
namespace {

// The argument positions after the optional error-detail switch.
enum Position : int {
    DriveNumber = 1,
    Cylinders,
    Heads,
    SectorsPerTrack,
    PrecompCylinder,
    Interleave,
    HeadSkew,
    CylinderSkew,
    SpareSector,
    DataTransfer,
};

[[noreturn]] void out_of_memory() {
    print_at_cursor("\n\n INSUFFICENT MEMORY \n\n");
    pc::exit_program(kExitStartupFailure);
}

std::uint8_t* allocate_block() {
    std::uint8_t* block = pc::dos_allocate(kHeapBlockBytes);
    if (block == nullptr) out_of_memory();
    return block;
}

// An argument without a number in it leaves the field as it is.
void read_byte_argument(const char* argument, std::uint8_t& field) {
    unsigned int value = 0;
    if (std::sscanf(argument, "%u", &value) == 1) field = static_cast<std::uint8_t>(value & 0xFFu);
}

void read_word_argument(const char* argument, std::uint16_t& field) {
    unsigned int value = 0;
    if (std::sscanf(argument, "%u", &value) == 1) field = static_cast<std::uint16_t>(value & 0xFFFFu);
}

void read_argument(int position, const char* argument) {
    DriveParameters& d = state.drive_parameters;
    switch (position) {
    case DriveNumber: read_byte_argument(argument, d.drive_number); break;
    case Cylinders: read_word_argument(argument, d.cylinders); break;
    case Heads: read_byte_argument(argument, d.heads); break;
    // Taken as given, even above the 40 sectors that sector_bad_flags can
    // index: the operations that index it guard against larger values.
    case SectorsPerTrack: read_byte_argument(argument, d.sectors_per_track); break;
    case PrecompCylinder: read_word_argument(argument, d.precomp_cylinder); break;
    case Interleave: read_byte_argument(argument, d.interleave); break;
    case HeadSkew: read_word_argument(argument, d.head_skew); break;
    case CylinderSkew: read_word_argument(argument, d.cylinder_skew); break;
    case SpareSector:
        d.spare_sector_flag = (argument[0] == 'Y' || argument[0] == 'y') ? 1 : 0;
        break;
    case DataTransfer:
        state.adapter_settings.data_mode =
            (argument[0] == 'D' || argument[0] == 'd') ? TransferMode::DmaWord : TransferMode::PioWord;
        break;
    default: break;
    }
}

}  // namespace

// Nothing is checked here: only the entry form checks values, and it does
// not run when the command line gave them.
std::uint16_t parse_command_line(int argc, char** argv) {
    int next = 1;
    if (next < argc && (argv[next][0] == 'E' || argv[next][0] == 'e')) {
        state.error_detail = 1;
        ++next;
    }
    std::uint16_t parameters_given = 0;
    for (int position = DriveNumber; position <= DataTransfer && next < argc; ++position, ++next) {
        read_argument(position, argv[next]);
        parameters_given = 1;
    }
    return parameters_given;
}

void program_main(int argc, char** argv) {
    // The format buffer is asked for first: on a platform where some of its
    // memory cannot be reached by DMA (a block across a 64 KB boundary) the
    // first block handed out is one that can.
    state.format_buffer = allocate_block();
    state.read_buffer = allocate_block();
    assign_defaults(state);
    draw_title_screen();
    if (parse_command_line(argc, argv) == 1) {
        show_parameters();
    } else {
        enter_parameters();
    }
    check_adapter();  // ends the program itself when there is no usable adapter
    state.menu_choice = 0;
    for (;;) {
        draw_main_menu();
        select_menu_item();
        run_menu_item(state.menu_choice);
    }
}

}  // namespace quarnex
