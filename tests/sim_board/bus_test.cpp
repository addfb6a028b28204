// Port routing by number and width.
#include <gtest/gtest.h>

#include "sim/board/bus.h"

namespace quarnex::sim {
namespace {

// Does nothing on access, because these tests compare only which device's address a route returns.
struct NullDevice : PortDevice {
    std::uint16_t read(std::uint16_t, Width) override { return 0; }
    void write(std::uint16_t, Width, std::uint16_t) override {}
    std::string state_name() const override { return "null"; }
};

class BusTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The three claims cover a single word port pair, a single byte port and a range of byte
        // ports. They leave 0x323 and 0x108 free as the nearest unclaimed neighbours.
        ASSERT_TRUE(bus.claim(0x320, 0x321, Width::Word, data));
        ASSERT_TRUE(bus.claim(0x322, 0x322, Width::Byte, status));
        ASSERT_TRUE(bus.claim(0x100, 0x107, Width::Byte, pos));
    }
    Bus bus;
    NullDevice data, status, pos;
};

TEST_F(BusTest, RoutesEachAccessToItsDeviceOrSaysWhyNot) {
    struct Row {
        std::uint16_t port;
        Width width;
        Bus::RouteKind kind;
        PortDevice* device;
    };
    // A wrong-width route still names the device it ran into, while an unclaimed one carries null.
    // A word access touches two ports, so 0x31F as a word reaches data through 0x320 although
    // 0x31F itself is unclaimed.
    const Row rows[] = {
        {0x320, Width::Word, Bus::RouteKind::Device, &data},
        {0x320, Width::Byte, Bus::RouteKind::WrongWidth, &data},
        {0x321, Width::Byte, Bus::RouteKind::WrongWidth, &data},
        {0x321, Width::Word, Bus::RouteKind::WrongWidth, &data},  // misaligned: half of it is 0x322
        {0x322, Width::Byte, Bus::RouteKind::Device, &status},
        {0x322, Width::Word, Bus::RouteKind::WrongWidth, &status},
        {0x31F, Width::Word, Bus::RouteKind::WrongWidth, &data},  // its high half is 0x320
        {0x100, Width::Byte, Bus::RouteKind::Device, &pos},
        {0x107, Width::Byte, Bus::RouteKind::Device, &pos},
        {0x108, Width::Byte, Bus::RouteKind::Unclaimed, nullptr},
        {0x323, Width::Byte, Bus::RouteKind::Unclaimed, nullptr},
        {0x0FF, Width::Byte, Bus::RouteKind::Unclaimed, nullptr},
    };
    for (const Row& row : rows) {
        const Bus::Route route = bus.route(row.port, row.width);
        EXPECT_EQ(route.kind, row.kind) << std::hex << row.port << " " << width_name(row.width);
        EXPECT_EQ(route.device, row.device) << std::hex << row.port << " " << width_name(row.width);
    }
}

TEST_F(BusTest, OverlappingClaimsAreRefused) {
    NullDevice other;
    // This range runs into both data and status; the next one shares only its first port, 0x107,
    // with pos.
    EXPECT_FALSE(bus.claim(0x321, 0x322, Width::Byte, other));
    EXPECT_FALSE(bus.claim(0x107, 0x10A, Width::Byte, other));
    EXPECT_EQ(bus.route(0x322, Width::Byte).device, &status);
    // Succeeds only if the refused claim of 0x107 to 0x10A left none of its free ports taken.
    EXPECT_TRUE(bus.claim(0x108, 0x10A, Width::Byte, other));
    EXPECT_EQ(bus.route(0x109, Width::Byte).device, &other);
}

}  // namespace
}  // namespace quarnex::sim
