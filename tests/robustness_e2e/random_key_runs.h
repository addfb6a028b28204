// Random but repeatable runs of the program: from a seed, a positional
// command line, a set of host options (faults, arbitration level, a second
// drive) and a key script of a few hundred keys drawn from everything a user
// can press, weighted so that the runs get into the operations and through
// their questions rather than beeping at the menu.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quarnex::robustness {

struct RandomRun {
    std::uint32_t seed = 0;
    std::vector<std::string> program_arguments;  // the positional command line
    std::vector<std::string> host_options;       // --fault=..., --arb-level=..., ...
    bool second_drive = false;                   // a --disk1 image goes with the run
    bool preformatted = false;                   // drive 0's image is formatted first
    bool refusal_expected = false;               // the start-up check must end the run
    std::string script;
};

RandomRun random_run(std::uint32_t seed);

}  // namespace quarnex::robustness
