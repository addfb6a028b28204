// --report=FILE: the record of the run written as JSON at exit, on every way
// out. The writing is async-signal-safe (the record is read from its fixed
// storage, formatted into a buffer reserved at start-up and written with
// open, write, fsync, linkat and rename), so the same function serves an
// ordinary exit and a fatal signal's handler; the first way out writes it,
// later ones find it written.
#pragma once

#include <optional>
#include <string>

#include "result/result.h"
#include "sim/machine.h"

namespace quarnex::report {

// Checks the path, replaces what it holds with a report that says the run
// is in progress (a report left from an earlier run must not pass for this
// one's, whatever becomes of this run) and starts the record; refused: the
// reason, for the start-up error. Called once, as soon as the options are
// read: from here on every way out writes the report.
Result<void> begin_run_report(const std::string& path);
// The machine whose violations the record counts, once there is one.
void attach_run_report_machine(const sim::Machine* machine);

// Writes the report, once. `from_signal_handler` leaves out what only
// ordinary code may do (taking the machine's latest violations). Outside a
// handler the fatal signals are blocked before the report is begun and stay
// blocked until the process ends: the status the report names is the one the
// process ends with, and a signal that comes later is not let through to end
// it with another.
void finish_run_report(int exit_status, bool from_signal_handler);

}  // namespace quarnex::report
