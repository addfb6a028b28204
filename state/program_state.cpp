#include "state/program_state.h"

#include <new>
#include <type_traits>

namespace quarnex {

ProgramState state;

// The record is built again in place: `s = ProgramState{}` would make the
// defaults as a temporary on the stack first, 5,000 bytes, more than the
// whole stack of the DOS program.
static_assert(std::is_trivially_destructible_v<ProgramState>);

void assign_defaults(ProgramState& s) {
    std::uint8_t* format_buffer = s.format_buffer;
    std::uint8_t* read_buffer = s.read_buffer;
    ::new (static_cast<void*>(&s)) ProgramState{};
    s.format_buffer = format_buffer;
    s.read_buffer = read_buffer;
}

}  // namespace quarnex
