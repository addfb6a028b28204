/*
 * Models the two-port programming of the DMA controller. A byte on the function port selects a
 * function and channel and sets how many execute bytes must follow; these are gathered in
 * assembled_, and finish_function stores the value in the channel once the last arrives.
 * Programming mistakes go to the violation log. A device later calls transfer_to_device, which
 * uses up the address and count.
 */
#include "sim/board/dma_controller.h"

#include <cstdio>

namespace quarnex::sim {

void DmaController::power_on() {
    channels_ = {};
    function_ = 0;
    bytes_needed_ = 0;
    bytes_given_ = 0;
    assembled_ = 0;
}

std::optional<std::size_t> DmaController::other_unmasked_channel(std::size_t except) const {
    for (std::size_t n = 0; n < kDmaChannels; ++n) {
        if (n != except && !channels_[n].masked) return n;
    }
    return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> DmaController::transfer_to_device(std::size_t number) {
    DmaChannel& ch = channels_.at(number);
    // A count of 255 means 256 words, 512 bytes. Widening first lets a count of 65535 give 131072
    // bytes.
    const std::size_t bytes = (static_cast<std::size_t>(ch.count) + 1) * 2;
    auto block = memory_.bytes_at(ch.address, bytes);
    // Done before the block is tested, so a failed transfer uses up the channel too.
    ch.masked = true;
    ch.address_set = false;
    ch.count_set = false;
    if (!block) return std::nullopt;
    return std::span<const std::uint8_t>(block->data(), block->size());
}

std::uint16_t DmaController::read(std::uint16_t port, Width) {
    log_.record("read of a write-only DMA controller port", port, 0, state_name());
    return 0xFF;
}

void DmaController::write(std::uint16_t port, Width, std::uint16_t value) {
    const auto byte = static_cast<std::uint8_t>(value);
    if (port == kDmaFunctionPort) {
        write_function(byte);
    } else {
        write_execute(byte);
    }
}

void DmaController::write_function(std::uint8_t value) {
    // Must come before the fields are reset, so that state_name() still describes the abandoned
    // function.
    if (bytes_given_ < bytes_needed_) {
        log_.record("DMA function replaced before all its bytes were written", kDmaFunctionPort,
                    value, state_name());
    }
    // A byte of 0x25 splits into function 0x20 and channel 5.
    function_ = static_cast<std::uint8_t>(value & 0xF0);
    function_channel_ = static_cast<std::uint8_t>(value & 0x07);
    bytes_given_ = 0;
    assembled_ = 0;
    bytes_needed_ = 0;
    if ((value & 0x08) != 0) {
        log_.record("DMA function byte with bit 3 set", kDmaFunctionPort, value, state_name());
    }
    switch (function_) {
    case kDmaWriteMode: bytes_needed_ = 1; break;
    case kDmaMemoryAddress: bytes_needed_ = 3; break;
    case kDmaTransferCount: bytes_needed_ = 2; break;
    // Takes effect at once, as no execute bytes follow.
    case kDmaClearMask: channels_[function_channel_].masked = false; break;
    default:
        log_.record("unsupported DMA extended function", kDmaFunctionPort, value, state_name());
        // With no bytes needed, execute bytes that follow are logged and dropped.
        function_ = 0;
        return;
    }
    // Logged only; the function still goes ahead.
    if ((function_ == kDmaMemoryAddress || function_ == kDmaTransferCount) &&
        cpu_.interrupts_enabled) {
        log_.record("DMA address or count programmed with interrupts enabled", kDmaFunctionPort,
                    value, state_name());
    }
}

void DmaController::write_execute(std::uint8_t value) {
    // Also keeps the shift below within the bytes the function takes.
    if (bytes_given_ >= bytes_needed_) {
        log_.record("DMA execute byte with no function waiting for it", kDmaExecutePort, value,
                    state_name());
        return;
    }
    if ((function_ == kDmaMemoryAddress || function_ == kDmaTransferCount) &&
        cpu_.interrupts_enabled) {
        log_.record("DMA address or count programmed with interrupts enabled", kDmaExecutePort,
                    value, state_name());
    }
    // Low byte first: 0x00, 0x10, 0x02 assemble to 0x021000.
    assembled_ |= static_cast<std::uint32_t>(value) << (8 * bytes_given_);
    ++bytes_given_;
    if (bytes_given_ == bytes_needed_) finish_function();
}

void DmaController::finish_function() {
    DmaChannel& ch = channels_[function_channel_];
    switch (function_) {
    case kDmaWriteMode:
        ch.mode = static_cast<std::uint8_t>(assembled_);
        ch.mode_set = true;
        break;
    case kDmaMemoryAddress:
        ch.address = assembled_ & 0xFFFFFF;
        ch.address_set = true;
        break;
    case kDmaTransferCount:
        ch.count = static_cast<std::uint16_t>(assembled_);
        ch.count_set = true;
        break;
    default: break;
    }
}

std::string DmaController::state_name() const {
    char text[64];
    if (bytes_given_ < bytes_needed_) {
        std::snprintf(text, sizeof text, "fn 0x%02X ch %u, %u of %u bytes", function_,
                      function_channel_, bytes_given_, bytes_needed_);
    } else {
        std::snprintf(text, sizeof text, "ready");
    }
    return text;
}

}  // namespace quarnex::sim
