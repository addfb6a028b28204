/*
 * Answers port accesses for the slots: a write to the setup port picks a slot in selected_, and
 * later accesses to the byte ports go to the card in that slot. Each access first passes the
 * interrupt check. Slips are logged and never raise an error; the access then goes on, is ignored
 * or reads as 0xFF.
 */
#include "sim/board/pos.h"

#include <cstdio>

namespace quarnex::sim {
namespace {

constexpr std::uint16_t kPosByte2Port = 0x102;
// The one POS bit the program may change on the disk adapter's card.
constexpr std::uint8_t kPosByte2WritableBit = 0x08;

}  // namespace

void Pos::power_on() {
    selected_.reset();
    setup_value_ = 0;
}

void Pos::check_interrupts_off(std::uint16_t port, std::uint16_t value) {
    if (cpu_.interrupts_enabled) {
        log_.record("POS access with interrupts enabled", port, value, state_name());
    }
}

std::uint16_t Pos::read(std::uint16_t port, Width) {
    check_interrupts_off(port, 0);
    if (port == kPosSetupPort) return setup_value_;
    if (!selected_) {
        log_.record("POS byte read with no slot selected", port, 0, state_name());
        return 0xFF;
    }
    const auto& card = slots_[*selected_];
    if (!card) return 0xFF;
    // Port 0x102 gives index 2. The card has eight bytes, so the port must lie in 0x100..0x107 by
    // the time it gets here.
    return card->bytes[port - kPosFirstPort];
}

void Pos::write(std::uint16_t port, Width, std::uint16_t value) {
    check_interrupts_off(port, value);
    const auto byte = static_cast<std::uint8_t>(value);
    if (port == kPosSetupPort) {
        setup_value_ = byte;
        if (byte == 0x00) {
            selected_.reset();
        } else if ((byte & ~0x0F) == 0 && (byte & kPosSelectBit) != 0) {
            // Bit 3 must be set and the upper four bits clear: 0x0B selects slot 3, while 0x03 and
            // 0x1B drop the selection and are logged.
            selected_ = static_cast<std::uint8_t>(byte & 0x07);
        } else {
            selected_.reset();
            log_.record("POS setup value neither a slot select nor 0x00", port, value, state_name());
        }
        return;
    }
    if (!selected_) {
        log_.record("POS byte written with no slot selected", port, value, state_name());
        return;
    }
    if (port != kPosByte2Port) {
        log_.record("POS byte written that the program never writes", port, value, state_name());
        return;
    }
    auto& card = slots_[*selected_];
    if (!card) return;  // nothing on the bus takes it
    const std::uint8_t old = card->bytes[2];
    // The XOR leaves the bits that differ. From 0x01 to 0x09 only bit 3 changes, which passes;
    // from 0x01 to 0x0B bit 1 changes too, which is logged, and the byte is stored all the same.
    if (((old ^ byte) & ~kPosByte2WritableBit) != 0) {
        log_.record("POS byte 2 write changes bits other than bit 3", port, value, state_name());
    }
    card->bytes[2] = byte;
}

std::string Pos::state_name() const {
    if (!selected_) return "no slot";
    char text[32];
    std::snprintf(text, sizeof text, "slot %u%s", static_cast<unsigned>(*selected_),
                  slots_[*selected_] ? "" : " (empty)");
    return text;
}

}  // namespace quarnex::sim
