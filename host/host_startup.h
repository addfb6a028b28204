// Host start-up: parses the host options, chooses the front end, builds the
// simulated machine with its disk images and installs it behind the port
// layer, then runs the program with its own positional arguments.
#pragma once

namespace quarnex::host {

// Returns only when start-up fails before the program runs (the exit status);
// otherwise the program ends the process itself.
int host_main(int argc, char** argv);

}  // namespace quarnex::host
