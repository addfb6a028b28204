// The drive's time as a user of the built program meets it: the drive time
// of each operation at exit, the waits' poll budgets meeting real time with
// --timing=real, and the interleave report of the disk tool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/json.h"
#include "tests/support/run_binary.h"

namespace quarnex::test {
namespace {

class DriveTimeE2e : public ::testing::Test {
protected:
    void make_image(const std::string& cylinders, const std::string& heads) {
        const ProcessResult made = run_disk_tool({"create", image, "--cylinders=" + cylinders, "--heads=" + heads});
        ASSERT_EQ(made.exit_status, 0) << made.err;
    }
    ProcessResult quarnex(std::vector<std::string> args) {
        args.insert(args.begin(), "--disk=" + image);
        return run_program(args, dir.path());
    }
    // The seconds of the "drive time" in the line of standard error that
    // begins with `operation`.
    static double drive_seconds(const std::string& err, const std::string& operation) {
        const auto at = err.find("quarnex: " + operation + ":");
        if (at == std::string::npos) return -1;
        const auto time = err.find("drive time ", at);
        if (time == std::string::npos) return -1;
        return std::strtod(err.c_str() + time + 11, nullptr);
    }

    TempDir dir;
    std::string image = dir.file("drive.img");
};

TEST_F(DriveTimeE2e, AWholeFormatOfTheDefaultDriveTakesWhatTheModelSays) {
    // 2,460 tracks, each an index wait and one turn (16.667 ms). A track on
    // the cylinder the heads are on is asked for just after the index the
    // last format ended on: nearly a whole turn of waiting. The 614 moves to
    // the next cylinder take 20 ms, 1.2 turns, and leave 0.8 turns (13.3 ms)
    // to the next index. 2460 x 16.667 + 1846 x 16.667 + 614 x 33.333 ms:
    // 92.23 s.
    make_image("615", "4");
    const ProcessResult r = quarnex({"--timing=counted", "--keys=f{Enter}xq{Enter}", "0", "615", "4"});
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("quarnex: format: 2460 tracks, drive time "), std::string::npos) << r.err;
    const double seconds = drive_seconds(r.err, "format");
    EXPECT_NEAR(seconds, 92.23, 92.23 * 0.05) << r.err;
}

TEST_F(DriveTimeE2e, TheLinesComeOnlyWithAClockOptionAndAlwaysInTheTrace) {
    make_image("3", "2");
    const std::string trace = dir.file("trace.txt");
    const ProcessResult plain = quarnex({"--trace=" + trace, "--keys=f{Enter}xv{Enter}xq{Enter}", "0", "3", "2"});
    ASSERT_EQ(plain.exit_status, 0) << plain.err;
    EXPECT_EQ(plain.err, "") << "a run without the clock options keeps standard error as it was";
    const std::string traced = read_file(trace);
    EXPECT_NE(traced.find("-- drive time of the format: 6 tracks, drive time "), std::string::npos);
    EXPECT_NE(traced.find("-- drive time of the verify: 6 tracks, 18 verifies, drive time "), std::string::npos);

    for (const char* option : {"--timing=counted", "--timing=real", "--io-cost=500", "--realtime"}) {
        const ProcessResult r = quarnex({option, "--keys=v{Enter}xq{Enter}", "0", "3", "2"});
        ASSERT_EQ(r.exit_status, 0) << option << ": " << r.err;
        EXPECT_NE(r.err.find("quarnex: verify: 6 tracks, 18 verifies, drive time "), std::string::npos)
            << option << ": " << r.err;
        EXPECT_NE(r.err.find("revolutions lost to interleave"), std::string::npos) << option << ": " << r.err;
    }
}

TEST_F(DriveTimeE2e, BadClockOptionsAreRefused) {
    make_image("3", "2");
    for (const char* bad : {"--timing=fast", "--timing", "--io-cost=-1", "--io-cost=1000001", "--io-cost=x",
                            "--realtime=1"}) {
        const ProcessResult r = quarnex({bad, "--keys=q{Enter}"});
        EXPECT_EQ(r.exit_status, 2) << bad;
        EXPECT_NE(r.err.find("quarnex: "), std::string::npos) << bad << ": " << r.err;
    }
}

TEST_F(DriveTimeE2e, RealTimingMakesTheSlowDriveTimeOutAndANormalOneFormat) {
    // Error-detail mode, a 2 x 2 drive; the script ends at the key wait after
    // the format, so the screen with its reports is printed (status 3).
    make_image("2", "2");
    const std::vector<std::string> run = {"--timing=real", "--keys=f{Enter}", "--dump-screen", "E", "0", "2", "2"};

    const ProcessResult normal = quarnex(run);
    EXPECT_EQ(normal.exit_status, 3) << normal.err;
    EXPECT_NE(normal.out.find("Format complete....."), std::string::npos) << normal.out;
    EXPECT_EQ(normal.out.find("timeout"), std::string::npos) << normal.out;
    EXPECT_EQ(normal.out.find("not ready"), std::string::npos) << normal.out;
    EXPECT_EQ(normal.err.find("violation"), std::string::npos) << normal.err;

    std::vector<std::string> slow = run;
    slow.insert(slow.begin(), "--fault=slow-drive");
    // Cylinder 0 formats (no seek); on cylinder 1 the 2 s seek outlasts the
    // interrupt wait, which reports its time-out and goes on. The next track
    // initialises the disk again first, and the recalibrate to cylinder 0
    // outlasts that wait too: its message takes the x.
    std::vector<std::string> slow_keys = slow;
    slow_keys[2] = "--keys=f{Enter}x";
    const ProcessResult timed_out = quarnex(slow_keys);
    EXPECT_EQ(timed_out.exit_status, 3) << timed_out.err;
    EXPECT_NE(timed_out.out.find("Interpt timeout"), std::string::npos) << timed_out.out;
    EXPECT_NE(timed_out.out.find("Format complete....."), std::string::npos) << timed_out.out;
    EXPECT_EQ(timed_out.err.find("violation"), std::string::npos) << timed_out.err;

    // Counted, the same slow drive answers after its few polls: no time-out.
    std::vector<std::string> counted = slow;
    counted[1] = "--timing=counted";
    const ProcessResult counted_run = quarnex(counted);
    EXPECT_EQ(counted_run.out.find("timeout"), std::string::npos) << counted_run.out;
    EXPECT_NE(counted_run.err.find("quarnex: format: 4 tracks"), std::string::npos) << counted_run.err;
}

// A wait that runs out of polls leaves its command to end later, with its
// interrupt pending: the next command initialises the disk again first, so
// no request meets a busy adapter or an interrupt left unread. Two ways of
// running out of time: the slow drive's 2 s seeks, and 10 ns port accesses,
// which shorten a wait to 10 ms, less than the turn a verify of a track
// takes. The first three cylinders of a 60-cylinder drive (so that a track
// comes after the first one that runs out of time), two sectors a track
// (every time-out costs a wait's half a million polls); the x keys answer the messages of initialisations that themselves
// ran out of time, the rest of them ring the menu's bell.
struct TimeOutCase {
    const char* name;
    const char* clock;
    const char* item;
    bool slow_drive;
    friend void PrintTo(const TimeOutCase& c, std::ostream* os) { *os << c.name; }
};

class AfterATimeOutE2e : public DriveTimeE2e, public ::testing::WithParamInterface<TimeOutCase> {};

TEST_P(AfterATimeOutE2e, TheNextCommandBreaksNoProtocolRule) {
    const TimeOutCase& c = GetParam();
    constexpr int kSectors = 2;
    const std::vector<std::string> drive = {"0", "3", "1", std::to_string(kSectors)};
    make_image("60", "1");
    std::vector<std::string> format_first = {"--keys=f{Enter}xq{Enter}"};
    format_first.insert(format_first.end(), drive.begin(), drive.end());
    ASSERT_EQ(quarnex(format_first).exit_status, 0);

    const std::string report = dir.file("report.json");
    std::vector<std::string> args = {"--timing=real", c.clock, "--report=" + report,
                                     std::string("--keys=") + c.item + "{Enter}" + std::string(300, 'x') + "q{Enter}"};
    args.insert(args.end(), drive.begin(), drive.end());
    const ProcessResult r = quarnex(args);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.err.find("violation"), std::string::npos) << r.err;
    const auto parsed = parse_json(read_file(report));
    ASSERT_TRUE(parsed.json) << parsed.error;
    const Json& run = *parsed.json;
    EXPECT_EQ(run["violations_total"].integer(), 0);
    const Json& op = run["operations"][0];
    EXPECT_EQ(op["ended"].text(), "complete");
    if (std::string(c.item) == "f") return;
    // The sectors whose verify ran out of time are listed: on the slow drive
    // every sector of cylinders 1 and 2, since each initialisation
    // recalibrates to cylinder 0 and each verify seeks back.
    const Json& found = op["new_defects"];
    EXPECT_GT(found.size(), 0u) << "no time-out";
    if (!c.slow_drive) return;
    EXPECT_EQ(found.size(), static_cast<std::size_t>(2 * kSectors));
    for (std::size_t k = 0; k < found.size(); ++k) {
        EXPECT_EQ(found[k]["cylinder"].integer(), static_cast<int>(1 + k / kSectors)) << k;
        EXPECT_EQ(found[k]["sector"].integer(), static_cast<int>(1 + k % kSectors)) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Passes, AfterATimeOutE2e,
    ::testing::Values(TimeOutCase{"slow_drive_format", "--fault=slow-drive", "f", true},
                      TimeOutCase{"slow_drive_verify", "--fault=slow-drive", "v", true},
                      TimeOutCase{"slow_drive_surface_test", "--fault=slow-drive", "s", true},
                      TimeOutCase{"fast_ports_format", "--io-cost=10", "f", false},
                      TimeOutCase{"fast_ports_verify", "--io-cost=10", "v", false},
                      TimeOutCase{"fast_ports_surface_test", "--io-cost=10", "s", false}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(DriveTimeE2e, AWaitLastsItsStatusReadsAndItsKeyboardTests) {
    // Each pass of a wait reads the status and tests the keyboard: 2 us, so
    // the 524,288 passes last 1.05 s. A drive whose one-cylinder seek takes
    // 0.7 s formats cylinder 1 within that (0.7 s and at most two turns);
    // were the keyboard tests free, the wait would end after 0.52 s.
    const ProcessResult made =
        run_disk_tool({"create", image, "--cylinders=2", "--heads=1", "--seek=700/800/900"});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    const ProcessResult r = quarnex({"--timing=real", "--keys=f{Enter}", "--dump-screen", "E", "0", "2", "1"});
    EXPECT_EQ(r.exit_status, 3) << r.err;
    EXPECT_NE(r.out.find("Format complete....."), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("timeout"), std::string::npos) << r.out;
    const double seconds = drive_seconds(r.err, "format");
    EXPECT_GT(seconds, 0.7) << r.err;

    // At 400 ns an access the same wait lasts 0.42 s: the seek outlasts it.
    const ProcessResult fast = quarnex({"--timing=real", "--io-cost=400", "--keys=f{Enter}", "--dump-screen", "E", "0",
                                        "2", "1"});
    EXPECT_NE(fast.out.find("Interpt timeout"), std::string::npos) << fast.out;
}

TEST_F(DriveTimeE2e, TheInterleaveReportReadsTheProgramsLayoutBack) {
    // The program's format at interleave 3, head skew 2, cylinder skew 1.
    make_image("4", "2");
    const ProcessResult formatted = quarnex({"--keys=f{Enter}xq{Enter}", "0", "4", "2", "17", "300", "3", "2", "1"});
    ASSERT_EQ(formatted.exit_status, 0) << formatted.err;
    const ProcessResult report = run_disk_tool({"interleave", image});
    ASSERT_EQ(report.exit_status, 0) << report.err;
    EXPECT_NE(report.out.find("  cylinder 0: 17 sectors, interleave 3, head skew 2\n"), std::string::npos)
        << report.out;
    EXPECT_NE(report.out.find("  cylinders 1-3: 17 sectors, interleave 3, head skew 2, cylinder skew 1\n"),
              std::string::npos)
        << report.out;
    EXPECT_NE(report.out.find("revolutions lost to interleave"), std::string::npos) << report.out;

    const ProcessResult fresh_image = run_disk_tool({"create", dir.file("empty.img"), "--cylinders=2", "--heads=1"});
    ASSERT_EQ(fresh_image.exit_status, 0);
    const ProcessResult empty = run_disk_tool({"interleave", dir.file("empty.img")});
    EXPECT_EQ(empty.exit_status, 0) << empty.err;
    EXPECT_NE(empty.out.find("  cylinders 0-1: unformatted\n"), std::string::npos) << empty.out;
    EXPECT_NE(empty.out.find("drive time 0.000 s"), std::string::npos) << empty.out;
    EXPECT_EQ(run_disk_tool({"interleave"}).exit_status, 2);
    EXPECT_EQ(run_disk_tool({"interleave", dir.file("absent.img")}).exit_status, 2);
}

TEST_F(DriveTimeE2e, CreateKeepsTheSeekProfileAndInfoShowsIt) {
    const ProcessResult made = run_disk_tool({"create", image, "--cylinders=30", "--heads=2", "--seek=28/85/170/4"});
    ASSERT_EQ(made.exit_status, 0) << made.err;
    EXPECT_NE(made.out.find(", seek 28/85/170 ms, settle 4 ms"), std::string::npos) << made.out;
    const ProcessResult info = run_disk_tool({"info", image});
    EXPECT_NE(info.out.find("Seek profile:      28/85/170 ms, settle 4 ms\n"), std::string::npos) << info.out;
    const ProcessResult json = run_disk_tool({"info", image, "--json"});
    EXPECT_NE(json.out.find("\"seek_profile_us\": {\"track_to_track\": 28000, \"average\": 85000, "
                            "\"full_stroke\": 170000, \"settle\": 4000}"),
              std::string::npos)
        << json.out;

    for (const char* bad : {"--seek=20/65", "--seek=65/20/150", "--seek=x", "--seek=20/65/150/30"}) {
        const ProcessResult r = run_disk_tool({"create", dir.file("bad.img"), "--cylinders=3", "--heads=1", bad});
        EXPECT_EQ(r.exit_status, 2) << bad;
        EXPECT_NE(r.err.find("--seek="), std::string::npos) << bad << ": " << r.err;
    }
}

}  // namespace
}  // namespace quarnex::test
