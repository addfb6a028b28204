#include "sim/board/violations.h"

#include <cstdio>

namespace quarnex::sim {

void ViolationLog::record(std::string description, std::uint16_t port, std::uint16_t value,
                          std::string state) {
    Violation v{std::move(description), port, value, std::move(state)};
    if (listener_) listener_(v);
    if (entries_.size() < kCapacity) {
        entries_.push_back(std::move(v));
    } else {
        ++dropped_;
    }
    // Counted once the entry is in place: a reader of total() finds at
    // least that many in the list or among the dropped.
    total_.fetch_add(1, std::memory_order_release);
}

void ViolationLog::clear() {
    entries_.clear();
    dropped_ = 0;
    total_.store(0, std::memory_order_relaxed);
}

std::string hex_text(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string describe(const Violation& violation) {
    char where[64];
    std::snprintf(where, sizeof where, " (port 0x%03X, value 0x%02X, state ", violation.port,
                  violation.value);
    return violation.description + where + violation.state + ")";
}

}  // namespace quarnex::sim
