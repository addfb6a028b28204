// The machine reaches the program's memory only through the memory map it
// was handed when it was built.
#include <gtest/gtest.h>

#include <optional>
#include <span>

#include "tests/support/sim_fixture.h"

namespace quarnex::test {
namespace {

class MachineMemoryTest : public SimMachineTest {};

TEST_F(MachineMemoryTest, AMachineHandedNoMemoryGivesNoBufferAnAddress) {
    build(sim::MachineConfig{});
    expect_violations();
    EXPECT_EQ(machine().physical_address(buffer()), 0u);
    EXPECT_EQ(violations_mentioning("not a DOS heap block"), 1u);
}

// A map that places the fixture's buffer at an address the DOS heap would
// never give it: the format's ID table can only arrive through this map.
TEST_F(MachineMemoryTest, DmaReadsTheBytesTheHandedMemoryMapShows) {
    static constexpr std::uint32_t kElsewhere = 0x54320;
    std::uint8_t* const block = buffer();
    sim::MachineConfig config;
    config.memory.physical_address_of = [block](const void* p) -> std::optional<std::uint32_t> {
        if (p == block) return kElsewhere;
        return std::nullopt;
    };
    config.memory.resolve = [block](std::uint32_t address,
                                    std::size_t length) -> std::optional<std::span<std::uint8_t>> {
        if (address != kElsewhere || length > 16384) return std::nullopt;
        return std::span<std::uint8_t>(block, length);
    };
    build(config);
    prepare();
    EXPECT_EQ(buffer_address(), kElsewhere);
    const auto table = id_table(5, 1, 17);
    ASSERT_EQ(format_by_dma(5, 1, table), 0x00);
    const auto& ids = drive0().last_format_ids();
    ASSERT_EQ(ids.size(), 17u);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (std::size_t b = 0; b < 5; ++b) EXPECT_EQ(ids[i].bytes[b], table[i * 5 + b]) << i << "/" << b;
    }
}

}  // namespace
}  // namespace quarnex::test
