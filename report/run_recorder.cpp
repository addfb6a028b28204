#include "report/run_recorder.h"

#include <algorithm>
#include <atomic>
#include <bitset>
#include <cstring>

#include "sim/machine.h"
#include "state/run_events.h"

namespace quarnex::report {
namespace {

RunRecord g_record;
const sim::Machine* g_machine = nullptr;
// The tracks the open operation has given commands for, by drive, cylinder
// and head as a command block names them (12 bits of cylinder, 4 of head):
// a track is counted the first time, whatever pass or retry comes back to it.
std::bitset<2u << 16> g_tracks_seen;
// Whether the last error report line was kept: the cause texts after one
// that found the pool full belong to no line of the record.
bool g_line_kept = false;

// A count is raised only once its entry is written, so that a signal
// handler that interrupts the copy never reads half an entry.
void publish(std::uint32_t& count) {
    std::atomic_signal_fence(std::memory_order_release);
    ++count;
    std::atomic_signal_fence(std::memory_order_release);
}

OperationRecord* open_operation() {
    if (!g_record.operation_open || g_record.operation_count == 0) return nullptr;
    return &g_record.operations[g_record.operation_count - 1];
}

std::uint64_t machine_violations() {
    if (g_machine == nullptr) return 0;
    return g_machine->violation_log().total();
}

void copy_text(char* to, std::size_t capacity, const char* from, std::size_t length) {
    const std::size_t n = length < capacity - 1 ? length : capacity - 1;
    std::memcpy(to, from, n);
    to[n] = '\0';
}

void note_escape(OperationRecord& op) {
    if (state.adapter_abandoned != 0) op.escaped = true;
}

void on_operation_started(Operation operation) {
    sync_run_violations();
    if (g_record.operation_count == kMaxRecordedOperations) {
        ++g_record.operations_dropped;
        return;
    }
    OperationRecord& op = g_record.operations[g_record.operation_count];
    op = OperationRecord{};
    op.kind = operation;
    op.parameters = state.drive_parameters;
    op.data_mode = state.adapter_settings.data_mode;
    op.error_detail = state.error_detail != 0;
    op.first_defect = g_record.defect_count;
    op.first_mark = g_record.mark_count;
    op.first_error_report = g_record.error_report_count;
    op.violations_before = op.violations_after = g_record.violations_total;
    g_tracks_seen.reset();
    publish(g_record.operation_count);
    g_record.operation_open = true;
}

// What ended the operation, from what it met on its way: a failed
// initialisation first (nothing else was done), then an Esc, then a full list.
OperationEnd ending_of(const OperationRecord& op) {
    if (op.kind == Operation::Parameters) return OperationEnd::Complete;
    if (!op.initialisation_tried) return OperationEnd::Refused;
    if (op.initialisation_result != completion::Success) return OperationEnd::InitialisationFailed;
    if (op.escaped) return OperationEnd::Esc;
    const bool passes = op.kind == Operation::Verify || op.kind == Operation::SurfaceTest;
    const DefectList& found = state.new_defect_list;
    if (passes && (found.dropped > 0 || found.count >= static_cast<int>(kDefectListCapacity)))
        return OperationEnd::ListFull;
    return OperationEnd::Complete;
}

void close_account(OperationRecord& op) {
    sync_run_violations();
    note_escape(op);
    // Taken when the pass is over; the key wait under its last screen adds
    // nothing to it.
    if (!op.work_done) op.tracks_completed = tracks_completed_so_far(op, state);
    op.violations_after = g_record.violations_total;
    op.end = ending_of(op);
}

// The pass is over and its summary is on the screen: how it ended is known
// now, before the key that leaves the summary is waited for.
void on_operation_work_done() {
    OperationRecord* op = open_operation();
    if (op == nullptr) return;
    close_account(*op);
    std::atomic_signal_fence(std::memory_order_release);
    op->work_done = true;
}

void on_operation_ended() {
    OperationRecord* op = open_operation();
    if (op == nullptr) return;
    close_account(*op);
    g_record.operation_open = false;
}

// After a failed initialisation an operation does nothing more: what is
// left is the wait for a key under its message, which is not its work.
void on_disk_initialised(CompletionCode result) {
    OperationRecord* op = open_operation();
    if (op == nullptr || op->initialisation_tried) return;
    op->initialisation_tried = true;
    op->initialisation_result = result;
    if (result != completion::Success) on_operation_work_done();
}

// A list emptied in the middle of a pass (the marking at 255 errors) takes
// the sector it was at once more; the operation found it once. The search
// looks as far back as the lists' own duplicate check does.
constexpr std::uint32_t kDuplicateWindow = 64;

void on_defect_listed(const DefectList& list, const DefectEntry& entry) {
    const OperationRecord* op = open_operation();
    if (op == nullptr) return;
    const SectorPosition position{entry.cylinder, entry.head, entry.sector};
    const bool previously_marked = &list == &state.marked_defect_list;
    const std::uint32_t from = g_record.defect_count - std::min(g_record.defect_count - op->first_defect, kDuplicateWindow);
    for (std::uint32_t i = from; i < g_record.defect_count; ++i) {
        const RecordedDefect& d = g_record.defects[i];
        if (d.position == position && d.previously_marked == previously_marked) return;
    }
    if (g_record.defect_count == kMaxRecordedDefects) {
        ++g_record.dropped_entries;
        return;
    }
    RecordedDefect& d = g_record.defects[g_record.defect_count];
    d.position = position;
    d.previously_marked = previously_marked;
    publish(g_record.defect_count);
}

void on_error_line(const char* line) {
    g_line_kept = false;
    if (open_operation() == nullptr) return;
    if (g_record.error_report_count == kMaxRecordedErrorReports) {
        ++g_record.dropped_entries;
        return;
    }
    g_line_kept = true;
    RecordedErrorReport& r = g_record.error_reports[g_record.error_report_count];
    copy_text(r.line, sizeof r.line, line, std::strlen(line));
    r.cause_count = 0;
    publish(g_record.error_report_count);
}

void on_error_cause(const char* text) {
    if (!g_line_kept || open_operation() == nullptr) return;
    RecordedErrorReport& r = g_record.error_reports[g_record.error_report_count - 1];
    if (r.cause_count == kMaxCauseTexts) return;
    copy_text(r.causes[r.cause_count], kCauseTextBytes, text, std::strlen(text));
    std::atomic_signal_fence(std::memory_order_release);
    ++r.cause_count;
}

void on_track_not_formatted() {
    if (OperationRecord* op = open_operation(); op != nullptr) publish(op->tracks_not_formatted);
}

}  // namespace

void start_run_record(const sim::Machine* machine) {
    // The counts say which entries are in use; the record is too large for a
    // fresh copy of it to be made on the stack.
    g_record.operation_count = g_record.operations_dropped = 0;
    g_record.operation_open = false;
    g_record.defect_count = g_record.mark_count = g_record.error_report_count = 0;
    g_record.dropped_entries = g_record.violation_count = 0;
    g_record.violations_total = 0;
    g_machine = machine;
    g_line_kept = false;
    g_tracks_seen.reset();
    run_events.operation_started = on_operation_started;
    run_events.operation_ended = on_operation_ended;
    run_events.operation_work_done = on_operation_work_done;
    run_events.disk_initialised = on_disk_initialised;
    run_events.defect_listed = on_defect_listed;
    run_events.error_line = on_error_line;
    run_events.error_cause = on_error_cause;
    run_events.track_not_formatted = on_track_not_formatted;
}

void stop_run_record() {
    run_events = RunEvents{};
    g_machine = nullptr;
}

const RunRecord& run_record() { return g_record; }

void set_run_record_machine(const sim::Machine* machine) {
    g_machine = machine;
    g_record.violations_total = machine_violations();
}

void refresh_run_violation_total() { g_record.violations_total = machine_violations(); }

void sync_run_violations() {
    if (g_machine == nullptr) return;
    const auto& all = g_machine->violations();
    while (g_record.violation_count < all.size() && g_record.violation_count < kMaxRecordedViolations) {
        const sim::Violation& v = all[g_record.violation_count];
        RecordedViolation& r = g_record.violations[g_record.violation_count];
        copy_text(r.description, sizeof r.description, v.description.data(), v.description.size());
        copy_text(r.state, sizeof r.state, v.state.data(), v.state.size());
        r.port = v.port;
        r.value = v.value;
        publish(g_record.violation_count);
    }
    g_record.violations_total = machine_violations();
}

void record_track_command(const sim::TrackCommand& command) {
    // The violations so far, so that a signal's report lists them as well as
    // counting them (its handler may not copy them itself).
    sync_run_violations();
    OperationRecord* op = open_operation();
    if (op == nullptr) return;
    note_escape(*op);
    const TrackPosition track{command.cylinder, command.head};
    if (op->tracks == 0) op->first_track = track;
    op->last_track = track;
    const std::size_t index = (std::size_t{command.drive & 1u} << 16) |
                              (std::size_t{command.cylinder & 0x0FFFu} << 4) | (command.head & 0x0Fu);
    if (g_tracks_seen[index]) return;
    g_tracks_seen[index] = true;
    if (command.outside_drive) ++op->tracks_outside_drive;
    ++op->tracks;
}

// A track marked twice in one operation (two entries on it) carries the
// first mark into the second format: each sector is recorded once. Only IDs
// that name the track count: a blank format after a failed one writes IDs
// of 0xFF bytes, whose bad bit marks no sector: on the last track of a
// 2,048 x 16 drive such an ID even names the track (cylinder 2047, head 15),
// so it is known by its bytes, not by the track it names.
void record_stored_format(std::uint16_t cylinder, std::uint8_t head, std::span<const sim::SectorId> ids) {
    OperationRecord* op = open_operation();
    if (op == nullptr) return;
    sim::SectorId blank;
    blank.bytes.fill(0xFF);
    for (const sim::SectorId& id : ids) {
        if (id == blank || !id.bad() || id.cylinder() != cylinder || id.head() != head) continue;
        const SectorPosition mark{id.cylinder(), id.head(), id.sector()};
        bool known = false;
        for (std::uint32_t i = op->first_mark; i < g_record.mark_count && !known; ++i)
            known = g_record.marks[i] == mark;
        if (known) continue;
        if (g_record.mark_count == kMaxRecordedMarks) {
            ++g_record.dropped_entries;
            continue;
        }
        g_record.marks[g_record.mark_count] = mark;
        publish(g_record.mark_count);
    }
}

}  // namespace quarnex::report
