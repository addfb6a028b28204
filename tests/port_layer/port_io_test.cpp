// The port layer hands every access to the installed backend, unchanged, and
// keeps the processor's one interrupt flag in step for the console.
#include <gtest/gtest.h>

#include <vector>

#include "platform/pc.h"
#include "port/port_backend.h"

namespace quarnex {
namespace {

// Logs calls in one list, so a test can compare their order as well as their arguments. Numbers
// are logged in decimal.
struct RecordingBackend : PortBackend {
    std::vector<std::string> log;
    std::uint8_t read_byte(std::uint16_t port) override {
        log.push_back("rb " + std::to_string(port));
        // A fixed answer, so the test can tell that the value it gets back came from this backend.
        return 0x5A;
    }
    void write_byte(std::uint16_t port, std::uint8_t value) override {
        log.push_back("wb " + std::to_string(port) + " " + std::to_string(value));
    }
    std::uint16_t read_word(std::uint16_t port) override {
        log.push_back("rw " + std::to_string(port));
        return 0xBEEF;
    }
    void write_word(std::uint16_t port, std::uint16_t value) override {
        log.push_back("ww " + std::to_string(port) + " " + std::to_string(value));
    }
    void disable_interrupts() override { log.push_back("cli"); }
    void enable_interrupts() override { log.push_back("sti"); }
    // Ignores the pointer and logs nothing, so a call shows only in its result.
    std::uint32_t physical_address(const void*) override { return 0x012350; }
};

class PortLayer : public ::testing::Test {
protected:
    void SetUp() override {
        platform::reset_pc();
        install_port_backend(&backend);
    }
    // The installed pointer refers to a member of the fixture, so it is replaced before the
    // fixture is destroyed.
    void TearDown() override { install_port_backend(nullptr); }
    RecordingBackend backend;
};

TEST_F(PortLayer, EveryOperationReachesTheBackendInOrder) {
    EXPECT_EQ(pc::port_read_byte(0x322), 0x5A);
    pc::port_write_byte(0x324, 0x84);
    EXPECT_EQ(pc::port_read_word(0x320), 0xBEEF);
    pc::port_write_word(0x320, 0x3227);
    pc::disable_interrupts();
    pc::enable_interrupts();
    int buffer = 0;
    EXPECT_EQ(pc::physical_address(&buffer), 0x012350u);
    // Port 0x322 is 802, 0x324 is 804 and 0x320 is 800; the values 0x84 and 0x3227 are 132 and
    // 12839.
    const std::vector<std::string> expected{"rb 802", "wb 804 132", "rw 800", "ww 800 12839",
                                            "cli", "sti"};
    EXPECT_EQ(backend.log, expected);
}

TEST_F(PortLayer, TheConsoleSeesTheInterruptFlagThePortLayerSet) {
    pc::disable_interrupts();
    EXPECT_FALSE(platform::interrupts_enabled());
    // A save-and-restore inside that stretch must not turn them back on.
    const bool saved = pc::save_interrupts_and_disable();
    // The flag was already clear when it was saved, so saved should be false and the restore must
    // leave interrupts off. A restore that enabled them regardless would fail the next check.
    pc::restore_interrupts(saved);
    EXPECT_FALSE(platform::interrupts_enabled());
    pc::enable_interrupts();
    EXPECT_TRUE(platform::interrupts_enabled());
}

}  // namespace
}  // namespace quarnex
