// Gathers the run record (report/run_record.h) as the program runs: from the
// program's run events (state/run_events.h), from the commands the drives are
// given (report/observed_drive.h) and from the simulated machine's violations.
// Everything is copied into the record's fixed storage; nothing allocates.
#pragma once

#include <cstdint>
#include <span>

#include "report/run_record.h"
#include "sim/drive/drive.h"
#include "sim/machine.h"
#include "sim/st506/st506_adapter.h"

namespace quarnex::report {

// Empties the record and sets the program's run events to fill it. The
// machine, when given, is where violations are read from.
void start_run_record(const sim::Machine* machine);
// Unsets the run events (tests).
void stop_run_record();

const RunRecord& run_record();

// The machine violations are read from, when it exists after the record
// was started.
void set_run_record_machine(const sim::Machine* machine);
// Takes the machine's count of violations, which a signal handler may read
// (the violations themselves it may not: sync_run_violations).
void refresh_run_violation_total();

// Copies the violations the machine recorded since the last call. Only from
// ordinary code, never from a signal handler (the machine's list may be
// growing).
void sync_run_violations();

// The machine's side: a command for a track as the adapter takes it in, and
// (from the drives) a format that stored its IDs.
void record_track_command(const sim::TrackCommand& command);
void record_stored_format(std::uint16_t cylinder, std::uint8_t head, std::span<const sim::SectorId> ids);

}  // namespace quarnex::report
