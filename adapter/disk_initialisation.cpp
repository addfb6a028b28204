/*
 * Carries out the reset, configuration and initialise exchanges, each started only when the one
 * before it succeeded. The two blocks are built in the shared program state, where send_csb and
 * send_ccb pick them up. Disk commands come back here after an abandoned or timed-out wait,
 * because the reset clears both of those flags.
 */
#include "adapter/disk_initialisation.h"

#include <cstdint>

#include "adapter/adapter_registers.h"
#include "adapter/control_blocks.h"
#include "adapter/waits.h"
#include "console/screen_services.h"
#include "pc/port_io.h"
#include "state/run_events.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kCommandInitialise = 0x80;

void fill_csb_from_drive_parameters() {
    const DriveParameters& d = state.drive_parameters;
    CSB& csb = state.csb;
    // Flag in bit 7, nibble in bits 0-3: flag 1 with nibble 5 gives 0x85.
    csb[0] = static_cast<std::uint8_t>(((d.csb_byte0_flag & 0x01) << 7) | (d.csb_byte0_nibble & 0x0F));
    // The cast keeps just the field's low three bits, in bits 5-7: field 2 gives 0x43, and field 9
    // gives 0x23, the same as field 1.
    csb[1] = static_cast<std::uint8_t>(((d.csb_byte1_field & 0xFF) << 5) | 0x03);
    csb[2] = d.csb_byte2;
    csb[3] = d.csb_byte3;
    csb[4] = d.csb_byte4;
    csb[5] = d.csb_byte5;
    csb[6] = d.csb_byte6;
    csb[7] = 0;
    // Two-byte values go high byte first: 615 cylinders become 0x02, 0x67.
    csb[8] = static_cast<std::uint8_t>(d.precomp_cylinder >> 8);
    csb[9] = static_cast<std::uint8_t>(d.precomp_cylinder & 0xFF);
    csb[10] = static_cast<std::uint8_t>(d.cylinders >> 8);
    csb[11] = static_cast<std::uint8_t>(d.cylinders & 0xFF);
    csb[12] = d.sectors_per_track;
    csb[13] = d.heads;
}

}  // namespace

CompletionCode reset_adapter() {
    pc::port_write_byte(ports::kAttention, ports::kAttnResetAssert);
    // A reset forgets the exchange in hand, abandoned or timed out.
    state.adapter_abandoned = 0;
    state.adapter_timed_out = 0;
    pc::port_write_byte(ports::kAttention, ports::kAttnResetRelease);
    // Both flags are already clear, so a wait that fails here sets one again and the next disk
    // command begins with another reset.
    if (const CompletionCode rc = wait_ready(); rc != completion::Success) return rc;
    pc::port_write_byte(ports::kAttention, ports::kAttnResetDone);
    return completion::Success;
}

CompletionCode send_configuration() {
    if (const CompletionCode rc = wait_ready(); rc != completion::Success) return rc;
    fill_csb_from_drive_parameters();
    if (const CompletionCode rc = send_csb(); rc != completion::Success) return rc;
    if (const CompletionCode rc = wait_interrupt(); rc != completion::Success) return rc;
    // This read also acknowledges the interrupt. Left pending, it would slip past wait_ready,
    // whose mask 0x15 omits interrupt bit 0x02, and end the next wait_interrupt at once.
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
    set_activity_light(0);
    return read_completion_code();
}

CompletionCode initialize_disk() {
    CompletionCode rc = reset_adapter();
    if (rc == completion::Success) rc = send_configuration();
    if (rc == completion::Success) rc = send_init_command();
    notify(run_events.disk_initialised, rc);
    if (rc != completion::Success) {
        print_fatal_mark();
        show_message("unable to initialize disk");
    }
    return rc;
}

}  // namespace quarnex
