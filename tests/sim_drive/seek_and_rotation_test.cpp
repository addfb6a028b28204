// The drive's mechanics on their own: where the platter stands at a moment
// of the clock, and how long the heads take to seek.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "sim/drive/rotation.h"
#include "sim/drive/seek_profile.h"

namespace quarnex {
using namespace sim;
namespace {

// Checks times that follow from arithmetic: byte offsets on a turning track become nanoseconds,
// and cylinder distances become seek times read off a three-point profile. The rotation tests
// compare Rotation with expected waits worked out through bytes_ns, then require SlotTimes, which
// works from stored slot times, to give exactly the same passes as Rotation. The seek tests go
// from profile and distance to a time, then cover the text form a profile is parsed from and
// described in. Nothing is shared between tests except the constants and bytes_ns.
constexpr double kRev = 16'666'667.0;  // ns, 3,600 rpm
// Nanoseconds in a millisecond, for expectations written in ms against results in ns.
constexpr double kMs = 1e6;

// Nanoseconds for `bytes` of a track of `per_track` bytes to pass.
double bytes_ns(double bytes, double per_track = 10416) { return bytes * kRev / per_track; }

// A slot can only be caught at its start, so a moment 1 ns past it waits for nearly the whole next
// turn. Slots are packed from the index: slot 1 of 17 starts 569 bytes in, about 910,458 ns, and
// 17 slots fill 9,673 of the 10,416 bytes, leaving a gap before the index.
TEST(Rotation, TimeToReachASlotFromAnyAngle) {
    struct Case {
        const char* what;
        std::uint32_t bytes_per_track;
        std::uint64_t t;
        std::size_t ids;
        std::size_t slot;
        double wait_ns;
    };
    // Drops the fraction of a nanosecond, so a moment meant to be a slot's start falls at or just
    // before it, not after it, where the slot would already be missed.
    const auto at = [](double ns) { return static_cast<std::uint64_t>(ns); };
    const Case cases[] = {
        {"at the index, slot 0", 10416, 0, 17, 0, 0},
        {"at the index, slot 1", 10416, 0, 17, 1, bytes_ns(569)},
        {"at the index, last of 17", 10416, 0, 17, 16, bytes_ns(16 * 569)},
        {"just past slot 0's start: a whole turn", 10416, 1, 17, 0, kRev - 1},
        {"half a turn in, slot 0 at the next index", 10416, at(kRev / 2), 17, 0, kRev - at(kRev / 2)},
        {"five turns and one slot in: slot 1 is there", 10416, at(5 * kRev + bytes_ns(569)), 17, 1, 0},
        {"end of slot 16, slot 16 again", 10416, at(bytes_ns(17 * 569)) + 1, 17, 16, kRev - bytes_ns(569)},
        {"18 IDs have 572-byte slots", 10416, 0, 18, 17, bytes_ns(17 * 572)},
        {"RLL, last of 26", 15625, 0, 26, 25, bytes_ns(25 * 572, 15625)},
        {"RLL, from the gap after the last slot", 15625, at(bytes_ns(26 * 572, 15625)), 26, 0,
         kRev - bytes_ns(26 * 572, 15625)},
    };
    for (const Case& c : cases) {
        const Rotation r(c.bytes_per_track);
        const Rotation::Pass pass = r.slot_pass(c.t, c.ids, c.slot);
        // The subtraction is unsigned: a pass that started before c.t would wrap to a huge wait
        // and fail. The 2 ns leave room for rounding at both ends.
        EXPECT_NEAR(static_cast<double>(pass.start - c.t), c.wait_ns, 2.0) << c.what;
        // Up to 17 IDs a slot takes 569 bytes, while the cases with 18 and 26 IDs use 572. The
        // count decides this and not the track's length, as 18 IDs on 10,416 bytes show.
        const double slot_bytes = c.ids <= 17 ? 569 : 572;
        EXPECT_NEAR(static_cast<double>(pass.end - pass.start), bytes_ns(slot_bytes, c.bytes_per_track), 2.0)
            << c.what;
    }
}

TEST(Rotation, SlotTimesWorkedOutOnceAgreeWithTheRotation) {
    // One object serves all three track formats, so values left from an earlier use() would show
    // up as differences in the next round.
    SlotTimes times;
    for (const auto& [bytes, ids] : {std::pair{10416u, 17u}, std::pair{10416u, 18u}, std::pair{15625u, 26u}}) {
        times.use(bytes, ids);
        const Rotation r(bytes);
        // The data of a slot begins 40 bytes after the slot does, which takes less time on the
        // longer track.
        EXPECT_NEAR(static_cast<double>(times.data_lead_ns()), bytes_ns(40, bytes), 1.0);
        // The moments are the index itself, just past it, and 123,456,789 ns, which is seven turns
        // and about 0.41 of another, in the middle of the track.
        for (const std::uint64_t t : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{123'456'789}}) {
            for (std::size_t slot = 0; slot < ids; ++slot) {
                const auto a = times.pass(t, slot);
                const auto b = r.slot_pass(t, ids, slot);
                // Equality is exact here, with no tolerance: both classes must round the same way,
                // or times from one could not be mixed with times from the other.
                EXPECT_EQ(a.start, b.start) << bytes << "/" << ids << " slot " << slot << " from " << t;
                EXPECT_EQ(a.end, b.end) << bytes << "/" << ids << " slot " << slot << " from " << t;
                // From the end of the pass before, by its angle.
                const std::size_t before = (slot + ids - 1) % ids;
                const auto prior = times.pass(t, before);
                // pass_at takes the angle along with the time. The end of one slot is where the
                // next begins, so a rounding slip of 1 ns here would cost a whole turn. For slot 0
                // the slot before is the last one, and the way leads across the gap and the index.
                const auto c = times.pass_at(prior.end, times.end_angle(before), slot);
                const auto d = r.slot_pass(prior.end, ids, slot);
                EXPECT_EQ(c.start, d.start) << bytes << "/" << ids << " slot " << slot << " after " << before;
                EXPECT_EQ(c.end, d.end) << bytes << "/" << ids << " slot " << slot << " after " << before;
            }
        }
    }
}

// A moment exactly on the index counts as that index, with no wait: 16,666,667 gives itself, while
// 5 ns after the seventh turn gives the eighth.
TEST(Rotation, TheIndexComesOnceARevolution) {
    EXPECT_EQ(Rotation::next_index(0), 0u);
    EXPECT_EQ(Rotation::next_index(1), 16'666'667u);
    EXPECT_EQ(Rotation::next_index(16'666'667), 16'666'667u);
    EXPECT_EQ(Rotation::next_index(7 * 16'666'667 + 5), 8 * 16'666'667u);
}

// Times run in straight lines between three points: one cylinder, the average distance and the
// full stroke. On 615 cylinders these lie at 1, 205 and 614, so distance 100 is 99 of 204 steps
// from 20 to 65 ms, about 41.84 ms. Where points fall together on a tiny drive, one cylinder wins
// over the full stroke.
TEST(SeekProfile, SeeksTakeTheProfilesTimes) {
    struct Case {
        const char* what;
        // The profile's values are microseconds in the order one cylinder, average, full stroke,
        // settle.
        SeekProfile profile;
        std::uint32_t cylinders;
        std::uint32_t distance;
        double ms;
    };
    const SeekProfile d = kDefaultSeekProfile;
    const Case cases[] = {
        {"no move", d, 615, 0, 0},
        {"one cylinder", d, 615, 1, 20},
        {"the average distance, a third of the drive", d, 615, 205, 65},
        {"the full stroke", d, 615, 614, 150},
        {"between one and the average", d, 615, 100, 20 + 45.0 * 99 / 204},
        {"between the average and the full stroke", d, 615, 410, 65 + 85.0 * 205 / 409},
        {"further than the drive: the full stroke", d, 615, 900, 150},
        {"two cylinders: every seek is one cylinder", d, 2, 1, 20},
        {"three cylinders: two is the full stroke", d, 3, 2, 150},
        {"another profile, one cylinder", {10'000, 40'000, 100'000, 2'000}, 1000, 1, 10},
        {"another profile, average", {10'000, 40'000, 100'000, 2'000}, 1000, 333, 40},
        {"another profile, full stroke", {10'000, 40'000, 100'000, 2'000}, 1000, 999, 100},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(static_cast<double>(seek_time_ns(c.profile, c.distance, c.cylinders)), c.ms * kMs, 1.0)
            << c.what;
    }
}

// The average seek time is given for a third of the cylinders, rounded to
// the nearest: 615 / 3 = 205, 614 / 3 = 204.67 (205), 613 / 3 = 204.33
// (204). A seek over that distance takes the average time, one cylinder
// less or more does not.
TEST(SeekProfile, TheAverageSeekLiesAtAThirdOfTheCylindersForEveryCount) {
    struct Case {
        std::uint32_t cylinders, third;
    };
    // Five is the smallest count here: its third is 2, so one cylinder less is still a real move
    // and one more, 3, is still short of the full stroke of 4.
    for (const Case c : {Case{615, 205}, Case{614, 205}, Case{613, 204}, Case{2048, 683}, Case{2047, 682},
                         Case{2046, 682}, Case{8, 3}, Case{7, 2}, Case{6, 2}, Case{5, 2}}) {
        EXPECT_EQ(average_seek_distance(c.cylinders), c.third) << c.cylinders;
        const std::uint64_t average = kDefaultSeekProfile.average_us * std::uint64_t{1000};
        EXPECT_EQ(seek_time_ns(kDefaultSeekProfile, c.third, c.cylinders), average) << c.cylinders;
        EXPECT_LT(seek_time_ns(kDefaultSeekProfile, c.third - 1, c.cylinders), average) << c.cylinders;
        EXPECT_GT(seek_time_ns(kDefaultSeekProfile, c.third + 1, c.cylinders), average) << c.cylinders;
    }
}

TEST(SeekProfile, ParsesMillisecondsAndRefusesWhatCannotBe) {
    struct Good {
        const char* text;
        SeekProfile profile;
    };
    // Without a fourth number the settle time is 3 ms, but no more than the one-cylinder seek:
    // 2.5/10/20 settles in 2.5 ms. Equal seek times and a settle time of 0 are allowed.
    const Good good[] = {
        {"20/65/150", {20'000, 65'000, 150'000, 3'000}},
        {"20/65/150/5", {20'000, 65'000, 150'000, 5'000}},
        {"2.5/10/20", {2'500, 10'000, 20'000, 2'500}},
        {"8/28/65/1.25", {8'000, 28'000, 65'000, 1'250}},
        {"3/3/3/0", {3'000, 3'000, 3'000, 0}},
    };
    for (const Good& g : good) {
        const Result<SeekProfile> parsed = parse_seek_profile(g.text);
        ASSERT_TRUE(parsed) << g.text << ": " << parsed.error();
        EXPECT_EQ(*parsed, g.profile) << g.text;
    }
    // Besides malformed text, this covers numbers that parse but do not fit together: times that
    // fall with distance, a settle time of 30 ms above the 20 ms seek, and a one-cylinder seek of
    // 0.
    for (const char* bad : {"", "20/65", "20/65/150/3/1", "65/20/150", "20/150/65", "20/65/150/30", "a/b/c",
                            "20.1234/65/150", "20//150", "-1/2/3", "0/1/2", "20/65/150000", "20 /65/150",
                            "20/65/150/"}) {
        const Result<SeekProfile> parsed = parse_seek_profile(bad);
        EXPECT_FALSE(parsed) << '"' << bad << '"';
        EXPECT_FALSE(parsed.error().empty()) << '"' << bad << '"';
    }
}

TEST(SeekProfile, DescribesItselfInMilliseconds) {
    EXPECT_EQ(describe(kDefaultSeekProfile), "20/65/150 ms, settle 3 ms");
    // Trailing zeros are dropped: 20,250 us reads 20.25 and 10,000 us reads 10.
    EXPECT_EQ(describe(SeekProfile{2'500, 10'000, 20'250, 1'000}), "2.5/10/20.25 ms, settle 1 ms");
}

}  // namespace
}  // namespace quarnex
