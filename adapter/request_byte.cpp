/*
 * Packs the drive number and an exchange bit into one byte.
 */
#include "adapter/request_byte.h"

namespace quarnex {

bool drive_fits_request_byte() { return state.drive_parameters.drive_number <= kHighestRequestDrive; }

std::uint8_t request_byte(std::uint8_t request_bit) {
    // Drive 2 with 0x80 gives 0x88.
    return static_cast<std::uint8_t>(state.drive_parameters.drive_number * 4 | request_bit);
}

}  // namespace quarnex
