#include "dos_services/program_segment.h"

namespace quarnex::dos_services {

std::uint16_t data_segment() {
    std::uint16_t segment = 0;
    asm("mov %%ds, %w0" : "=r"(segment));
    return segment;
}

std::uint16_t prefix_segment() {
    std::uint16_t segment = 0;
    asm("mov %%fs, %w0" : "=r"(segment));
    return segment;
}

std::uint8_t psp_byte(std::uint16_t offset) {
    std::uint8_t value = 0;
    asm volatile("movb %%fs:(%%bx), %b0" : "=q"(value) : "b"(offset) : "memory");
    return value;
}

std::uint16_t psp_word(std::uint16_t offset) {
    std::uint16_t value = 0;
    asm volatile("movw %%fs:(%%bx), %w0" : "=r"(value) : "b"(offset) : "memory");
    return value;
}

// A top below the data segment (a damaged prefix) counts as no memory at all.
std::uint32_t paragraphs_available() {
    const std::uint16_t top = psp_word(2);
    const std::uint16_t segment = data_segment();
    return top > segment ? static_cast<std::uint32_t>(top - segment) : 0;
}

}  // namespace quarnex::dos_services
