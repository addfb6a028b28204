/*
 * Reaches one slot's POS registers through the setup port: select the slot, access its bytes, then
 * write 0 to deselect it. Both routines finish by enabling interrupts, whatever the setting was on
 * entry.
 */
#include "adapter/pos_registers.h"

#include "adapter/adapter_registers.h"
#include "pc/port_io.h"
#include "state/program_state.h"

namespace quarnex {
namespace {

constexpr std::uint8_t kPosByte2Bit3 = 0x08;

std::uint8_t slot_select_value(std::uint8_t slot) {
    // Just the low three bits of the slot count: slot 2 gives 0x0A, and 8 would select slot 0.
    return static_cast<std::uint8_t>((slot & 7) | ports::kPosSetupEnable);
}

}  // namespace

// The POS registers show whichever slot is selected, so the whole select,
// read, deselect sequence runs with interrupts off.
void read_pos_bytes(std::uint8_t slot) {
    pc::disable_interrupts();
    pc::port_write_byte(ports::kPosSetup, slot_select_value(slot));
    for (std::uint8_t i = 0; i < state.adapter_settings.pos_bytes.size(); ++i) {
        state.adapter_settings.pos_bytes[i] = pc::port_read_byte(static_cast<std::uint16_t>(ports::kPosBase + i));
    }
    pc::port_write_byte(ports::kPosSetup, 0x00);
    pc::enable_interrupts();
}

void clear_pos_bit3(std::uint8_t slot) {
    pc::disable_interrupts();
    pc::port_write_byte(ports::kPosSetup, slot_select_value(slot));
    // Read from the card itself, so the other seven bits go back unchanged; the copy in pos_bytes
    // is not updated.
    const std::uint8_t byte2 = pc::port_read_byte(ports::kPosRegister2);
    pc::port_write_byte(ports::kPosRegister2, static_cast<std::uint8_t>(byte2 & ~kPosByte2Bit3));
    pc::port_write_byte(ports::kPosSetup, 0x00);
    pc::enable_interrupts();
}

}  // namespace quarnex
