// The drive time of each operation: how commands are gathered into
// operations, and the line a user reads for each.
#include <gtest/gtest.h>

#include "sim/st506/st506_drive_time_log.h"

namespace quarnex {
using namespace sim;
namespace {

// A sixtieth of a second in nanoseconds, which is one turn at 3600 rpm; a loss of 2 * kRev
// therefore prints as 2.0 revolutions.
constexpr std::uint64_t kRev = 16'666'667;

TEST(DriveTimeLines, NameTracksTimeAndTurnsLost) {
    struct Case {
        OperationTimes times;
        const char* line;
    };
    // The values are formats, verifies, writes, tracks, drive time and time lost. The mix of
    // counts picks the name: verifies with writes make a surface test, a format with verifies bad
    // sector marking. An operation of one kind leaves out its count when it equals the tracks.
    // Decimals shrink as the time grows: 0.287, 2.46, 82.1.
    const Case cases[] = {
        {{2460, 0, 0, 2460, 82'100'000'000, 0}, "format: 2460 tracks, drive time 82.1 s"},
        {{0, 7380, 0, 2460, 143'480'000'000, 2 * kRev},
         "verify: 2460 tracks, 7380 verifies, drive time 143.5 s, 2.0 revolutions lost to interleave"},
        {{0, 1, 0, 1, 2'460'000'000, kRev / 2},
         "verify: 1 track, drive time 2.46 s, 0.5 revolutions lost to interleave"},
        {{0, 29520, 24600, 2460, 921'500'000'000, 393600 * kRev},
         "surface test: 2460 tracks, 29520 verifies, 24600 writes, drive time 921.5 s, 393600.0 revolutions lost to "
         "interleave"},
        {{1, 3, 0, 1, 287'000'000, 0},
         "bad sector marking: 1 track, 1 format, 3 verifies, drive time 0.287 s, 0.0 revolutions lost to interleave"},
        {{4, 0, 0, 2, 100'000'000, 0}, "format: 2 tracks, 4 formats, drive time 0.100 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(c.times), c.line);
}

TEST(DriveTimeLog, AnInitialiseBeginsTheNextOperation) {
    DriveTimeLog log;
    log.begin_operation();
    log.command(CommandKind::Initialise, 0, 0, 5, 0);  // the recalibrate: time, no track
    log.command(CommandKind::Format, 0, 0, 100, 0);
    log.command(CommandKind::Format, 0, 1, 100, 0);
    log.command(CommandKind::Format, 0, 1, 100, 0);  // the same track again
    log.begin_operation();
    log.command(CommandKind::Initialise, 0, 0, 7, 0);
    log.begin_operation();  // an operation with no disk command leaves no line
    log.command(CommandKind::Verify, 2047, 15, 50, 20);
    log.command(CommandKind::Write, 2047, 15, 50, 10);

    std::vector<std::string> ended;
    // The callback is set after the first operation was closed, so it hears of the second alone,
    // and not before end_operation(). The list from operations() already includes the one in hand.
    log.on_operation_ended([&](const OperationTimes& t) { ended.push_back(describe(t)); });
    const auto all = log.operations();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].formats, 3u);
    EXPECT_EQ(all[0].tracks, 2u);
    EXPECT_EQ(all[0].drive_ns, 305u);
    EXPECT_EQ(all[1].verifies, 1u);
    EXPECT_EQ(all[1].writes, 1u);
    EXPECT_EQ(all[1].tracks, 1u);
    // 50 + 50: the 7 ns of the operation that had no disk command are dropped, not carried over.
    EXPECT_EQ(all[1].drive_ns, 100u);
    EXPECT_EQ(all[1].lost_ns, 30u);
    EXPECT_TRUE(ended.empty()) << "the operation in hand has not ended";
    log.end_operation();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(operation_name(all[1]), "surface test");
    EXPECT_EQ(log.operations().size(), 2u);
}

}  // namespace
}  // namespace quarnex
