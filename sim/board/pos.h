// Micro Channel programmable option select: eight slots, a setup port that
// selects one of them, and the selected card's eight POS bytes at
// 0x100..0x107. An empty slot reads 0xFF on every byte, as on the bus.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/board/bus.h"
#include "sim/board/violations.h"

namespace quarnex::sim {

inline constexpr std::uint16_t kPosSetupPort = 0x96;
inline constexpr std::uint16_t kPosFirstPort = 0x100;
inline constexpr std::uint16_t kPosLastPort = 0x107;
inline constexpr std::uint8_t kPosSelectBit = 0x08;
inline constexpr std::size_t kSlotCount = 8;

struct PosCard {
    std::array<std::uint8_t, 8> bytes{};
};

class Pos : public PortDevice {
public:
    Pos(ViolationLog& log, const Cpu& cpu) : log_(log), cpu_(cpu) {}

    void insert_card(std::uint8_t slot, PosCard card) { slots_.at(slot) = card; }
    void remove_card(std::uint8_t slot) { slots_.at(slot).reset(); }
    const std::optional<PosCard>& card(std::uint8_t slot) const { return slots_.at(slot); }
    std::optional<std::uint8_t> selected_slot() const { return selected_; }

    // Power-on: no slot in setup. The cards keep their bytes.
    void power_on();

    std::uint16_t read(std::uint16_t port, Width width) override;
    void write(std::uint16_t port, Width width, std::uint16_t value) override;
    std::string state_name() const override;

private:
    void check_interrupts_off(std::uint16_t port, std::uint16_t value);

    ViolationLog& log_;
    const Cpu& cpu_;
    std::array<std::optional<PosCard>, kSlotCount> slots_{};
    std::optional<std::uint8_t> selected_;
    std::uint8_t setup_value_ = 0;
};

}  // namespace quarnex::sim
