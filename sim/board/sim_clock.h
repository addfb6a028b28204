// The simulated machine's clock: integer nanoseconds since power-on, moved
// on by everything that takes time on the machine (a port access, a keyboard
// status test, the drive's mechanics). It can also hold the machine to the
// wall clock, so that a run takes as long as it would on the real drive.
#pragma once

#include <chrono>
#include <cstdint>

namespace quarnex::sim {

// How the adapter uses the drive's time. Counted: its commands still end
// after their few status polls and the clock leaps over the drive's time
// (tests and automation stay fast, the times are still known). Real: a
// command ends only once its time has passed on the clock, so the program's
// polls must cover it.
enum class TimingMode : std::uint8_t { Counted, Real };

struct ClockConfig {
    std::uint64_t io_cost_ns = 1000;  // one port access or keyboard status test
    TimingMode mode = TimingMode::Counted;
    bool realtime = false;  // pace the clock to the wall clock
    // Work out each command's drive time (the heads' seeks, the platter's
    // angle, each sector's slot). It is shown only with a clock option or in
    // the trace, and working it out costs a whole-disk pass several per cent,
    // so a run that shows none leaves it out; real timing and pacing need it
    // and imply it, and so does a trace.
    bool work_out_drive_time = false;
};

// The port accesses are counted rather than added up one by one: the
// machine makes millions of them in a whole-disk pass, and the time they
// stand for is only asked for now and then.
class SimClock {
public:
    explicit SimClock(std::uint64_t io_cost_ns = 1000, bool realtime = false);

    std::uint64_t now() const { return base_ns_ + accesses_ * io_cost_ns_; }
    // A port access or a keyboard status test.
    void access() { ++accesses_; }
    void access(std::uint64_t count) { accesses_ += count; }
    void advance(std::uint64_t ns) {
        base_ns_ += ns;
        pace_if_due();
    }
    // Moves the clock on to `t` (never back).
    void leap_to(std::uint64_t t) {
        const std::uint64_t n = now();
        if (t > n) advance(t - n);
    }
    // With realtime pacing, sleeps while the clock is ahead of the wall
    // clock; the machine calls it where it waits (status polls, leaps).
    void pace_if_due() {
        if (pacing_ && now() >= next_pace_ns_) pace();
    }

private:
    // A clock that fell far behind the wall clock (the program sat waiting
    // for a key, which costs the machine no time) is not made to race to
    // catch up: the wall clock is taken as the new start instead.
    void pace();

    std::uint64_t base_ns_ = 0;
    std::uint64_t accesses_ = 0;
    std::uint64_t io_cost_ns_;
    bool pacing_;
    std::uint64_t next_pace_ns_ = 0;
    std::chrono::steady_clock::time_point wall_start_;
};

}  // namespace quarnex::sim
