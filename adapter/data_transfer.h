// The data phase of format and write commands, by programmed I/O or DMA.
#pragma once

#include <cstdint>

#include "state/program_state.h"

namespace quarnex {

CompletionCode send_data_bytes(std::uint16_t byte_count);
CompletionCode send_data_sectors(std::uint8_t sector_count);
// Programs the adapter's DMA channel for count_value + 1 word transfers from
// the FormatBuffer and starts it. Returns Success, or a failure code when the
// transfer cannot be programmed safely.
CompletionCode program_dma_channel(std::uint16_t count_value);
// Success, or (with a message) Aborted when the data would have to go by DMA on
// a channel the DMA controller cannot be programmed for. Format and write
// commands ask before they are sent: refused after the adapter has accepted
// the command, the data phase would leave it waiting for data that never
// comes, and the next command would meet an adapter still in this one.
CompletionCode check_data_channel();

}  // namespace quarnex
