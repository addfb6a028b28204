// Raw port sequences into the simulated machine, as no program would send
// them. Properties: the machine never crashes; every slip is a recorded
// violation (the count only grows, and the report names each); the machine
// and its drives tear down cleanly; the DMA controller never reaches memory
// outside the program's buffers.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/dos_heap_memory.h"
#include "platform/dos_heap.h"
#include "sim/machine.h"

namespace {

using namespace quarnex;

constexpr std::array<std::uint16_t, 16> kPorts = {0x320, 0x322, 0x324, 0x96,  0x100, 0x101, 0x102, 0x103,
                                                  0x104, 0x105, 0x18,  0x1A,  0x92,  0x321, 0x323, 0x0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 8192) return 0;
    platform::reset_dos_heap();
    // The program's two buffers, where a DMA transfer may reach.
    std::uint8_t* buffers[2] = {pc::dos_allocate(16384), pc::dos_allocate(16384)};
    FUZZ_CHECK(buffers[0] && buffers[1], "no DOS heap");

    sim::MachineConfig config;
    config.memory = host::dos_heap_memory();
    const std::uint8_t setup = data[0];
    config.adapter_present = (setup & 0x80) == 0;
    config.pos2 = (setup & 0x40) ? 0x00 : 0x01;
    config.pos3 = static_cast<std::uint8_t>(setup & 0x0F);
    config.adapter_slot = static_cast<std::uint8_t>((data[1] >> 5) & 7);
    config.timing = sim::AdapterTiming{data[1] & 3u, data[1] & 1u, (data[1] >> 2) & 3u, 1, 1};
    sim::Machine machine(config);
    machine.attach_drive(0, sim::make_memory_drive({4, 2, sim::kMfmBytesPerTrack}, {{1, 0, 500, 40, false}}, 3));
    if (setup & 0x20) machine.attach_drive(1, sim::make_memory_drive({2, 1, 2000}, {}, 4));

    std::size_t violations = 0;
    for (std::size_t i = 2; i + 4 <= size; i += 4) {
        const std::uint8_t op = data[i];
        const std::uint16_t port =
            (data[i + 1] & 0x80) ? static_cast<std::uint16_t>(data[i + 1] << 8 | data[i + 2]) : kPorts[data[i + 1] & 15];
        const std::uint16_t value = static_cast<std::uint16_t>(data[i + 2] | (data[i + 3] << 8));
        switch (op % 7) {
            case 0: (void)machine.read_byte(port); break;
            case 1: machine.write_byte(port, static_cast<std::uint8_t>(value)); break;
            case 2: (void)machine.read_word(port); break;
            case 3: machine.write_word(port, value); break;
            case 4: {
                const std::size_t count = std::min<std::size_t>(data[i + 3] % 64, (size - i) / 2);
                machine.write_words(port, data + i, count);
                break;
            }
            case 5: machine.disable_interrupts(); break;
            case 6: machine.enable_interrupts(); break;
        }
        FUZZ_CHECK(machine.violations().size() >= violations, "a violation was forgotten");
        violations = machine.violations().size();
    }
    const std::string report = machine.violation_report();
    FUZZ_CHECK(violations == 0 || !report.empty(), "violations without a report");
    return 0;
}
