#include "adapter/control_blocks.h"

#include <cstddef>
#include <cstdint>

#include "adapter/adapter_registers.h"
#include "adapter/request_byte.h"
#include "adapter/waits.h"
#include "pc/port_io.h"

namespace quarnex {
namespace {

// Every block goes by programmed I/O whatever the data mode: attention, the
// request for this block on this drive, then one DRQ for the whole block.
CompletionCode open_block_exchange(std::uint8_t request_bit) {
    if (!drive_fits_request_byte()) return kDriveOutsideRequestByte;
    pc::port_write_byte(ports::kAttention, ports::kAttnPioWord);
    pc::port_write_byte(ports::kRequest, request_byte(request_bit));
    return wait_drq();
}

// Each word carries the even-numbered byte in its low half.
template <std::size_t N>
void write_block(const std::array<std::uint8_t, N>& block) {
    static_assert(N % 2 == 0);
    for (std::size_t i = 0; i < N; i += 2) {
        pc::port_write_word(ports::kData, static_cast<std::uint16_t>(block[i] | (block[i + 1] << 8)));
    }
}

template <std::size_t N>
void read_block(std::array<std::uint8_t, N>& block) {
    static_assert(N % 2 == 0);
    for (std::size_t i = 0; i < N; i += 2) {
        const std::uint16_t word = pc::port_read_word(ports::kData);
        block[i] = static_cast<std::uint8_t>(word & 0xFF);
        block[i + 1] = static_cast<std::uint8_t>(word >> 8);
    }
}

}  // namespace

CompletionCode send_ccb() {
    if (const CompletionCode rc = open_block_exchange(ports::kRequestCcb); rc != completion::Success) {
        return rc;
    }
    write_block(state.ccb);
    return completion::Success;
}

CompletionCode send_csb() {
    if (const CompletionCode rc = open_block_exchange(ports::kRequestCsb); rc != completion::Success) {
        return rc;
    }
    write_block(state.csb);
    return completion::Success;
}

CompletionCode read_ssb() {
    // After a time-out the command in question may still be running, or have
    // ended with its interrupt pending unread: asking for its sense block then
    // would break the adapter's protocol, and what it said would not be that
    // command's outcome for certain. The read fails without a request (its
    // callers treat a failed read as sense unknown), and the next disk command
    // puts the adapter right.
    if (state.adapter_timed_out != 0) return completion::AdapterNotReady;
    if (const CompletionCode rc = wait_ready(); rc != completion::Success) return rc;
    if (const CompletionCode rc = open_block_exchange(ports::kRequestSsb); rc != completion::Success) {
        return rc;
    }
    read_block(state.ssb);
    if (const CompletionCode rc = wait_interrupt(); rc != completion::Success) return rc;
    return read_completion_code();
}

}  // namespace quarnex
