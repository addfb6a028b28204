// The record of a run that --report writes at exit: each operation the menu
// ran, with what it covered and found, kept in storage of fixed size reserved
// with the program, so that gathering it allocates nothing once the program
// runs and a signal handler can read it at any moment. Every count is raised
// only after its entry is complete.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "state/operation.h"
#include "state/program_state.h"

namespace quarnex::report {

inline constexpr std::size_t kMaxRecordedOperations = 256;
inline constexpr std::size_t kMaxRecordedDefects = 16384;
inline constexpr std::size_t kMaxRecordedMarks = 16384;
inline constexpr std::size_t kMaxRecordedErrorReports = 2048;
inline constexpr std::size_t kMaxCauseTexts = 16;  // a code's text and every status bit
inline constexpr std::size_t kCauseTextBytes = 16;
inline constexpr std::size_t kErrorLineBytes = 80;
inline constexpr std::size_t kMaxRecordedViolations = 1000;
inline constexpr std::size_t kViolationTextBytes = 200;
inline constexpr std::size_t kViolationStateBytes = 48;

enum class OperationEnd : std::uint8_t {
    Unfinished,            // the run ended during it
    Complete,
    Esc,                   // an Esc abandoned an adapter wait
    ListFull,              // the list of new defects filled and the pass stopped
    InitialisationFailed,  // the disk's initialisation failed, nothing else was done
    Refused,               // refused before the disk was touched (no numbered sector)
};

struct TrackPosition {
    std::uint16_t cylinder = 0;
    std::uint8_t head = 0;
    bool operator==(const TrackPosition&) const = default;
};

struct SectorPosition {
    std::uint16_t cylinder = 0;
    std::uint8_t head = 0;
    std::uint8_t sector = 0;
    bool operator==(const SectorPosition&) const = default;
};

struct RecordedDefect {
    SectorPosition position;
    bool previously_marked = false;  // found on the list of sectors marked bad already
};

struct RecordedErrorReport {
    char line[kErrorLineBytes + 1] = {};
    char causes[kMaxCauseTexts][kCauseTextBytes] = {};
    std::uint8_t cause_count = 0;
};

struct RecordedViolation {
    char description[kViolationTextBytes] = {};
    char state[kViolationStateBytes] = {};
    std::uint16_t port = 0;
    std::uint16_t value = 0;
};

// An operation's entries are those of the pools from its own first index to
// the next operation's (or the pool's count for the last one).
struct OperationRecord {
    Operation kind = Operation::Parameters;
    OperationEnd end = OperationEnd::Unfinished;
    DriveParameters parameters;  // as the operation began
    TransferMode data_mode = TransferMode::DmaWord;
    bool error_detail = false;
    bool initialisation_tried = false;
    CompletionCode initialisation_result = completion::Success;
    bool escaped = false;
    // Its pass is over: what is left is the wait for a key under its summary,
    // which is not the operation's work. A run that ends there ends it with
    // `end` as it was worked out then.
    bool work_done = false;
    // Tracks the program gave commands for, each counted once however many
    // passes and retries it had; those outside the drive (the adapter
    // refused their commands, the drive never saw them) among them.
    std::uint32_t tracks = 0;
    std::uint32_t tracks_outside_drive = 0;
    TrackPosition first_track;
    TrackPosition last_track;
    std::uint32_t tracks_not_formatted = 0;  // a format's tracks whose command failed
    // A whole-disk pass's tracks it was done with (the program's count, taken
    // when the pass ended); the drive's others it abandoned or never reached.
    std::uint32_t tracks_completed = 0;
    std::uint32_t first_defect = 0;
    std::uint32_t first_mark = 0;
    std::uint32_t first_error_report = 0;
    std::uint64_t violations_before = 0;  // violations the machine had recorded when it began
    std::uint64_t violations_after = 0;   // ... and when it ended
};

// Format, verify and the surface test go over the whole drive.
inline bool is_whole_disk_pass(Operation kind) {
    return kind == Operation::Format || kind == Operation::Verify || kind == Operation::SurfaceTest;
}

// The tracks a whole-disk pass has completed so far, as the program counts
// them. It starts the count from none before it initialises the disk, so an
// operation that has not got that far has completed none (the program's
// count is still the last pass's).
inline std::uint32_t tracks_completed_so_far(const OperationRecord& op, const ProgramState& program) {
    if (!is_whole_disk_pass(op.kind) || !op.initialisation_tried) return 0;
    return program.pass_tally.tracks_completed;
}

// The drive's tracks, as the operation began.
inline std::uint32_t drive_tracks_of(const OperationRecord& op) {
    return std::uint32_t{op.parameters.cylinders} * op.parameters.heads;
}

struct RunRecord {
    std::array<OperationRecord, kMaxRecordedOperations> operations;
    std::uint32_t operation_count = 0;
    std::uint32_t operations_dropped = 0;
    bool operation_open = false;  // the last operation has not ended

    std::array<RecordedDefect, kMaxRecordedDefects> defects;
    std::uint32_t defect_count = 0;
    std::array<SectorPosition, kMaxRecordedMarks> marks;
    std::uint32_t mark_count = 0;
    std::array<RecordedErrorReport, kMaxRecordedErrorReports> error_reports;
    std::uint32_t error_report_count = 0;
    // Entries that found their pool full.
    std::uint32_t dropped_entries = 0;

    std::array<RecordedViolation, kMaxRecordedViolations> violations;
    std::uint32_t violation_count = 0;
    std::uint64_t violations_total = 0;  // the machine's count, those it did not keep included
};

}  // namespace quarnex::report
