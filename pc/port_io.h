// The port layer: the only way the program reaches the adapter, the POS
// registers, the DMA controller and system control port A. The operations
// above it never know what answers: on the host a port backend (port/), on
// the real machine the processor's own in and out (dos_services/).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnex::pc {

std::uint8_t port_read_byte(std::uint16_t port);
void port_write_byte(std::uint16_t port, std::uint8_t value);
std::uint16_t port_read_word(std::uint16_t port);
void port_write_word(std::uint16_t port, std::uint16_t value);
// A string of words to one port, back to back (the processor's repeated word
// output): word i is bytes[2i] in its low half and bytes[2i+1] in its high half.
void port_write_words(std::uint16_t port, const std::uint8_t* bytes, std::size_t count);
void disable_interrupts();
void enable_interrupts();
// 24-bit physical address of a buffer handed out at start-up, for DMA.
std::uint32_t physical_address(const void* buffer);

}  // namespace quarnex::pc
