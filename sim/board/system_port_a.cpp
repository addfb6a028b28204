/*
 * Holds the port's byte and checks each access as one half of a read-modify-write: interrupts must
 * be off for both halves, and a write may differ from the held byte only in the light bit. A slip
 * is logged and the access still takes effect.
 */
#include "sim/board/system_port_a.h"

#include <cstdio>

namespace quarnex::sim {

std::uint16_t SystemPortA::read(std::uint16_t port, Width) {
    if (cpu_.interrupts_enabled) {
        log_.record("port A read-modify-write with interrupts enabled", port, value_, state_name());
    }
    return value_;
}

void SystemPortA::write(std::uint16_t port, Width, std::uint16_t value) {
    const auto byte = static_cast<std::uint8_t>(value);
    if (cpu_.interrupts_enabled) {
        log_.record("port A read-modify-write with interrupts enabled", port, value, state_name());
    }
    if (((byte ^ value_) & ~kActivityLightBit) != 0) {
        log_.record("port A write changes bits other than the activity light", port, value,
                    state_name());
    }
    // Has to come before value_ is replaced, because light_on() must see the old byte for this to
    // count off-to-on changes alone.
    if ((byte & kActivityLightBit) != 0 && !light_on()) ++light_switched_on_;
    // The write lands even when it is wrong, so the trace shows what it did.
    value_ = byte;
}

std::string SystemPortA::state_name() const {
    char text[32];
    std::snprintf(text, sizeof text, "0x%02X light %s", value_, light_on() ? "on" : "off");
    return text;
}

}  // namespace quarnex::sim
