// The program's entry on DOS, called by the start-up code once the processor
// is known to be a 386 or later, the stack is set and the uninitialised data
// is zeroed: the command line comes from the command tail of the program
// segment prefix.
#include <cstdint>

#include "dos_startup/command_tail.h"
#include "dos_services/program_segment.h"
#include "shell/startup.h"

namespace {

constexpr std::uint16_t kTailLength = 0x80;
constexpr std::uint16_t kTailText = 0x81;

char g_program_name[] = "QUARNEX";
quarnex::dos_startup::CommandLine g_command_line;

}  // namespace

extern "C" [[noreturn]] void dos_main() {
    std::uint8_t tail[quarnex::dos_startup::kTailMaxBytes];
    for (std::uint16_t i = 0; i < sizeof tail; ++i)
        tail[i] = quarnex::dos_services::psp_byte(static_cast<std::uint16_t>(kTailText + i));
    quarnex::dos_startup::split_command_tail(tail, quarnex::dos_services::psp_byte(kTailLength), g_program_name, g_command_line);
    quarnex::program_main(g_command_line.count, g_command_line.arguments);
}
