// The machine's wiring: every device on its own ports, with or without the
// disk adapter.
#include <gtest/gtest.h>

#include "sim/board/dma_controller.h"
#include "sim/board/pos.h"
#include "sim/board/system_port_a.h"
#include "sim/machine.h"
#include "sim/st506/st506_registers.h"

namespace quarnex {
using namespace sim;
namespace {

// Whether the bus itself answered the access (no device had the port): such
// a violation names the bus as the device.
bool answered_by_the_bus(const Machine& machine, std::uint16_t port) {
    for (const Violation& v : machine.violations())
        if (v.port == port && v.state == "bus") return true;
    return false;
}

TEST(MachineWiring, EveryDeviceGetsItsPortsAndNothingIsRefused) {
    for (const bool adapter_present : {true, false}) {
        MachineConfig config;
        config.adapter_present = adapter_present;
        Machine machine(config);
        const Result<void> wired = machine.wired();
        EXPECT_TRUE(wired) << wired.error();
        EXPECT_TRUE(machine.violations().empty()) << machine.violation_report();
        // A read of each device's port reaches the device (which may well
        // find the read a slip of its own: out of its setup sequence).
        for (const std::uint16_t port :
             {kPosSetupPort, kPosFirstPort, kPosLastPort, kSystemPortA, kDmaFunctionPort, kDmaExecutePort})
            (void)machine.read_byte(port);
        (void)machine.read_byte(st506::kStatus);
        (void)machine.read_byte(st506::kInterruptStatus);
        for (const std::uint16_t port : {kPosSetupPort, kPosFirstPort, kPosLastPort, kSystemPortA,
                                         kDmaFunctionPort, kDmaExecutePort})
            EXPECT_FALSE(answered_by_the_bus(machine, port)) << std::hex << port << "\n" << machine.violation_report();
        // The adapter's ports are wired only with the adapter there.
        EXPECT_EQ(answered_by_the_bus(machine, st506::kStatus), !adapter_present) << machine.violation_report();
        EXPECT_EQ(answered_by_the_bus(machine, st506::kInterruptStatus), !adapter_present)
            << machine.violation_report();
    }
}

}  // namespace
}  // namespace quarnex
