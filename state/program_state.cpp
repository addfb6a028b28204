#include "state/program_state.h"

namespace quarnex {

ProgramState state;

void assign_defaults(ProgramState& s) {
    std::uint8_t* format_buffer = s.format_buffer;
    std::uint8_t* read_buffer = s.read_buffer;
    s = ProgramState{};
    s.format_buffer = format_buffer;
    s.read_buffer = read_buffer;
}

}  // namespace quarnex
