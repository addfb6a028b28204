/*
 * Walks the eight slots, reading each one's POS bytes into the shared program state until the ID
 * matches, then judges the card by its configuration bits and takes the DMA arbitration level from
 * the same bytes. format_track repeats the search for its track, so pos_bytes is overwritten then
 * too.
 */
#include "adapter/discovery.h"

#include "adapter/adapter_registers.h"
#include "adapter/pos_registers.h"
#include "console/screen_services.h"
#include "pc/pc_services.h"
#include "state/exit_status.h"
#include "state/program_state.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kSlotCount = 8;
constexpr std::uint8_t kPosByte2ConfigMask = 0x03;
constexpr std::uint8_t kPosByte2Usable = 0x01;  // bit 0 set, bit 1 clear
constexpr std::uint8_t kArbitrationLevelMask = 0x0F;

[[noreturn]] void end_with_fatal_error() {
    clear_screen();
    set_cursor(1, 1);
    print_at_cursor(" FATAL ERROR  in QUARNEX");
    pc::exit_program(kExitStartupFailure);
}

}  // namespace

std::uint8_t find_adapter_slot(std::uint16_t adapter_id) {
    for (std::uint8_t slot = 0; slot < kSlotCount; ++slot) {
        read_pos_bytes(slot);
        const auto& pos = state.adapter_settings.pos_bytes;
        // Low byte first: ID 0xDFFD matches when byte 0 is 0xFD and byte 1 is 0xDF.
        if (static_cast<std::uint16_t>(pos[1] * 256 + pos[0]) == adapter_id) return slot;
    }
    show_message("POS ID Not found");
    return kNoSlot;
}

void check_adapter() {
    const std::uint8_t slot = find_adapter_slot(ports::kAdapterPosId);
    if (slot >= kSlotCount) {
        show_message("Can not find disk controller");
        end_with_fatal_error();
    }
    read_pos_bytes(slot);
    const auto& pos = state.adapter_settings.pos_bytes;
    if ((pos[2] & kPosByte2ConfigMask) != kPosByte2Usable) {
        show_message("Controller not configured properly");
        end_with_fatal_error();
    }
    // The mask lets levels 8 to 15 through; check_data_channel refuses them once data would go by
    // DMA.
    state.adapter_settings.dma_arbitration_level = static_cast<std::uint8_t>(pos[3] & kArbitrationLevelMask);
}

}  // namespace quarnex
