#include "sim/board/sim_clock.h"

#include <thread>

namespace quarnex::sim {
namespace {

// How often the pacing looks at the wall clock, in simulated time, and how
// far behind it the clock may fall before the pacing starts afresh.
constexpr std::uint64_t kPaceStepNs = 1'000'000;
constexpr std::uint64_t kMaxLagNs = 50'000'000;

}  // namespace

SimClock::SimClock(std::uint64_t io_cost_ns, bool realtime)
    : io_cost_ns_(io_cost_ns),
      pacing_(realtime),
      wall_start_(std::chrono::steady_clock::now()) {}

void SimClock::pace() {
    using namespace std::chrono;
    const std::uint64_t t = now();
    const auto wall_ns = static_cast<std::uint64_t>(
        duration_cast<nanoseconds>(steady_clock::now() - wall_start_).count());
    if (t > wall_ns) {
        std::this_thread::sleep_for(nanoseconds(t - wall_ns));
    } else if (wall_ns - t > kMaxLagNs) {
        wall_start_ = steady_clock::now() - nanoseconds(t);
    }
    next_pace_ns_ = t + kPaceStepNs;
}

}  // namespace quarnex::sim
