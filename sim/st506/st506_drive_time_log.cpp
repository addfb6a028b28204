/*
 * Totals what disk commands cost per operation and words each operation as one line. Commands add
 * to current_ and mark their track in touched_; the next begin_operation, or end_operation at
 * exit, moves the totals to ended_, tells the listener and clears both.
 */
#include "sim/st506/st506_drive_time_log.h"

#include <cstdio>

#include "sim/drive/rotation.h"
#include "sim/drive/platter.h"

namespace quarnex::sim {
namespace {

// Operations kept without a reallocation; a run seldom has more.
constexpr std::size_t kOperationsReserved = 256;

// touched_ has one bit a track, so the header's literal size must follow the platter's limits;
// raising those alone would leave the last tracks uncounted.
static_assert(kTimedTracks == std::size_t{kMaxCylinders} * kMaxHeads);

}  // namespace

std::string seconds_text(std::uint64_t ns) {
    const double seconds = static_cast<double>(ns) / 1e9;
    char text[48];
    std::snprintf(text, sizeof text, seconds >= 10 ? "%.1f s" : seconds >= 1 ? "%.2f s" : "%.3f s", seconds);
    return text;
}

std::string_view operation_name(const OperationTimes& t) {
    if (t.writes > 0) return "surface test";
    if (t.formats > 0 && t.verifies > 0) return "bad sector marking";
    if (t.formats > 0) return "format";
    return "verify";
}

std::string describe(const OperationTimes& t) {
    std::string text(operation_name(t));
    text += ": " + std::to_string(t.tracks) + (t.tracks == 1 ? " track" : " tracks");
    const int kinds = (t.formats > 0) + (t.verifies > 0) + (t.writes > 0);
    // 2460 formats on 2460 tracks need no count of their own; one track verified twice makes two
    // commands for one track, so the counts are shown.
    const bool one_a_track = kinds == 1 && t.formats + t.verifies + t.writes == t.tracks;
    if (!one_a_track) {
        auto count = [&](std::uint32_t n, const char* one, const char* many) {
            if (n > 0) text += ", " + std::to_string(n) + " " + (n == 1 ? one : many);
        };
        count(t.formats, "format", "formats");
        count(t.verifies, "verify", "verifies");
        count(t.writes, "write", "writes");
    }
    text += ", drive time " + seconds_text(t.drive_ns);
    char tail[96];
    if (t.verifies + t.writes > 0) {
        std::snprintf(tail, sizeof tail, ", %.1f revolutions lost to interleave",
                      static_cast<double>(t.lost_ns) / static_cast<double>(kRevolutionNs));
        text += tail;
    }
    return text;
}

DriveTimeLog::DriveTimeLog() { ended_.reserve(kOperationsReserved); }

void DriveTimeLog::begin_operation() { end_operation(); }

void DriveTimeLog::command(CommandKind kind, std::uint16_t cylinder, std::uint8_t head, std::uint64_t drive_ns,
                           std::uint64_t lost_ns) {
    switch (kind) {
    case CommandKind::Format: ++current_.formats; break;
    case CommandKind::Verify: ++current_.verifies; break;
    case CommandKind::Write: ++current_.writes; break;
    case CommandKind::Initialise:
        // The recalibrate that begins the operation: its time, no track.
        current_.drive_ns += drive_ns;
        // Returning here leaves the command counts at zero, so empty() still holds after an
        // initialise alone.
        return;
    }
    // Cylinder 2, head 3 is bit 35. A track past the bitset is not counted, but its time still is.
    const std::size_t track = std::size_t{cylinder} * 16 + head;
    if (track < touched_.size() && !touched_[track]) {
        touched_[track] = true;
        ++current_.tracks;
    }
    current_.drive_ns += drive_ns;
    current_.lost_ns += lost_ns;
}

// An operation without a disk command (an initialise alone) leaves no line,
// and its recalibrate's time goes with it.
void DriveTimeLog::end_operation() {
    if (current_.empty()) {
        // touched_ needs no reset here: a command that marks a track also raises a count, so no
        // bit is set.
        current_ = {};
        return;
    }
    ended_.push_back(current_);
    // The listener sees current_ itself, cleared right after: it must copy what it keeps.
    if (listener_) listener_(current_);
    current_ = {};
    touched_.reset();
}

std::vector<OperationTimes> DriveTimeLog::operations() const {
    std::vector<OperationTimes> all = ended_;
    if (!current_.empty()) all.push_back(current_);
    return all;
}

}  // namespace quarnex::sim
