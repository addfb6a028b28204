/*
 * Decides which device answers a port access and refuses wiring in which two devices would share a
 * port. claim_ports hands a list of claims to Bus::claim, which stores each accepted one and
 * refills a lookup table through route_by_search.
 */
#include "sim/board/bus.h"

#include <cstdio>

namespace quarnex::sim {

namespace {

std::string range_text(std::uint16_t first, std::uint16_t last) {
    char text[32];
    if (first == last) std::snprintf(text, sizeof text, "port 0x%X", static_cast<unsigned>(first));
    else std::snprintf(text, sizeof text, "ports 0x%X to 0x%X", static_cast<unsigned>(first), static_cast<unsigned>(last));
    return text;
}

}  // namespace

Result<void> Bus::claim(std::uint16_t first, std::uint16_t last, Width width, PortDevice& device) {
    if (last < first) return Failure{"the claim of " + range_text(first, last) + " ends before it begins"};
    for (const Claim& c : claims_) {
        // Both ends are inclusive, so 0x10 to 0x17 and 0x17 to 0x1F overlap at 0x17. A refused
        // claim leaves the claims and the table as they were.
        if (first <= c.last && c.first <= last)
            return Failure{"the claim of " + range_text(first, last) + " overlaps the claim of " +
                           range_text(c.first, c.last)};
    }
    // The device is kept by address and must outlive its use through the bus.
    claims_.push_back(Claim{first, last, width, &device});
    for (std::uint16_t p = 0; p < kTabledPorts; ++p) {
        // Each port has two neighbouring entries, byte then word: port 3 uses 6 and 7.
        table_[2 * p] = route_by_search(p, Width::Byte);
        table_[2 * p + 1] = route_by_search(p, Width::Word);
    }
    return done();
}

Bus::Route Bus::route_by_search(std::uint16_t port, Width width) const {
    // A word access touches port and port + 1; it hits a claim when either does.
    const std::uint32_t end = width == Width::Word ? port + 1u : port;
    for (const Claim& c : claims_) {
        if (port > c.last || end < c.first) continue;
        // A word access fits only at the claim's first port; one starting a port earlier still
        // hits it, as WrongWidth.
        const bool fits = c.width == width && (width == Width::Byte || port == c.first);
        return Route{fits ? RouteKind::Device : RouteKind::WrongWidth, c.device, c.width};
    }
    return Route{};
}

std::string_view width_name(Width width) { return width == Width::Byte ? "byte" : "word"; }

// Carries on after a failure so that every bad claim is logged, but returns only the first one's
// reason.
Result<void> claim_ports(Bus& bus, std::span<const PortClaim> claims, ViolationLog& log) {
    Result<void> wired = done();
    for (const PortClaim& claim : claims) {
        const Result<void> claimed = bus.claim(claim.first, claim.last, claim.width, *claim.device);
        if (claimed) continue;
        const std::string problem = "the " + std::string(claim.name) + " cannot be wired: " + claimed.error();
        log.record(problem, claim.first, 0, "bus");
        if (wired) wired = Failure{"the simulated machine is wired wrong: " + problem};
    }
    return wired;
}

}  // namespace quarnex::sim
