/*
 * Turns the run record into one JSON document, appended piece by piece to the caller's FixedText.
 * format_run_report writes the outer object and calls operation for each recorded operation, which
 * uses the smaller helpers for parameters, positions, defects and error reports. The operations
 * share the record's flat arrays of defects, marks and error reports: each one stores only where
 * its entries begin, so its slice ends where the next one's begins. The last operation may still
 * be open, and its ending, completed tracks and violations are then worked out from running
 * values.
 */
#include "report/run_report_json.h"

#include <csignal>

#include "state/revision.h"

namespace quarnex::report {
namespace {

// Each operation's name in the report, given here rather than by the
// program, which ships without them.
const char* kind_name(Operation kind) {
    // There is no default case, so a compiler that warns about unhandled enumerators points here
    // when an operation is added.
    switch (kind) {
        case Operation::Parameters: return "parameters";
        case Operation::Format: return "format";
        case Operation::Verify: return "verify";
        case Operation::BadSectorEntry: return "bad sector entry";
        case Operation::SurfaceTest: return "surface test";
    }
    return "";
}

const char* end_name(OperationEnd end) {
    switch (end) {
        case OperationEnd::Unfinished: return "unfinished";
        case OperationEnd::Complete: return "complete";
        case OperationEnd::Esc: return "esc";
        case OperationEnd::ListFull: return "list full";
        case OperationEnd::InitialisationFailed: return "initialisation failed";
        case OperationEnd::Refused: return "refused";
    }
    return "";
}

// Null for a number not listed makes the caller write a JSON null; the exit status in the report
// still carries the number.
const char* signal_name(int number) {
    switch (number) {
        case SIGHUP: return "SIGHUP";
        case SIGINT: return "SIGINT";
        case SIGQUIT: return "SIGQUIT";
        case SIGTERM: return "SIGTERM";
    }
    return nullptr;
}

// Serves both an operation's recorded parameters and the program's current ones, so the two
// objects have the same fields and can be compared.
void parameters(FixedText& out, const DriveParameters& d, TransferMode mode) {
    out.text("{\"drive\": ").number(d.drive_number);
    out.text(", \"cylinders\": ").number(d.cylinders);
    out.text(", \"heads\": ").number(d.heads);
    out.text(", \"sectors_per_track\": ").number(d.sectors_per_track);
    out.text(", \"precomp_cylinder\": ").number(d.precomp_cylinder);
    out.text(", \"interleave\": ").number(d.interleave);
    out.text(", \"head_skew\": ").number(d.head_skew);
    out.text(", \"cylinder_skew\": ").number(d.cylinder_skew);
    out.text(", \"spare_sector\": ").boolean(d.spare_sector_flag != 0);
    out.text(", \"transfer\": ").text(mode == TransferMode::DmaWord ? "\"DMA\"" : "\"programmed I/O\"").text("}");
}

void track(FixedText& out, const TrackPosition& t) {
    out.text("{\"cylinder\": ").number(t.cylinder).text(", \"head\": ").number(t.head).text("}");
}

void sector(FixedText& out, const SectorPosition& s) {
    out.text("{\"cylinder\": ").number(s.cylinder).text(", \"head\": ").number(s.head);
    out.text(", \"sector\": ").number(s.sector).text("}");
}

// Writes the defects in [first, end) whose flag equals previously_marked. operation calls it twice
// over the same range, once for each flag value, so a defect lands in exactly one of its two
// lists.
void defects(FixedText& out, const RunRecord& r, std::uint32_t first, std::uint32_t end, bool previously_marked) {
    // Skipped entries mean the index cannot tell where commas go, so the separator stays empty
    // until one entry is written. If defects 4, 5 and 6 are flagged true, false, false, the pass
    // for false writes 5 without a comma and 6 with one.
    const char* separator = "";
    out.text("[");
    for (std::uint32_t i = first; i < end; ++i) {
        if (r.defects[i].previously_marked != previously_marked) continue;
        out.text(separator);
        sector(out, r.defects[i].position);
        separator = ", ";
    }
    out.text("]");
}

void error_reports(FixedText& out, const RunRecord& r, std::uint32_t first, std::uint32_t end) {
    out.text("[");
    for (std::uint32_t i = first; i < end; ++i) {
        const RecordedErrorReport& e = r.error_reports[i];
        // No entry is skipped here, so comparing the index with first is enough to place the
        // commas.
        out.text(i == first ? "\n      " : ",\n      ").text("{\"line\": ").json_string(e.line).text(", \"causes\": [");
        for (std::uint8_t k = 0; k < e.cause_count; ++k) out.text(k ? ", " : "").json_string(e.causes[k]);
        out.text("]}");
    }
    out.text(end > first ? "\n    ]" : "]");
}

void operation(FixedText& out, const RunRecord& r, const ProgramState& program, std::uint32_t index) {
    const OperationRecord& op = r.operations[index];
    const bool last = index + 1 == r.operation_count;
    const OperationRecord* next = last ? nullptr : &r.operations[index + 1];
    // With first_defect 3 here and 5 in the next operation, this one owns defects 3 and 4; if both
    // are 3 it owns none. The last operation takes all that remains up to the record's count.
    const std::uint32_t defects_end = next ? next->first_defect : r.defect_count;
    const std::uint32_t marks_end = next ? next->first_mark : r.mark_count;
    const std::uint32_t errors_end = next ? next->first_error_report : r.error_report_count;
    // Only the last operation can be open. If its work is already done, the ending it stored
    // stands even though it has not been closed.
    const OperationEnd end = last && r.operation_open && !op.work_done ? OperationEnd::Unfinished : op.end;

    out.text("    {\"kind\": ").json_string(kind_name(op.kind));
    out.text(", \"ended\": ").json_string(end_name(end));
    out.text(", \"initialisation_result\": ");
    // Null keeps an initialisation that was never tried apart from one that returned a number,
    // zero included.
    if (op.initialisation_tried) out.signed_number(op.initialisation_result);
    else out.text("null");
    out.text(",\n     \"drive_parameters\": ");
    parameters(out, op.parameters, op.data_mode);
    out.text(", \"error_detail\": ").boolean(op.error_detail);
    out.text(",\n     \"tracks\": {\"count\": ").number(op.tracks);
    out.text(", \"outside_drive\": ").number(op.tracks_outside_drive).text(", \"first\": ");
    // Without a track the stored positions mean nothing, so both ends of the range are written as
    // null.
    if (op.tracks != 0) track(out, op.first_track);
    else out.text("null");
    out.text(", \"last\": ");
    if (op.tracks != 0) track(out, op.last_track);
    else out.text("null");
    out.text("}");
    if (op.kind == Operation::Format) out.text(", \"tracks_not_formatted\": ").number(op.tracks_not_formatted);
    if (is_whole_disk_pass(op.kind)) {
        // The open operation's count is the program's own until its pass ends.
        const std::uint32_t completed = end == OperationEnd::Unfinished ? tracks_completed_so_far(op, program)
                                                                         : op.tracks_completed;
        out.text(", \"tracks_not_completed\": ").number(drive_tracks_of(op) - completed);
    }
    out.text(",\n     \"new_defects\": ");
    defects(out, r, op.first_defect, defects_end, false);
    out.text(",\n     \"previously_marked_defects\": ");
    defects(out, r, op.first_defect, defects_end, true);
    out.text(",\n     \"sectors_marked_bad\": [");
    for (std::uint32_t i = op.first_mark; i < marks_end; ++i) {
        if (i != op.first_mark) out.text(", ");
        sector(out, r.marks[i]);
    }
    out.text("],\n     \"error_reports\": ");
    error_reports(out, r, op.first_error_report, errors_end);
    // An open operation has no closing count yet, so the running total stands in for it. With 2
    // violations before it and 5 in total so far, it is charged with 3.
    const std::uint64_t violations_after = last && r.operation_open ? r.violations_total : op.violations_after;
    out.text(",\n     \"violations\": ").number(violations_after - op.violations_before).text("}");
}

}  // namespace

void format_run_report(const RunRecord& r, const ProgramState& program, int exit_status, FixedText& out) {
    out.text("{\n  \"program\": \"quarnex\", \"revision\": ").json_string(kRevision);
    // The in-progress marker is not a real status, so it sets the flag and leaves exit_status
    // null; being below 128, it leaves the signal null too.
    const bool in_progress = exit_status == kReportInProgress;
    out.text(",\n  \"in_progress\": ").boolean(in_progress);
    out.text(", \"exit_status\": ");
    if (in_progress) out.text("null");
    else out.signed_number(exit_status);
    out.text(", \"signal\": ");
    // A status of 130 gives number 2, SIGINT on Linux. 128 itself and anything lower names no
    // signal.
    const char* signal = exit_status > 128 ? signal_name(exit_status - 128) : nullptr;
    if (signal != nullptr) out.json_string(signal);
    else out.text("null");
    out.text(",\n  \"error_detail\": ").boolean(program.error_detail != 0);
    out.text(",\n  \"drive_parameters\": ");
    // These are the values the program holds now, which may differ from those recorded with an
    // earlier operation.
    parameters(out, program.drive_parameters, program.adapter_settings.data_mode);
    out.text(",\n  \"operations\": [");
    for (std::uint32_t i = 0; i < r.operation_count; ++i) {
        out.text(i == 0 ? "\n" : ",\n");
        operation(out, r, program, i);
    }
    out.text(r.operation_count ? "\n  ]" : "]");
    out.text(",\n  \"operations_not_recorded\": ").number(r.operations_dropped);
    out.text(", \"entries_not_recorded\": ").number(r.dropped_entries);
    out.text(",\n  \"violations_total\": ").number(r.violations_total);
    out.text(", \"violations\": [");
    for (std::uint32_t i = 0; i < r.violation_count; ++i) {
        const RecordedViolation& v = r.violations[i];
        out.text(i == 0 ? "\n    " : ",\n    ").text("{\"description\": ").json_string(v.description);
        out.text(", \"port\": ").number(v.port).text(", \"value\": ").number(v.value);
        out.text(", \"state\": ").json_string(v.state).text("}");
    }
    out.text(r.violation_count ? "\n  ]\n}\n" : "]\n}\n");
}

}  // namespace quarnex::report
