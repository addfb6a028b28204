// The I/O bus of the simulated machine: routes a port number and an access
// width to the device that claimed the port. A port nobody claimed, and an
// access of the wrong width, are explicit results, not silent defaults.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <span>
#include <string_view>
#include <vector>

#include "result/result.h"
#include "sim/board/violations.h"

namespace quarnex::sim {

enum class Width : std::uint8_t { Byte, Word };

// The processor's interrupt flag as the port layer sets it. Devices that must
// be programmed with interrupts off look here. `disabled_stretches` counts the
// disable calls, so a device can tell one stretch from the next.
struct Cpu {
    bool interrupts_enabled = true;
    std::uint64_t disabled_stretches = 0;
};

class PortDevice {
public:
    virtual ~PortDevice() = default;
    virtual std::uint16_t read(std::uint16_t port, Width width) = 0;
    virtual void write(std::uint16_t port, Width width, std::uint16_t value) = 0;
    // A string of words written to one port (see PortBackend::write_words).
    virtual void write_words(std::uint16_t port, const std::uint8_t* bytes, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i)
            write(port, Width::Word, static_cast<std::uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    }
    // The device's state after an access, for the trace and for violations.
    virtual std::string state_name() const = 0;
};

class Bus {
public:
    enum class RouteKind : std::uint8_t { Device, WrongWidth, Unclaimed };
    struct Route {
        RouteKind kind = RouteKind::Unclaimed;
        PortDevice* device = nullptr;
        Width claimed_width = Width::Byte;
    };

    // Claims ports first..last for accesses of one width. A word claim
    // covers the pair first, first+1 and is reached at `first` only. Claims
    // nothing, and says why, when the range is empty or overlaps an earlier
    // claim (two devices answering one port is a wiring fault).
    Result<void> claim(std::uint16_t first, std::uint16_t last, Width width, PortDevice& device);

    Route route(std::uint16_t port, Width width) const {
        if (const Route* r = tabled_route(port, width)) return *r;
        return route_by_search(port, width);
    }
    // The route of a low port in place (nullptr above them), so that a poll
    // reads the table entry instead of copying it.
    const Route* tabled_route(std::uint16_t port, Width width) const {
        return port < kTabledPorts ? &table_[2 * port + (width == Width::Word ? 1 : 0)] : nullptr;
    }

private:
    struct Claim {
        std::uint16_t first;
        std::uint16_t last;
        Width width;
        PortDevice* device;
    };
    Route route_by_search(std::uint16_t port, Width width) const;

    std::vector<Claim> claims_;
    // The routes of the low ports, where every device of the machine sits,
    // worked out once per claim: a status poll costs a lookup, not a search.
    static constexpr std::uint16_t kTabledPorts = 0x400;
    std::array<Route, 2 * kTabledPorts> table_{};
};

std::string_view width_name(Width width);

// One device's ports, as a machine's wiring names them.
struct PortClaim {
    std::uint16_t first;
    std::uint16_t last;
    Width width;
    PortDevice* device;
    std::string_view name;  // the device, for the message
};

// Claims each range in turn. A range the bus refuses (two devices on one
// port: a wiring fault of the simulator's, not a slip of the program) is
// recorded in `log` and the rest are still claimed; fails with the first.
Result<void> claim_ports(Bus& bus, std::span<const PortClaim> claims, ViolationLog& log);

}  // namespace quarnex::sim
