// The system DMA controller in extended mode: a function byte on port 0x18
// (function in the high nibble, channel in bits 0-2) followed by the
// function's bytes on port 0x1A, low byte first. Only what the disk program
// uses is modelled: write mode, memory address, transfer count and clearing a
// channel's mask. A device takes its data through transfer_to_device().
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/board/bus.h"
#include "sim/board/memory_map.h"
#include "sim/board/violations.h"

namespace quarnex::sim {

inline constexpr std::uint16_t kDmaFunctionPort = 0x18;
inline constexpr std::uint16_t kDmaExecutePort = 0x1A;
inline constexpr std::size_t kDmaChannels = 8;

// Extended-mode functions (high nibble of the function byte).
inline constexpr std::uint8_t kDmaMemoryAddress = 0x20;  // 3 bytes
inline constexpr std::uint8_t kDmaTransferCount = 0x40;  // 2 bytes, transfers - 1
inline constexpr std::uint8_t kDmaWriteMode = 0x70;      // 1 byte
inline constexpr std::uint8_t kDmaClearMask = 0xA0;      // no bytes: starts the channel
// Mode byte: 16-bit transfers (0x40), memory read towards the device (0x04).
inline constexpr std::uint8_t kDmaMode16BitToDevice = 0x44;

struct DmaChannel {
    std::uint8_t mode = 0;
    std::uint32_t address = 0;  // 24-bit byte address
    std::uint16_t count = 0;    // transfers minus one
    bool mode_set = false;
    // Address and count are used up by a transfer: the controller runs them
    // down to the terminal count, so each transfer needs them written again.
    bool address_set = false;
    bool count_set = false;
    bool masked = true;
};

class DmaController : public PortDevice {
public:
    // The transfers reach memory through `memory`, which must outlive the controller.
    DmaController(ViolationLog& log, const Cpu& cpu, const MemoryMap& memory)
        : log_(log), cpu_(cpu), memory_(memory) {}

    void power_on();
    const DmaChannel& channel(std::size_t number) const { return channels_.at(number); }
    // The first unmasked channel other than `except`, if any.
    std::optional<std::size_t> other_unmasked_channel(std::size_t except) const;

    // A 16-bit memory-to-device transfer on `number` as programmed: the
    // (count + 1) * 2 bytes at the programmed address. Empty (and nothing
    // read) when they do not lie wholly inside one buffer the program
    // allocated. Either way the channel reaches its terminal count: it is
    // masked again and its address and count are used up.
    std::optional<std::span<const std::uint8_t>> transfer_to_device(std::size_t number);

    std::uint16_t read(std::uint16_t port, Width width) override;
    void write(std::uint16_t port, Width width, std::uint16_t value) override;
    std::string state_name() const override;

private:
    void write_function(std::uint8_t value);
    void write_execute(std::uint8_t value);
    void finish_function();

    ViolationLog& log_;
    const Cpu& cpu_;
    const MemoryMap& memory_;
    std::array<DmaChannel, kDmaChannels> channels_{};
    // The function waiting for its bytes on the execute port.
    std::uint8_t function_ = 0;
    std::uint8_t function_channel_ = 0;
    std::uint8_t bytes_needed_ = 0;
    std::uint8_t bytes_given_ = 0;
    std::uint32_t assembled_ = 0;
};

}  // namespace quarnex::sim
