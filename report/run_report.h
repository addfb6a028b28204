// --report=FILE: the record of the run written as JSON at exit, on every way
// out. The writing is async-signal-safe (the record is read from its fixed
// storage, formatted into a buffer reserved at start-up and written with
// write, fsync and rename), so the same function serves an ordinary exit and
// a fatal signal's handler; the first way out writes it, later ones find it
// written.
#pragma once

#include <optional>
#include <string>

namespace quarnex::sim {
class Machine;
}

namespace quarnex::host {

// Prepares the file (refused: the reason, for the start-up error) and starts
// the record. Called once, before the program runs.
std::optional<std::string> begin_run_report(const std::string& path, const sim::Machine* machine);
// The run does not start after all: the temporary file goes.
void abandon_run_report();

// Writes the report, once. `from_signal_handler` leaves out what only
// ordinary code may do (taking the machine's latest violations); otherwise
// the fatal signals wait until the file is complete.
void finish_run_report(int exit_status, bool from_signal_handler);

}  // namespace quarnex::host
