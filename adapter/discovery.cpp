/*
 * Finds the adapter by comparing POS IDs slot by slot, checks that it is configured, and brings
 * adapter and drive to a known state. The start-up check stores the arbitration level that later
 * DMA transfers use, and ends the program when no usable adapter is found. POS reads share one
 * buffer in the program state, which holds the slot read last. Initialisation runs reset,
 * configuration block and initialise command in that order and stops at the first failure.
 */
#include "adapter/discovery.h"

#include "adapter/adapter_registers.h"
#include "adapter/control_blocks.h"
#include "adapter/waits.h"
#include "console/screen_services.h"
#include "pc/pc_services.h"
#include "pc/port_io.h"
#include "state/exit_status.h"
#include "state/run_events.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kSlotCount = 8;
constexpr std::uint8_t kPosByte2ConfigMask = 0x03;
constexpr std::uint8_t kPosByte2Usable = 0x01;  // bit 0 set, bit 1 clear
constexpr std::uint8_t kPosByte2Bit3 = 0x08;
constexpr std::uint8_t kArbitrationLevelMask = 0x0F;
constexpr std::uint8_t kCommandInitialise = 0x80;

std::uint8_t slot_select_value(std::uint8_t slot) {
    // Slot 2 gives 0x0A: the slot in bits 0-2, the enable in bit 3.
    return static_cast<std::uint8_t>((slot & 7) | ports::kPosSetupEnable);
}

[[noreturn]] void end_with_fatal_error() {
    clear_screen();
    set_cursor(1, 1);
    print_at_cursor(" FATAL ERROR  in QUARNEX");
    platform::exit_program(kExitStartupFailure);
}

void fill_csb_from_drive_parameters() {
    const DriveParameters& d = state.drive_parameters;
    CSB& csb = state.csb;
    csb[0] = static_cast<std::uint8_t>(((d.csb_byte0_flag & 0x01) << 7) | (d.csb_byte0_nibble & 0x0F));
    // Only the field's low three bits survive, moved to bits 5-7: a field of 2 gives 0x43.
    csb[1] = static_cast<std::uint8_t>(((d.csb_byte1_field & 0xFF) << 5) | 0x03);
    csb[2] = d.csb_byte2;
    csb[3] = d.csb_byte3;
    csb[4] = d.csb_byte4;
    csb[5] = d.csb_byte5;
    csb[6] = d.csb_byte6;
    csb[7] = 0;
    // The 16-bit values go high byte first, so 1024 cylinders become 0x04, 0x00.
    csb[8] = static_cast<std::uint8_t>(d.precomp_cylinder >> 8);
    csb[9] = static_cast<std::uint8_t>(d.precomp_cylinder & 0xFF);
    csb[10] = static_cast<std::uint8_t>(d.cylinders >> 8);
    csb[11] = static_cast<std::uint8_t>(d.cylinders & 0xFF);
    csb[12] = d.sectors_per_track;
    csb[13] = d.heads;
}

}  // namespace

// The POS registers show whichever slot is selected, so the whole select,
// read, deselect sequence runs with interrupts off.
void read_pos_bytes(std::uint8_t slot) {
    disable_interrupts();
    port_write_byte(ports::kPosSetup, slot_select_value(slot));
    for (std::uint8_t i = 0; i < state.adapter_settings.pos_bytes.size(); ++i) {
        state.adapter_settings.pos_bytes[i] = port_read_byte(static_cast<std::uint16_t>(ports::kPosBase + i));
    }
    // The slot is deselected before interrupts return, so no handler runs with it still in setup.
    port_write_byte(ports::kPosSetup, 0x00);
    enable_interrupts();
}

