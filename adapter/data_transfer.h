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

}  // namespace quarnex
