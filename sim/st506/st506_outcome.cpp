/*
 * Turns what a drive answered into an Outcome, an interrupt status paired with three sense bytes,
 * and lays an Outcome out as the 14-byte sense block. The two outcome_of overloads share
 * bad_head_outcome for a missing head, while outcome_for_status works backwards from an interrupt
 * status to fitting sense bits. No function here keeps state: a result depends on the arguments
 * alone, and make_ssb writes only to the caller's array.
 */
#include "sim/st506/st506_outcome.h"

namespace quarnex::sim {

using namespace st506;

namespace {
// An unrecoverable data ECC error: terminated, after error recovery.
constexpr std::uint8_t kTerminatedWithEcc = kIntStatusTerminated | kIntStatusErrorRecovery;
}  // namespace

// `command` matters for NoSuchHead alone; the other statuses map the same way for every command.
Outcome outcome_of(SectorStatus status, CommandKind command) {
    switch (status) {
    case SectorStatus::Ok: return outcome::kSuccess;
    case SectorStatus::RetryCorrected: return outcome::kRetryCorrected;
    case SectorStatus::IdNotFound: return Outcome{kIntStatusTerminated, 0, 0x01, 0};
    // The sector is not on the track asked for, so the ID is not found; the
    // wrong-cylinder bit adds that an ID of another cylinder was seen.
    case SectorStatus::WrongCylinder: return Outcome{kIntStatusTerminated, 0, 0x08 | 0x01, 0};
    case SectorStatus::DefectiveSector: return Outcome{kIntStatusTerminated, 0, 0, 0x10};
    case SectorStatus::DataEcc: return Outcome{kTerminatedWithEcc, 0, 0x40, 0};
    case SectorStatus::SeekError: return outcome::kLastCylinder;
    case SectorStatus::NoSuchHead: return bad_head_outcome(command);
    case SectorStatus::WriteFault: return Outcome{kIntStatusTerminated, 0x10, 0, 0};
    // The host could not read the track: the adapter reports its own error.
    case SectorStatus::HostFault: return outcome::kDataPhaseFailed;
    }
    // Reached only by a value no case names: it ends as terminated, with no sense bit to give a
    // cause. Without a default label, compilers can warn about an enumerator left out.
    return Outcome{kIntStatusTerminated, 0, 0, 0};
}

Outcome outcome_of(FormatStatus status) {
    switch (status) {
    case FormatStatus::Ok: return outcome::kSuccess;
    case FormatStatus::DoesNotFit:
    case FormatStatus::TooManyIds: return Outcome{kIntStatusTerminated, 0, 0x02, 0};
    case FormatStatus::SeekError: return outcome::kLastCylinder;
    case FormatStatus::NoSuchHead: return bad_head_outcome(CommandKind::Format);
    case FormatStatus::WriteFault: return Outcome{kIntStatusTerminated, 0x10, 0, 0};
    }
    return Outcome{kIntStatusTerminated, 0, 0, 0};
}

Outcome bad_head_outcome(CommandKind command) {
    // Verify is the one kind singled out, so Initialise shares the write fault answer with Write
    // and Format.
    if (command == CommandKind::Verify) return Outcome{kIntStatusTerminated, 0, 0x20, 0};
    return Outcome{kIntStatusTerminated, 0x10, 0, 0};
}

Outcome outcome_for_status(std::uint8_t interrupt_status) {
    if (interrupt_status == kIntStatusSuccess) return outcome::kSuccess;
    if (interrupt_status == kIntStatusRetried) return outcome::kRetryCorrected;
    // The low flag bits are tested before the kind in bits 5-7, so 0x82 gives the data ECC bit
    // here; in the switch its kind, 0x80, would give ID not found. The status itself is passed on
    // unchanged.
    if ((interrupt_status & kIntStatusErrorRecovery) != 0) return Outcome{interrupt_status, 0, 0x40, 0};
    if ((interrupt_status & kIntStatusEquipmentCheck) != 0) return Outcome{interrupt_status, 0x80, 0, 0};
    switch (interrupt_status & kIntStatusKindMask) {
    case kIntStatusRejected:
    case kIntStatusInvalidAndRejected: return Outcome{interrupt_status, 0, 0, 0x40};
    case kIntStatusInvalid: return Outcome{interrupt_status, 0, 0, 0};
    default: return Outcome{interrupt_status, 0, 0x01, 0};
    }
}

void make_ssb(std::array<std::uint8_t, 14>& ssb, const Outcome& outcome, std::uint16_t cylinder,
              std::uint8_t head, std::uint8_t sector) {
    // Clears what an earlier command left in the reused block, and gives bytes 6-13 their zeros.
    ssb = {};
    ssb[0] = outcome.ssb0;
    ssb[1] = outcome.ssb1;
    ssb[2] = outcome.ssb2;
    ssb[3] = static_cast<std::uint8_t>(cylinder & 0xFF);
    // Cylinder 0x5A3 with head 5 gives 0xA3 in byte 3 and 0x05 | 0x20 | 0x10 = 0x35 here. Cylinder
    // bits above 10 and head bits above 3 are dropped.
    ssb[4] = static_cast<std::uint8_t>((head & 0x0F) | ((cylinder >> 3) & 0x60) |
                                       ((cylinder >> 6) & 0x10));
    ssb[5] = sector;
}

}  // namespace quarnex::sim
