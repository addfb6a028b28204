// A trace of everything that crosses the machine's ports, one line each, for a
// person to read: direction, width, port, value, and the state of the device
// after the access; violations are marked "!!". A run of identical lines (a
// wait polling the status register) is written once with a repeat count.
// When no file is open every call returns at once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "sim/board/bus.h"
#include "sim/board/violations.h"

namespace quarnex::sim {

class Trace {
public:
    Trace() = default;
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;
    ~Trace() { close(); }

    // Opens (truncates) the file. On failure the trace stays off and error()
    // says why.
    bool open(const std::string& path);
    void close();
    bool enabled() const { return out_ != nullptr; }
    const std::string& error() const { return error_; }

    void port_read(Width width, std::uint16_t port, std::uint16_t value, std::string_view device,
                   std::string_view state) {
        if (out_ != nullptr) access('<', width, port, value, device, state);
    }
    void port_write(Width width, std::uint16_t port, std::uint16_t value, std::string_view device,
                    std::string_view state) {
        if (out_ != nullptr) access('>', width, port, value, device, state);
    }
    void violation(const Violation& v) {
        if (out_ != nullptr) line("!! " + describe(v));
    }
    void note(std::string_view text) {
        if (out_ != nullptr) line("-- " + std::string(text));
    }

private:
    void access(char direction, Width width, std::uint16_t port, std::uint16_t value,
                std::string_view device, std::string_view state);
    void line(const std::string& text);
    void flush_repeats();

    std::FILE* out_ = nullptr;
    std::string error_;
    std::string last_;
    std::uint64_t repeats_ = 0;
};

}  // namespace quarnex::sim
