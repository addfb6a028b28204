// Ports and register bits of the ST-506 adapter, the POS registers, the DMA
// controller's extended mode and system control port A, as the program uses them.
#pragma once

#include <cstdint>

namespace quarnex::ports {

// Disk adapter.
inline constexpr std::uint16_t kData = 0x320;             // word, both ways
inline constexpr std::uint16_t kAttention = 0x322;        // write
inline constexpr std::uint16_t kStatus = 0x322;           // read
inline constexpr std::uint16_t kRequest = 0x324;          // write
inline constexpr std::uint16_t kInterruptStatus = 0x324;  // read

// Attention register codes.
inline constexpr std::uint8_t kAttnResetAssert = 0xC0;
inline constexpr std::uint8_t kAttnResetRelease = 0x00;
inline constexpr std::uint8_t kAttnResetDone = 0x40;
inline constexpr std::uint8_t kAttnPioWord = 0x64;
inline constexpr std::uint8_t kAttnDmaWord = 0x65;

// Status register bits.
inline constexpr std::uint8_t kStatusBusy = 0x01;
inline constexpr std::uint8_t kStatusInterrupt = 0x02;
inline constexpr std::uint8_t kStatusTransfer = 0x04;
inline constexpr std::uint8_t kStatusDrq = 0x10;
inline constexpr std::uint8_t kStatusNotReadyMask = 0x15;  // ready when all clear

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

// Request register: drive number * 4 ORed with one of these.
inline constexpr std::uint8_t kRequestCcb = 0x80;
inline constexpr std::uint8_t kRequestCsb = 0x40;
inline constexpr std::uint8_t kRequestSsb = 0x20;
inline constexpr std::uint8_t kRequestData = 0x10;

// Micro Channel POS.
inline constexpr std::uint16_t kPosSetup = 0x96;
inline constexpr std::uint8_t kPosSetupEnable = 0x08;
inline constexpr std::uint16_t kPosBase = 0x100;  // POS bytes 0..7 at 0x100..0x107
inline constexpr std::uint16_t kPosRegister2 = 0x102;
inline constexpr std::uint16_t kAdapterPosId = 0xDFFD;

// DMA controller, extended mode.
inline constexpr std::uint16_t kDmaFunction = 0x18;
inline constexpr std::uint16_t kDmaExecute = 0x1A;
inline constexpr std::uint8_t kDmaFnMemoryAddress = 0x20;
inline constexpr std::uint8_t kDmaFnTransferCount = 0x40;
inline constexpr std::uint8_t kDmaFnWriteMode = 0x70;
inline constexpr std::uint8_t kDmaFnClearMask = 0xA0;
inline constexpr std::uint8_t kDmaMode16BitMemoryToDevice = 0x44;

// System control port A.
inline constexpr std::uint16_t kSystemPortA = 0x92;
inline constexpr std::uint8_t kActivityLight = 0x80;

}  // namespace quarnex::ports
