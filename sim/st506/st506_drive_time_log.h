// What the drive's mechanics cost, operation by operation: the program
// begins each of its disk operations (format, verify, surface test, marking
// bad sectors) with an initialise command, so the commands from one
// initialise to the next are one operation. For each: the tracks it touched,
// its commands by kind, the drive time they took and the revolutions spent
// waiting for the next sector of a command to come round (what the
// interleave costs).
//
// Recording a command neither allocates nor formats text: the benchmarks
// count heap allocations while an operation runs.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sim/st506/st506_outcome.h"

namespace quarnex::sim {

struct OperationTimes {
    std::uint32_t formats = 0;
    std::uint32_t verifies = 0;
    std::uint32_t writes = 0;
    std::uint32_t tracks = 0;  // distinct tracks
    std::uint64_t drive_ns = 0;
    std::uint64_t lost_ns = 0;  // waits for the next sector of a command
    bool empty() const { return formats + verifies + writes == 0; }
};

// Seconds to three significant places at least: "82.1 s", "2.46 s", "0.287 s".
std::string seconds_text(std::uint64_t ns);

// "format", "verify", "surface test" or "bad sector marking", from the
// commands the operation sent.
std::string_view operation_name(const OperationTimes& times);
// "format: 2460 tracks, drive time 82.1 s"; with verifies or writes also the
// revolutions lost to interleave, and the commands by kind when they are not
// one a track.
std::string describe(const OperationTimes& times);

// Every track a drive may have: 2,048 cylinders of 16 heads.
inline constexpr std::size_t kTimedTracks = 2048 * 16;

class DriveTimeLog {
public:
    DriveTimeLog();

    // An initialise command: the operation in hand ends, a new one begins.
    void begin_operation();
    // A format, verify or write command that the drive carried out.
    void command(CommandKind kind, std::uint16_t cylinder, std::uint8_t head, std::uint64_t drive_ns,
                 std::uint64_t lost_ns);
    // Ends the operation in hand (at exit).
    void end_operation();

    // Every operation with a disk command, ended or in hand, in order.
    std::vector<OperationTimes> operations() const;
    // Told of each operation as it ends (the trace).
    void on_operation_ended(std::function<void(const OperationTimes&)> listener) {
        listener_ = std::move(listener);
    }

private:
    std::vector<OperationTimes> ended_;
    OperationTimes current_;
    std::bitset<kTimedTracks> touched_;  // cylinder * 16 + head
    std::function<void(const OperationTimes&)> listener_;
};

}  // namespace quarnex::sim
