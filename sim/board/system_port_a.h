// System control port A (0x92). Bit 7 drives the fixed-disk activity light;
// the other bits belong to the system (fast reset, address line 20, ...) and
// the disk program must write them back exactly as it read them.
#pragma once

#include <cstdint>

#include "sim/board/bus.h"
#include "sim/board/violations.h"

namespace quarnex::sim {

inline constexpr std::uint16_t kSystemPortA = 0x92;
inline constexpr std::uint8_t kActivityLightBit = 0x80;
// Power-on value: address line 20 enabled (bit 1), light off. The program
// never has a reason to change it.
inline constexpr std::uint8_t kSystemPortAPowerOn = 0x02;

class SystemPortA : public PortDevice {
public:
    SystemPortA(ViolationLog& log, const Cpu& cpu, std::uint8_t power_on_value = kSystemPortAPowerOn)
        : log_(log), cpu_(cpu), power_on_value_(power_on_value), value_(power_on_value) {}

    void power_on() {
        value_ = power_on_value_;
        light_switched_on_ = 0;
    }
    std::uint8_t value() const { return value_; }
    bool light_on() const { return (value_ & kActivityLightBit) != 0; }
    // How many writes turned the light from off to on.
    std::uint64_t light_switched_on() const { return light_switched_on_; }

    std::uint16_t read(std::uint16_t port, Width width) override;
    void write(std::uint16_t port, Width width, std::uint16_t value) override;
    std::string state_name() const override;

private:
    ViolationLog& log_;
    const Cpu& cpu_;
    std::uint8_t power_on_value_;
    std::uint8_t value_;
    std::uint64_t light_switched_on_ = 0;
};

}  // namespace quarnex::sim
