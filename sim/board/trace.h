// A trace of everything that crosses the machine's ports, one line each, for a
// person to read: direction, width, port, value, and the state of the device
// after the access; violations are marked "!!". A run of identical lines (a
// wait polling the status register) is written once with a repeat count.
// When no file is open every call returns at once. A write that fails (the
// disk is full, the reader of a FIFO went away) closes the trace and tells
// the listener set with on_write_failure, once.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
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
    // Writes out what is buffered and closes the file; a failure is left in
    // error() (the listener is not called: the run is ending).
    void close();
    bool enabled() const { return out_ != nullptr; }
    const std::string& error() const { return error_; }
    // Called with error() when a write fails; the trace is off by then.
    void on_write_failure(std::function<void(const std::string&)> listener) {
        write_failure_ = std::move(listener);
    }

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
    // After a stdio call: a failed one ends the trace.
    void check(bool ok);
    void check_close(std::FILE* out);
    void fail();

    std::FILE* out_ = nullptr;
    std::string path_;
    std::string error_;
    std::function<void(const std::string&)> write_failure_;
    bool closing_ = false;  // a failure while closing is left in error_ alone
    std::string last_;
    std::uint64_t repeats_ = 0;
};

}  // namespace quarnex::sim
