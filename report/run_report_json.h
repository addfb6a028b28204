// The run record as the JSON document that --report writes
// (docs/run-report.md describes it). Formatted with FixedText only, so that a
// signal handler can write it.
#pragma once

#include "report/fixed_text.h"
#include "report/run_record.h"
#include "state/program_state.h"

namespace quarnex::report {

// `exit_status` is the status the process ends with; above 128 it is a
// signal's (128 + its number), named in the report. kReportInProgress: the
// report written at start-up, while the run has not ended.
inline constexpr int kReportInProgress = -1;
void format_run_report(const RunRecord& record, const ProgramState& program, int exit_status, FixedText& out);

// The buffer a report of a full record fits in, with room to spare.
inline constexpr std::size_t kRunReportCapacity = 8u << 20;

}  // namespace quarnex::report
