// The byte written to the adapter's request register: the drive number in
// bits 2-3 beside the one bit that names the exchange.
#pragma once

#include <cstdint>

#include "state/program_state.h"

namespace quarnex {

// The highest drive number the request byte has room for.
inline constexpr std::uint8_t kHighestRequestDrive = 3;

// The drive number is taken from the command line unchecked. Above 3 it would
// spill into the exchange bits (drive 4 with the CCB bit reads as a CCB and a
// sector data request at once) and ask the adapter for something else than
// meant. Such an exchange is refused before the adapter hears of it, as an
// invalid command; the operation that needed it then fails as usual.
inline constexpr CompletionCode kDriveOutsideRequestByte = completion::InvalidCommand;

bool drive_fits_request_byte();
// drive_number * 4 ORed with the exchange's bit; only for a drive that fits.
std::uint8_t request_byte(std::uint8_t request_bit);

}  // namespace quarnex
