#include "sim/sim_clock.h"

#include <limits>
#include <thread>

namespace quarnex::sim {
namespace {

// How often the pacing looks at the wall clock, in simulated time, and how
// far behind it the clock may fall before the pacing starts afresh.
constexpr std::uint64_t kPaceStepNs = 1'000'000;
constexpr std::uint64_t kMaxLagNs = 50'000'000;

}  // namespace

SimClock::SimClock(bool realtime)
    : next_pace_ns_(realtime ? 0 : std::numeric_limits<std::uint64_t>::max()),
      wall_start_(std::chrono::steady_clock::now()) {}

void SimClock::pace() {
    using namespace std::chrono;
    const auto wall_ns = static_cast<std::uint64_t>(
        duration_cast<nanoseconds>(steady_clock::now() - wall_start_).count());
    if (now_ns_ > wall_ns) {
        std::this_thread::sleep_for(nanoseconds(now_ns_ - wall_ns));
    } else if (wall_ns - now_ns_ > kMaxLagNs) {
        wall_start_ = steady_clock::now() - nanoseconds(now_ns_);
    }
    next_pace_ns_ = now_ns_ + kPaceStepNs;
}

}  // namespace quarnex::sim
