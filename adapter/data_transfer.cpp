#include "adapter/data_transfer.h"

#include "adapter/adapter_registers.h"
#include "adapter/request_byte.h"
#include "adapter/waits.h"
#include "console/screen_services.h"
#include "pc/port_io.h"

namespace quarnex {
namespace {

// The extended function byte has three bits for the channel.
constexpr std::uint8_t kHighestDmaChannel = 7;

std::uint8_t data_request_byte() { return request_byte(ports::kRequestData); }

std::uint16_t sector_bytes() {
    return static_cast<std::uint16_t>(128u << state.drive_parameters.sector_size_code);
}

bool using_dma() { return state.adapter_settings.data_mode == TransferMode::DmaWord; }

void open_pio_data_phase() {
    pc::port_write_byte(ports::kAttention, static_cast<std::uint8_t>(state.adapter_settings.data_mode));
    pc::port_write_byte(ports::kRequest, data_request_byte());
}

// Words from the FormatBuffer, lower-addressed byte in the low half, back to
// back with no status test between them: one string output. An odd count
// takes the byte after the last as the high half of the last word.
void write_words(std::uint16_t first_byte, std::uint16_t byte_count) {
    pc::port_write_words(ports::kData, state.format_buffer + first_byte, (byte_count + 1u) / 2u);
}

// Both DMA data phases end the same way: ask for the data, then wait while the
// controller moves it.
CompletionCode run_dma_transfer(std::uint16_t count_value) {
    if (const CompletionCode rc = program_dma_channel(count_value); rc != completion::Success) {
        return rc;
    }
    pc::port_write_byte(ports::kRequest, data_request_byte());
    // The controller moves every byte from here on without the program.
    state.data_delivered = 1;
    return wait_interrupt();
}

// A transfer of nothing cannot be expressed to the DMA controller: its count
// register holds transfers minus one, so zero would wrap to the largest count
// and stream 128 KiB past the end of the buffer. Such a request is refused
// before any port is touched, as an invalid command; the adapter never hears
// of it.
constexpr CompletionCode kEmptyDmaTransfer = completion::InvalidCommand;

// A level above 7 would spill into the function code and program some other
// channel or function. It is refused, and the whole operation stops (Aborted)
// rather than repeat the message for every track.
CompletionCode refuse_dma_channel() {
    show_message("DMA channel above 7: choose PIO");
    return completion::Aborted;
}

}  // namespace

CompletionCode check_data_channel() {
    if (using_dma() && state.adapter_settings.dma_arbitration_level > kHighestDmaChannel) {
        return refuse_dma_channel();
    }
    return completion::Success;
}

CompletionCode program_dma_channel(std::uint16_t count_value) {
    const std::uint8_t channel = state.adapter_settings.dma_arbitration_level;
    if (channel > kHighestDmaChannel) return refuse_dma_channel();
    pc::port_write_byte(ports::kDmaFunction, static_cast<std::uint8_t>(ports::kDmaFnWriteMode | channel));
    pc::port_write_byte(ports::kDmaExecute, ports::kDmaMode16BitMemoryToDevice);

    const std::uint32_t address = pc::physical_address(state.format_buffer);
    pc::disable_interrupts();
    pc::port_write_byte(ports::kDmaFunction, static_cast<std::uint8_t>(ports::kDmaFnMemoryAddress | channel));
    pc::port_write_byte(ports::kDmaExecute, static_cast<std::uint8_t>(address & 0xFF));
    pc::port_write_byte(ports::kDmaExecute, static_cast<std::uint8_t>((address >> 8) & 0xFF));
    pc::port_write_byte(ports::kDmaExecute, static_cast<std::uint8_t>((address >> 16) & 0xFF));
    pc::port_write_byte(ports::kDmaFunction, static_cast<std::uint8_t>(ports::kDmaFnTransferCount | channel));
    pc::port_write_byte(ports::kDmaExecute, static_cast<std::uint8_t>(count_value & 0xFF));
    pc::port_write_byte(ports::kDmaExecute, static_cast<std::uint8_t>(count_value >> 8));
    pc::enable_interrupts();

    pc::port_write_byte(ports::kAttention, ports::kAttnDmaWord);
    pc::port_write_byte(ports::kDmaFunction, static_cast<std::uint8_t>(ports::kDmaFnClearMask | channel));
    return completion::Success;
}

CompletionCode send_data_bytes(std::uint16_t byte_count) {
    if (!drive_fits_request_byte()) return kDriveOutsideRequestByte;
    if (using_dma()) {
        if (byte_count == 0) return kEmptyDmaTransfer;
        const auto words = static_cast<std::uint16_t>(static_cast<std::uint16_t>(byte_count + 1) / 2);
        return run_dma_transfer(static_cast<std::uint16_t>(words - 1));
    }
    open_pio_data_phase();
    if (const CompletionCode rc = wait_drq_or_interrupt(); rc != completion::Success) return rc;
    write_words(0, byte_count);
    state.data_delivered = 1;
    return wait_interrupt();
}

CompletionCode send_data_sectors(std::uint8_t sector_count) {
    if (!drive_fits_request_byte()) return kDriveOutsideRequestByte;
    if (using_dma()) {
        if (sector_count == 0) return kEmptyDmaTransfer;
        const auto words_per_sector =
            static_cast<std::uint16_t>(64u << state.drive_parameters.sector_size_code);
        return run_dma_transfer(static_cast<std::uint16_t>(sector_count * words_per_sector - 1));
    }
    open_pio_data_phase();
    const std::uint16_t size = sector_bytes();
    for (std::uint16_t s = 0; s < sector_count; ++s) {
        if (const CompletionCode rc = wait_drq_or_interrupt(); rc != completion::Success) return rc;
        write_words(static_cast<std::uint16_t>(s * size), size);
        if (s + 1 == sector_count) state.data_delivered = 1;
        // After the last sector this wait sees the adapter's interrupt and
        // hands back the command's decoded outcome.
        if (const CompletionCode rc = wait_drq_or_interrupt(); rc != completion::Success) return rc;
    }
    return completion::Success;
}

}  // namespace quarnex