std::uint8_t find_adapter_slot(std::uint16_t adapter_id) {
    for (std::uint8_t slot = 0; slot < kSlotCount; ++slot) {
        read_pos_bytes(slot);
        const auto& pos = state.adapter_settings.pos_bytes;
        // The ID's low byte comes first: 0xFD then 0xDF matches 0xDFFD. With two matching adapters
        // the lowest slot wins, and the buffer keeps that slot's bytes.
        if (static_cast<std::uint16_t>(pos[1] * 256 + pos[0]) == adapter_id) return slot;
    }
    show_message("POS ID Not found");
    return kNoSlot;
}

void check_adapter() {
    const std::uint8_t slot = find_adapter_slot(ports::kAdapterPosId);
    // Also catches kNoSlot, which is 255.
    if (slot >= kSlotCount) {
        show_message("Can not find disk controller");
        end_with_fatal_error();
    }
    read_pos_bytes(slot);
    const auto& pos = state.adapter_settings.pos_bytes;
    // Low bits 01 pass; 00, 10 and 11 are refused.
    if ((pos[2] & kPosByte2ConfigMask) != kPosByte2Usable) {
        show_message("Controller not configured properly");
        end_with_fatal_error();
    }
    // The level can be 0-15, but DMA takes only 0-7. A higher one is accepted here and refused by
    // check_data_channel, so programmed I/O stays usable.
    state.adapter_settings.dma_arbitration_level = static_cast<std::uint8_t>(pos[3] & kArbitrationLevelMask);
}

void clear_pos_bit3(std::uint8_t slot) {
    disable_interrupts();
    port_write_byte(ports::kPosSetup, slot_select_value(slot));
    const std::uint8_t byte2 = port_read_byte(ports::kPosRegister2);
    // Writes back what was just read with bit 3 cleared, so the other configuration bits in this
    // byte keep their values.
    port_write_byte(ports::kPosRegister2, static_cast<std::uint8_t>(byte2 & ~kPosByte2Bit3));
    port_write_byte(ports::kPosSetup, 0x00);
    enable_interrupts();
}

CompletionCode reset_adapter() {
    port_write_byte(ports::kAttention, ports::kAttnResetAssert);
    state.adapter_abandoned = 0;  // a reset forgets the exchange in hand
    port_write_byte(ports::kAttention, ports::kAttnResetRelease);
    if (const CompletionCode rc = wait_ready(); rc != completion::Success) return rc;
    port_write_byte(ports::kAttention, ports::kAttnResetDone);
    return completion::Success;
}

CompletionCode send_configuration() {
    if (const CompletionCode rc = wait_ready(); rc != completion::Success) return rc;
    // Rebuilt on every call, so changes to the drive parameters reach the adapter at the next
    // initialisation.
    fill_csb_from_drive_parameters();
    if (const CompletionCode rc = send_csb(); rc != completion::Success) return rc;
    if (const CompletionCode rc = wait_interrupt(); rc != completion::Success) return rc;
    return read_completion_code();
}

CompletionCode send_init_command() {
    if (const CompletionCode rc = wait_ready(); rc != completion::Success) return rc;
    state.ccb = CCB{kCommandInitialise, 0, 0, 0, 0, 0};
    if (const CompletionCode rc = send_ccb(); rc != completion::Success) return rc;
    set_activity_light(1);
    // A failed wait returns with the light still on; the next command that
    // completes switches it off.
    if (const CompletionCode rc = wait_interrupt(); rc != completion::Success) return rc;
    // Switched off before the code is decoded, so a command that completes with an error leaves
    // the light off too.
    set_activity_light(0);
    return read_completion_code();
}

CompletionCode initialize_disk() {
    CompletionCode rc = reset_adapter();
    if (rc == completion::Success) rc = send_configuration();
    if (rc == completion::Success) rc = send_init_command();
    // The event carries success and failure alike, and goes out before any message is shown.
    notify(run_events.disk_initialised, rc);
    if (rc != completion::Success) {
        print_fatal_mark();
        show_message("unable to initialize disk");
    }
    return rc;
}

}  // namespace quarnex
