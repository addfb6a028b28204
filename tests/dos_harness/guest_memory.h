// The 1 MB of a real-mode PC as the DOS program under test sees it: one host
// buffer that the CPU emulator maps as its physical memory, and that the
// harness's BIOS, DOS and DMA reach directly. Addresses are physical
// (segment * 16 + offset, wrapped at 1 MB as on a PC with A20 off).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace quarnex::test::dos {

inline constexpr std::uint32_t kGuestMemoryBytes = 0x100000;

constexpr std::uint32_t physical(std::uint16_t segment, std::uint16_t offset) {
    return ((std::uint32_t{segment} << 4) + offset) & (kGuestMemoryBytes - 1);
}

class GuestMemory {
public:
    GuestMemory();

    std::uint8_t* data() { return bytes_.get(); }
    const std::uint8_t* data() const { return bytes_.get(); }

    std::uint8_t byte(std::uint32_t address) const { return bytes_[address & (kGuestMemoryBytes - 1)]; }
    void set_byte(std::uint32_t address, std::uint8_t value) { bytes_[address & (kGuestMemoryBytes - 1)] = value; }
    // Little-endian words; the two bytes wrap at 1 MB each on their own.
    std::uint16_t word(std::uint32_t address) const {
        return static_cast<std::uint16_t>(byte(address) | byte(address + 1) << 8);
    }
    void set_word(std::uint32_t address, std::uint16_t value) {
        set_byte(address, static_cast<std::uint8_t>(value));
        set_byte(address + 1, static_cast<std::uint8_t>(value >> 8));
    }

private:
    struct Free {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t[], Free> bytes_;
};

}  // namespace quarnex::test::dos
