// Polling waits on the adapter's status register, the completion-code
// decoder and the disk activity light.
#pragma once

#include <cstdint>

#include "state/program_state.h"

namespace quarnex {

inline constexpr std::int32_t kWaitPasses = 0x80000;  // 524,288 polls per wait

CompletionCode wait_ready();
CompletionCode wait_drq();
CompletionCode wait_drq_or_interrupt();
CompletionCode wait_interrupt();
CompletionCode read_completion_code();

// Single reads of the status register and of the interrupt status register,
// for reporting what a failed command left. Reading the interrupt status
// acknowledges a pending interrupt.
std::uint8_t read_adapter_status();
std::uint8_t read_interrupt_status();
void set_activity_light(std::uint8_t on);

}  // namespace quarnex
