// Ports and register bits of the ST-506 adapter, as the card decodes and
// drives them. The names are the ones the program's side uses for the same
// bits (adapter/adapter_registers.h), so either side reads like the other;
// the values are written out again here on purpose: the machine is an
// independent statement of the hardware, so a wrong bit on the program's
// side shows up as a violation instead of being shared.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnex::sim::st506 {

// Ports.
inline constexpr std::uint16_t kData = 0x320;             // word, both ways
inline constexpr std::uint16_t kAttention = 0x322;        // write
inline constexpr std::uint16_t kStatus = 0x322;           // read
inline constexpr std::uint16_t kRequest = 0x324;          // write
inline constexpr std::uint16_t kInterruptStatus = 0x324;  // read

// Attention register codes.
inline constexpr std::uint8_t kAttnResetAssert = 0xC0;
inline constexpr std::uint8_t kAttnResetRelease = 0x00;
inline constexpr std::uint8_t kAttnResetDone = 0x40;
inline constexpr std::uint8_t kAttnPioWord = 0x64;  // the next data phase by programmed I/O
inline constexpr std::uint8_t kAttnDmaWord = 0x65;  // the next data phase by DMA

// Status register bits.
inline constexpr std::uint8_t kStatusBusy = 0x01;
inline constexpr std::uint8_t kStatusInterrupt = 0x02;  // an interrupt status waits to be read
inline constexpr std::uint8_t kStatusTransfer = 0x04;   // a DMA transfer is under way
inline constexpr std::uint8_t kStatusDrq = 0x10;        // a data word may be moved

// Request register: one block bit, the drive in bits 2-3, bits 0-1 reserved.
inline constexpr std::uint8_t kRequestCcb = 0x80;
inline constexpr std::uint8_t kRequestCsb = 0x40;
inline constexpr std::uint8_t kRequestSsb = 0x20;
inline constexpr std::uint8_t kRequestData = 0x10;
inline constexpr std::uint8_t kRequestBlockBits = 0xF0;
inline constexpr std::uint8_t kRequestReservedBits = 0x03;

// Interrupt status register: how the last command or exchange ended.
inline constexpr std::uint8_t kIntStatusSuccess = 0x00;
inline constexpr std::uint8_t kIntStatusEquipmentCheck = 0x01;  // the drive is not ready
inline constexpr std::uint8_t kIntStatusErrorRecovery = 0x02;   // failed after error recovery
inline constexpr std::uint8_t kIntStatusRetried = 0x04;         // succeeded after a retry
// Bits 5-7: the kind of failure.
inline constexpr std::uint8_t kIntStatusKindMask = 0xE0;
inline constexpr std::uint8_t kIntStatusTerminated = 0x80;  // terminated with error
inline constexpr std::uint8_t kIntStatusRejected = 0xA0;    // command rejected
inline constexpr std::uint8_t kIntStatusInvalid = 0xC0;     // invalid command
inline constexpr std::uint8_t kIntStatusInvalidAndRejected = 0xE0;

// What moves through the data port, in words (the lower-addressed byte in the
// low half).
inline constexpr std::size_t kCcbWords = 3;
inline constexpr std::size_t kCsbWords = 7;
inline constexpr std::size_t kSsbWords = 7;
inline constexpr std::size_t kSectorWords = 256;
inline constexpr std::size_t kIdBytes = 5;  // one sector ID of a format's ID table
// The only sector size the adapter formats and writes: code 2, 512 bytes.
inline constexpr std::uint8_t kSectorSizeCode = 2;

}  // namespace quarnex::sim::st506
