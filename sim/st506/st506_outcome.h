// How the adapter answers: the interrupt status it raises at the end of a
// command and the sense block (SSB) the next SSB exchange returns. Every
// mapping from a drive's answer to those bits is in this one table.
//
// Interrupt status values:
//   0x00  success
//   0x04  success after a retry (SSB byte 2: 0x20 retry corrected)
//   0x80  terminated with error (ID not found, wrong cylinder, defective
//         sector, format error, write fault, last cylinder error, no address
//         mark, a data phase the adapter could not take)
//   0x82  unrecoverable data ECC error, after error recovery
//   0x01  equipment check: the drive is not ready (absent)
//   0xA0  command rejected: no configuration since the last reset
//   0xC0  invalid command: unknown command, unsupported sector size, count 0
//
// Sense block bits (bytes 0-2), by cause:
//   drive not ready          byte 0 0x80
//   write fault              byte 0 0x10
//   last cylinder error      byte 0 0x08
//   data ECC error           byte 1 0x40 (byte 1 0x80 clear: in the data field)
//   no address mark          byte 1 0x20
//   wrong cylinder           byte 1 0x08, with 0x01 (ID not found) also set
//   format error             byte 1 0x02
//   ID not found             byte 1 0x01
//   adapter error, bad state byte 2 0x40
//   retry corrected          byte 2 0x20
//   defective sector         byte 2 0x10
// Bytes 3-5 name the sector concerned: cylinder bits 0-7; head in bits 0-3,
// cylinder bits 8-9 in bits 5-6 and bit 10 in bit 4; the sector number.
// Bytes 6-13 are zero.
#pragma once

#include <array>
#include <cstdint>

#include "sim/drive/drive.h"
#include "sim/st506/st506_registers.h"

namespace quarnex::sim {

struct Outcome {
    std::uint8_t interrupt_status = 0;
    std::uint8_t ssb0 = 0;
    std::uint8_t ssb1 = 0;
    std::uint8_t ssb2 = 0;
    bool operator==(const Outcome&) const = default;
    bool failed() const {
        return interrupt_status != st506::kIntStatusSuccess && interrupt_status != st506::kIntStatusRetried;
    }
};

enum class CommandKind : std::uint8_t { Initialise, Verify, Write, Format };

namespace outcome {
inline constexpr Outcome kSuccess{st506::kIntStatusSuccess, 0, 0, 0};
inline constexpr Outcome kRetryCorrected{st506::kIntStatusRetried, 0, 0, 0x20};
inline constexpr Outcome kDriveNotReady{st506::kIntStatusEquipmentCheck, 0x80, 0, 0};
inline constexpr Outcome kCommandRejected{st506::kIntStatusRejected, 0, 0, 0x40};
inline constexpr Outcome kInvalidCommand{st506::kIntStatusInvalid, 0, 0, 0};
inline constexpr Outcome kLastCylinder{st506::kIntStatusTerminated, 0x08, 0, 0};
inline constexpr Outcome kDataPhaseFailed{st506::kIntStatusTerminated, 0, 0, 0x40};
}  // namespace outcome

// A sector access that the drive answered with `status`.
Outcome outcome_of(SectorStatus status, CommandKind command);
// A track format that the drive answered with `status`.
Outcome outcome_of(FormatStatus status);
// A head beyond the drive or the configuration: no address mark is found on
// a verify; a format or write cannot select the head and reports a write fault.
Outcome bad_head_outcome(CommandKind command);
// The injected status fault: the bits that fit the status chosen.
Outcome outcome_for_status(std::uint8_t interrupt_status);

// The sense block of a command that ended so, written over `ssb` in place:
// every command ends with one, and a block built apart and copied over is
// read back in pieces of another size than it was written in, which the
// processor cannot forward from its stores.
void make_ssb(std::array<std::uint8_t, 14>& ssb, const Outcome& outcome, std::uint16_t cylinder,
              std::uint8_t head, std::uint8_t sector);

}  // namespace quarnex::sim
