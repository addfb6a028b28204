// The keyboard BIOS (interrupt 0x16) and the BIOS data area at segment 0x40,
// where the BIOS keeps its keyboard ring.
#include <cstdint>

#include "pc/pc_services.h"

namespace quarnex {
namespace {

constexpr std::uint16_t kBiosDataSegment = 0x40;

}  // namespace

std::uint16_t pc::bios_wait_key() {
    std::uint16_t ax = 0x0000;
    asm volatile("int $0x16" : "+a"(ax) : : "cc", "memory");
    return ax;
}

std::uint16_t pc::bios_data_read_word(std::uint16_t offset) {
    std::uint16_t value = 0;
    asm volatile("pushw %%es\n\tmov %w2, %%es\n\tmov %%es:(%%bx), %w0\n\tpopw %%es"
                 : "=&r"(value)
                 : "b"(offset), "r"(kBiosDataSegment)
                 : "memory");
    return value;
}

void pc::bios_data_write_word(std::uint16_t offset, std::uint16_t value) {
    asm volatile("pushw %%es\n\tmov %w2, %%es\n\tmov %w1, %%es:(%%bx)\n\tpopw %%es"
                 :
                 : "b"(offset), "r"(value), "r"(kBiosDataSegment)
                 : "memory");
}

// The interrupt flag is bit 9 of FLAGS.
bool pc::save_interrupts_and_disable() {
    std::uint16_t flags = 0;
    asm volatile("pushfw\n\tpopw %w0\n\tcli" : "=r"(flags) : : "memory");
    return (flags & 0x0200) != 0;
}

void pc::restore_interrupts(bool were_enabled) {
    if (were_enabled) asm volatile("sti" : : : "memory");
}

}  // namespace quarnex
