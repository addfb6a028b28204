// The operations the main menu runs, as the program tells them to whoever
// watches a run (state/run_events.h). Quit is no operation: it ends the
// program. What an operation is called in a record of the run is the
// watcher's own business.
#pragma once

#include <cstdint>

namespace quarnex {

enum class Operation : std::uint8_t { Parameters, Format, Verify, BadSectorEntry, SurfaceTest };

}  // namespace quarnex
