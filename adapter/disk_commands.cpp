#include "adapter/disk_commands.h"

#include "adapter/adapter_registers.h"
#include "adapter/control_blocks.h"
#include "adapter/data_transfer.h"
#include "adapter/discovery.h"
#include "adapter/disk_initialisation.h"
#include "adapter/pos_registers.h"
#include "adapter/waits.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kCommandVerify = 0x20;
constexpr std::uint8_t kCommandWrite = 0x90;
constexpr std::uint8_t kCommandFormatTrack = 0xF0;
constexpr std::uint8_t kSectorIdBytes = 5;
constexpr std::uint8_t kSsbDefectiveSector = 0x10;  // SSB byte 2

// Bytes 1, 2 and 4 are the same for every command. Byte 1 is not masked: the
// cylinder's bits 8-11 and the head share it, so cylinders stay below 4096
// and heads below 16.
void fill_ccb(std::uint8_t command, std::uint8_t sector, std::uint8_t count) {
    const DriveParameters& d = state.drive_parameters;
    state.ccb = CCB{
        command,
        static_cast<std::uint8_t>((d.current_cylinder >> 8) | (d.current_head << 4)),
        static_cast<std::uint8_t>(d.current_cylinder & 0xFF),
        sector,
        d.sector_size_code,
        count,
    };
}

// The command is sent, then the adapter must answer it with success before
// the data phase may start.
CompletionCode send_command_and_await_answer() {
    if (const CompletionCode rc = send_ccb(); rc != completion::Success) return rc;
    if (const CompletionCode rc = wait_interrupt(); rc != completion::Success) return rc;
    return read_completion_code();
}

// An operation that goes on after an Esc (marking goes on with its next
// sector and entry) or after a wait that ran out of polls (every pass goes
// on after a failed track) would otherwise send its next command to an
// adapter still busy with the old one, or with its interrupt pending unread:
// the disk is initialised again first. A failed initialisation shows its
// message and is this command's result.
CompletionCode settle_abandoned_adapter() {
    if (state.adapter_abandoned == 0 && state.adapter_timed_out == 0) return completion::Success;
    return initialize_disk();
}

}  // namespace

CompletionCode format_track() {
    const DriveParameters& d = state.drive_parameters;
    state.data_delivered = 0;
    if (const CompletionCode rc = settle_abandoned_adapter(); rc != completion::Success) return rc;
    const std::uint8_t slot = find_adapter_slot(ports::kAdapterPosId);
    if (slot == kNoSlot) {
        // The adapter has gone from its slot since start-up; "POS ID Not
        // found" is on the screen already. Nothing goes to the adapter, and the
        // operation stops (Aborted) instead of repeating the search and its
        // message for every remaining track.
        return completion::Aborted;
    }
    if (const CompletionCode rc = check_data_channel(); rc != completion::Success) return rc;
    if (const CompletionCode rc = wait_ready(); rc != completion::Success) return rc;
    fill_ccb(static_cast<std::uint8_t>(kCommandFormatTrack | d.ccb_option_2 | d.ccb_option_4), 0,
             d.sectors_per_track);
    clear_pos_bit3(slot);
    if (const CompletionCode rc = send_command_and_await_answer(); rc != completion::Success) return rc;
    set_activity_light(1);
    // On failure the light stays on until a later command switches it off.
    if (const CompletionCode rc = send_data_bytes(static_cast<std::uint16_t>(d.sectors_per_track * kSectorIdBytes));
        rc != completion::Success) {
        return rc;
    }
    set_activity_light(0);
    return read_completion_code();
}

CompletionCode verify_sectors() {
    const DriveParameters& d = state.drive_parameters;
    if (const CompletionCode rc = settle_abandoned_adapter(); rc != completion::Success) return rc;
    if (const CompletionCode rc = wait_ready(); rc != completion::Success) return rc;
    fill_ccb(static_cast<std::uint8_t>(kCommandVerify | d.ccb_option_2 | d.ccb_option_3 | d.ccb_option_4),
             d.current_sector, d.sector_count);
    if (const CompletionCode rc = send_ccb(); rc != completion::Success) return rc;
    set_activity_light(1);
    if (const CompletionCode rc = wait_interrupt(); rc != completion::Success) return rc;
    set_activity_light(0);
    return read_completion_code();
}

CompletionCode write_sectors() {
    const DriveParameters& d = state.drive_parameters;
    state.data_delivered = 0;
    if (const CompletionCode rc = settle_abandoned_adapter(); rc != completion::Success) return rc;
    if (const CompletionCode rc = check_data_channel(); rc != completion::Success) return rc;
    if (const CompletionCode rc = wait_ready(); rc != completion::Success) return rc;
    fill_ccb(static_cast<std::uint8_t>(kCommandWrite | d.ccb_option_1 | d.ccb_option_2 | d.ccb_option_4),
             d.current_sector, d.sector_count);
    if (const CompletionCode rc = send_command_and_await_answer(); rc != completion::Success) return rc;
    set_activity_light(1);
    if (const CompletionCode rc = send_data_sectors(d.sector_count); rc != completion::Success) return rc;
    set_activity_light(0);
    return read_completion_code();
}

// Every failure counts as bad, Esc included: a sector that cannot be shown to
// be good is not trusted.
int sector_is_bad() {
    if (verify_sectors() != completion::Success) return 1;
    if (read_ssb() != completion::Success) return 1;
    if ((state.ssb[2] & kSsbDefectiveSector) != 0) return 1;
    return 0;
}

}  // namespace quarnex
