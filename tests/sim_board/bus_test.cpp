// Port routing by number and width.
#include <gtest/gtest.h>

#include "sim/board/bus.h"

namespace quarnex {
using namespace sim;
namespace {

struct NullDevice : PortDevice {
    std::uint16_t read(std::uint16_t, Width) override { return 0; }
    void write(std::uint16_t, Width, std::uint16_t) override {}
    std::string state_name() const override { return "null"; }
};

class BusTest : public ::testing::Test {
protected:
    // Claims include both end ports. The word range and the byte port at 0x322 touch, while 0x323,
    // 0x0FF and 0x108 stay free for the tests to probe the edges. A failed assertion here keeps
    // the test body from running on a half-wired bus.
    void SetUp() override {
        ASSERT_TRUE(bus.claim(0x320, 0x321, Width::Word, data));
        ASSERT_TRUE(bus.claim(0x322, 0x322, Width::Byte, status));
        ASSERT_TRUE(bus.claim(0x100, 0x107, Width::Byte, pos));
    }
    Bus bus;
    // Routes hand back pointers to these members, so they have to live as long as the bus is asked
    // for routes.
    NullDevice data, status, pos;
};

// An access is routed only if its width and position fit the claim. If just one of its bytes falls
// on a claimed port it is WrongWidth and still names a device; Unclaimed, with a null device,
// needs all its bytes to be free.
TEST_F(BusTest, RoutesEachAccessToItsDeviceOrSaysWhyNot) {
    struct Row {
        std::uint16_t port;
        Width width;
        Bus::RouteKind kind;
        PortDevice* device;
    };
    // A word at 0x321 covers 0x321 and 0x322, which have different owners, and the lower byte's
    // owner is named. At 0x31F the lower byte is free, so the owner of 0x320 is named instead.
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

TEST_F(BusTest, OverlappingOrBackwardClaimsAreRefusedWithTheRangesNamed) {
    NullDevice other;
    struct Row {
        std::uint16_t first;
        std::uint16_t last;
        Width width;
        const char* reason;
    };
    // The first range crosses two claims, and the text names the one at 0x320, which is the lower
    // and was made first. The range from 0xF0 meets a claim only at its last port, 0x100, so the
    // end counts. The backward range touches no claimed port and is refused for its order alone.
    const Row rows[] = {
        {0x321, 0x322, Width::Byte, "the claim of ports 0x321 to 0x322 overlaps the claim of ports 0x320 to 0x321"},
        {0x322, 0x322, Width::Byte, "the claim of port 0x322 overlaps the claim of port 0x322"},
        {0x107, 0x10A, Width::Byte, "the claim of ports 0x107 to 0x10A overlaps the claim of ports 0x100 to 0x107"},
        {0x0F0, 0x100, Width::Byte, "the claim of ports 0xF0 to 0x100 overlaps the claim of ports 0x100 to 0x107"},
        {0x31F, 0x320, Width::Word, "the claim of ports 0x31F to 0x320 overlaps the claim of ports 0x320 to 0x321"},
        {0x10A, 0x108, Width::Byte, "the claim of ports 0x10A to 0x108 ends before it begins"},
    };
    for (const Row& row : rows) {
        // Each row is tried on the same bus, so a claim wrongly accepted would also disturb the
        // rows and checks after it.
        const Result<void> claimed = bus.claim(row.first, row.last, row.width, other);
        ASSERT_FALSE(claimed) << std::hex << row.first << ".." << row.last;
        EXPECT_EQ(claimed.error(), row.reason);
    }
    // Nothing of a refused claim was taken: the old owners still answer, and
    // the ports next to them are free.
    EXPECT_EQ(bus.route(0x322, Width::Byte).device, &status);
    EXPECT_EQ(bus.route(0x100, Width::Byte).device, &pos);
    EXPECT_EQ(bus.route(0x108, Width::Byte).kind, Bus::RouteKind::Unclaimed);
    // This is the first port of the refused range 0xF0 to 0x100, which would be taken if ports
    // were claimed one by one up to the clash.
    EXPECT_EQ(bus.route(0x0F0, Width::Byte).kind, Bus::RouteKind::Unclaimed);
    // Succeeds only if the refused 0x107 to 0x10A left its free ports alone.
    EXPECT_TRUE(bus.claim(0x108, 0x10A, Width::Byte, other));
    EXPECT_EQ(bus.route(0x109, Width::Byte).device, &other);
    EXPECT_TRUE(bus.claim(0x323, 0x323, Width::Byte, other));  // just past a claim's end
    EXPECT_TRUE(bus.claim(0x0FF, 0x0FF, Width::Byte, other));  // just before a claim's start
}

// A machine's wiring as a table: a clean one is claimed whole and records
// nothing; a range that lands on another device's ports is the wiring fault
// named, recorded as a violation, and the ranges after it still go in.
TEST(ClaimPorts, AWiringFaultIsRecordedAndReportedAndTheRestIsStillWired) {
    NullDevice first, second, third;
    {
        // The clean table gets its own bus and log, so that neither its claims nor its empty log
        // mix with the faulty table below.
        Bus bus;
        ViolationLog log;
        // One device may hold several ranges of different widths, as the second does here.
        const PortClaim clean[] = {{0x96, 0x96, Width::Byte, &first, "first"},
                                   {0x320, 0x321, Width::Word, &second, "second"},
                                   {0x322, 0x322, Width::Byte, &second, "second"}};
        const Result<void> wired = claim_ports(bus, clean, log);
        EXPECT_TRUE(wired) << wired.error();
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(bus.route(0x322, Width::Byte).device, &second);
    }
    Bus bus;
    ViolationLog log;
    // Two rows fail: the second's byte range meets the first at 0x321, and the last row repeats
    // the port that the third has just taken. Rows are claimed in order, so the earlier one keeps
    // a disputed port.
    const PortClaim faulty[] = {{0x320, 0x321, Width::Word, &first, "first"},
                                {0x321, 0x322, Width::Byte, &second, "second"},  // over first's high half
                                {0x324, 0x324, Width::Byte, &third, "third"},
                                {0x324, 0x324, Width::Byte, &second, "second"}};
    const Result<void> wired = claim_ports(bus, faulty, log);
    ASSERT_FALSE(wired);
    EXPECT_EQ(wired.error(),
              "the simulated machine is wired wrong: the second cannot be wired: the claim of ports 0x321 to 0x322 "
              "overlaps the claim of ports 0x320 to 0x321");
    ASSERT_EQ(log.all().size(), 2u);  // each refusal, the first one reported
    EXPECT_EQ(log.all()[0].port, 0x321);
    EXPECT_EQ(log.all()[0].state, "bus");
    // The log entry carries only the row's own complaint; the returned error puts the sentence
    // about the machine's wiring in front of it.
    EXPECT_EQ(log.all()[1].description,
              "the second cannot be wired: the claim of port 0x324 overlaps the claim of port 0x324");
    EXPECT_EQ(bus.route(0x324, Width::Byte).device, &third);
    // Only 0x321 was disputed, but the refusal covers the whole range, so 0x322 has no owner
    // either.
    EXPECT_EQ(bus.route(0x322, Width::Byte).kind, Bus::RouteKind::Unclaimed);
}

}  // namespace
}  // namespace quarnex
