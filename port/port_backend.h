// The host's port layer: every operation of pc/port_io.h is forwarded to one
// backend installed at start-up (the simulated machine, or a scripted backend
// in tests); the operations above never know which one answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pc/port_io.h"

namespace quarnex {

class PortBackend {
public:
    virtual ~PortBackend() = default;
    virtual std::uint8_t read_byte(std::uint16_t port) = 0;
    virtual void write_byte(std::uint16_t port, std::uint8_t value) = 0;
    virtual std::uint16_t read_word(std::uint16_t port) = 0;
    virtual void write_word(std::uint16_t port, std::uint16_t value) = 0;
    // A string of words to one port, back to back (the processor's repeated
    // word output): word i is bytes[2i] in its low half and bytes[2i+1] in
    // its high half. The same as that many write_word calls, which is what
    // a backend that does not override it gets.
    virtual void write_words(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            write_word(port, static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    virtual void disable_interrupts() = 0;
    virtual void enable_interrupts() = 0;
    // 24-bit physical address of a buffer handed out at start-up, for DMA.
    virtual std::uint32_t physical_address(const void* buffer) = 0;
};

// Installs the backend (not owned). Passing nullptr uninstalls it.
void install_port_backend(PortBackend* backend);
PortBackend* installed_port_backend();

}  // namespace quarnex
