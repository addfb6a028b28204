// Gathers the run record (report/run_record.h) as the program runs: from the
// program's run events (state/run_events.h), from the commands the drives are
// given (report/observed_drive.h) and from the simulated machine's violations.
// Everything is copied into the record's fixed storage; nothing allocates.
#pragma once

#include <cstdint>
#include <span>

#include "report/run_record.h"
#include "sim/drive/drive.h"

namespace quarnex::sim {
class Machine;
}

namespace quarnex::host {

// Empties the record and sets the program's run events to fill it. The
// machine, when given, is where violations are read from.
void start_run_record(const sim::Machine* machine);
// Unsets the run events (tests).
void stop_run_record();

const RunRecord& run_record();

// Copies the violations the machine recorded since the last call. Only from
// ordinary code, never from a signal handler (the machine's list may be
// growing).
void sync_run_violations();

// The drives' side: a command for a track, and a format that stored its IDs.
void record_track_command(std::uint16_t cylinder, std::uint8_t head);
void record_stored_format(std::uint16_t cylinder, std::uint8_t head, std::span<const sim::SectorId> ids);

}  // namespace quarnex::host
