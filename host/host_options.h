// Options of the host side: the front end, the simulated machine and its disk
// images. They all begin with "--" and are taken out of the command line
// before the program sees it, so the program's positional arguments keep
// exactly their own grammar.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "result/result.h"

namespace quarnex::host {

struct HostOptions {
    bool help = false;
    bool version = false;

    // Headless front end.
    std::optional<std::string> keys;       // --keys=SCRIPT
    std::optional<std::string> keys_file;  // --keys-file=FILE
    bool dump_screen = false;              // --dump-screen

    // Simulated machine.
    std::optional<std::string> disk0;  // --disk=FILE (default image otherwise)
    std::optional<std::string> disk1;  // --disk1=FILE (absent otherwise)
    std::optional<unsigned> adapter_slot;
    std::optional<unsigned> arb_level;
    std::optional<unsigned> pos2;
    bool no_adapter = false;
    std::optional<std::string> trace_file;
    std::vector<std::string> faults;      // --fault=SPEC, repeatable
    std::optional<unsigned> poll_delay;   // --adapter-delay=N status polls
    std::optional<std::size_t> dos_heap;  // --dos-heap=BYTES
    // The machine's clock.
    std::optional<std::uint64_t> io_cost_ns;  // --io-cost=NS
    std::optional<bool> real_timing;          // --timing=real or counted
    bool realtime = false;                    // --realtime

    // What the run did, as JSON at exit.
    std::optional<std::string> report_file;  // --report=FILE

    // The program's own command line: argv[0] followed by every argument that
    // is not a host option, in their order.
    std::vector<std::string> program_arguments;

    // --dump-screen is refused without one of the two.
    bool headless() const { return keys || keys_file; }
    // The drive times are reported at exit when an option of the machine's
    // clock is given (a run without them keeps standard error as it was).
    bool report_drive_times() const { return io_cost_ns || real_timing || realtime; }
};

// The options, or the first thing wrong with the command line. "--" alone
// ends the host options: everything after it goes to the program.
Result<HostOptions> parse_host_options(int argc, const char* const* argv);

// The text printed by --help.
std::string host_help_text(const std::string& program_name);

}  // namespace quarnex::host
