/*
 * Reads seek times from text, checks them, prints them back and works out from them how long a
 * head movement takes. Parsed text passes through the same check that callers can run on a profile
 * of their own. seek_time_ns() makes no check itself: its unsigned subtractions count on a profile
 * that has passed.
 */
#include "sim/drive/seek_profile.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>
#include <vector>

namespace quarnex::sim {
namespace {

// The limit keeps microseconds well inside 32 bits.
constexpr std::uint32_t kMaxSeekUs = 100'000'000;

// Milliseconds with up to three decimals, as microseconds.
std::optional<std::uint32_t> parse_ms(std::string_view text) {
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    std::string_view fraction = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    // Both sides of a point need digits, so "5." and ".5" are refused, as is a fourth decimal.
    if (whole.empty() || (dot != std::string_view::npos && (fraction.empty() || fraction.size() > 3)))
        return std::nullopt;
    std::uint64_t ms = 0;
    auto [end, ec] = std::from_chars(whole.data(), whole.data() + whole.size(), ms);
    // The end test refuses trailing characters such as "20x". Bounding ms before the
    // multiplication keeps the result in range; 100000.999 still passes here and is left to
    // check_seek_profile().
    if (ec != std::errc{} || end != whole.data() + whole.size() || ms > kMaxSeekUs / 1000) return std::nullopt;
    std::uint64_t us = ms * 1000;
    if (!fraction.empty()) {
        std::uint32_t part = 0;
        auto [fend, fec] = std::from_chars(fraction.data(), fraction.data() + fraction.size(), part);
        if (fec != std::errc{} || fend != fraction.data() + fraction.size()) return std::nullopt;
        // Scales the digits to thousandths: "2.5" gives part 5, then 50, then 500, so 2500 us.
        for (std::size_t i = fraction.size(); i < 3; ++i) part *= 10;
        us += part;
    }
    return static_cast<std::uint32_t>(us);
}

std::string ms_text(std::uint32_t us) {
    char buffer[32];
    if (us % 1000 == 0) {
        std::snprintf(buffer, sizeof buffer, "%u", us / 1000);
    } else {
        std::snprintf(buffer, sizeof buffer, "%.3f", us / 1000.0);
        // The loop ends at a non-zero decimal, since whole milliseconds took the other branch:
        // 2500 us becomes "2.500", then "2.5".
        std::string text(buffer);
        while (text.back() == '0') text.pop_back();
        return text;
    }
    return buffer;
}

}  // namespace

Result<void> check_seek_profile(const SeekProfile& p) {
    if (p.track_to_track_us == 0) return Failure{"the one-cylinder seek time must be above 0"};
    // With the times in rising order, the limit on the full stroke below bounds the other two as
    // well.
    if (p.average_us < p.track_to_track_us || p.full_stroke_us < p.average_us)
        return Failure{"seek times must not shrink from one cylinder to the average and the full stroke"};
    if (p.full_stroke_us > kMaxSeekUs) return Failure{"seek times must stay below 100 s"};
    // Otherwise taking the settling off the one-cylinder time in seek_time_ns() would wrap round.
    if (p.settle_us > p.track_to_track_us) return Failure{"the settling time must fit in the one-cylinder seek"};
    return done();
}

// 615 cylinders give 616 / 3 = 205; the floor of 1 serves drives of one cylinder or none.
std::uint32_t average_seek_distance(std::uint32_t cylinders) { return std::max<std::uint32_t>(1, (cylinders + 1) / 3); }

std::uint64_t seek_time_ns(const SeekProfile& p, std::uint32_t distance, std::uint32_t cylinders) {
    if (distance == 0) return 0;
    const std::uint64_t settle = p.settle_us * std::uint64_t{1000};
    const std::uint64_t t1 = p.track_to_track_us * std::uint64_t{1000} - settle;
    const std::uint64_t tavg = p.average_us * std::uint64_t{1000} - settle;
    const std::uint64_t tmax = p.full_stroke_us * std::uint64_t{1000} - settle;
    const std::uint32_t full = cylinders > 1 ? cylinders - 1 : 1;
    const std::uint32_t avg = std::min(average_seek_distance(cylinders), full);
    // A distance past the last cylinder costs a full stroke.
    const std::uint32_t d = std::min(distance, full);
    std::uint64_t motion;
    if (d <= 1) {
        motion = t1;
    } else if (d <= avg) {
        // Here d is at least 2, so avg - 1 is not 0. With the default profile, 615 cylinders and
        // distance 103, the motion is 17 + 45 * 102 / 204 = 39.5 ms, and 42.5 ms with settling.
        motion = t1 + (tavg - t1) * (d - 1) / (avg - 1);
    } else {
        // Here avg < d <= full, so the divisor is above 0.
        motion = tavg + (tmax - tavg) * (d - avg) / (full - avg);
    }
    return settle + motion;
}

Result<SeekProfile> parse_seek_profile(std::string_view text) {
    std::vector<std::uint32_t> values;
    std::size_t start = 0;
    while (true) {
        const auto slash = text.find('/', start);
        // Without a further slash the count is npos, which takes the rest. An empty piece, as in
        // "20//150" or after a final slash, fails in parse_ms().
        const auto value = parse_ms(text.substr(start, slash == std::string_view::npos ? slash : slash - start));
        if (!value) {
            return Failure{"seek times must be T1/TAVG/TMAX[/SETTLE] in milliseconds, such as 20/65/150"};
        }
        values.push_back(*value);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (values.size() != 3 && values.size() != 4) {
        return Failure{"seek times must be three or four numbers: T1/TAVG/TMAX[/SETTLE]"};
    }
    SeekProfile p;
    p.track_to_track_us = values[0];
    p.average_us = values[1];
    p.full_stroke_us = values[2];
    // With T1 at 2 ms the default 3 ms would fail the check, so the settling becomes 2 ms.
    p.settle_us = values.size() == 4 ? values[3] : std::min(kDefaultSeekProfile.settle_us, values[0]);
    if (auto sound = check_seek_profile(p); !sound) return sound.failure();
    return p;
}

std::string describe(const SeekProfile& p) {
    return ms_text(p.track_to_track_us) + "/" + ms_text(p.average_us) + "/" + ms_text(p.full_stroke_us) +
           " ms, settle " + ms_text(p.settle_us) + " ms";
}

}  // namespace quarnex::sim
