// The port layer on the processor itself: in and out, the interrupt flag by
// cli and sti, and a buffer's physical address as segment * 16 + offset, the
// segment being the data segment, where every buffer of the program is.
#include "pc/port_io.h"

#include "dos_services/program_segment.h"

namespace quarnex {

std::uint8_t pc::port_read_byte(std::uint16_t port) {
    std::uint8_t value = 0;
    asm volatile("inb %w1, %b0" : "=a"(value) : "Nd"(port) : "memory");
    return value;
}

void pc::port_write_byte(std::uint16_t port, std::uint8_t value) {
    asm volatile("outb %b0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

std::uint16_t pc::port_read_word(std::uint16_t port) {
    std::uint16_t value = 0;
    asm volatile("inw %w1, %w0" : "=a"(value) : "Nd"(port) : "memory");
    return value;
}

void pc::port_write_word(std::uint16_t port, std::uint16_t value) {
    asm volatile("outw %w0, %w1" : : "a"(value), "Nd"(port) : "memory");
}

// The words go out by the processor's repeated word output, from DS:SI: the
// lower-addressed byte of each pair is the low half of its word.
void pc::port_write_words(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    auto source = static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(bytes));
    auto words = static_cast<std::uint16_t>(count);
    asm volatile("cld\n\trep outsw" : "+S"(source), "+c"(words) : "d"(port) : "memory");
}

void pc::disable_interrupts() { asm volatile("cli" : : : "memory"); }

void pc::enable_interrupts() { asm volatile("sti" : : : "memory"); }

std::uint32_t pc::physical_address(const void* buffer) {
    const auto offset = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer) & 0xFFFF);
    return static_cast<std::uint32_t>(dos_services::data_segment()) * 16 + offset;
}

}  // namespace quarnex
