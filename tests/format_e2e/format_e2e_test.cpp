// Menu item F of the built program on a disk image, checked from outside:
// the screen it ends on and the sector IDs the image then holds.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <array>
#include <regex>
#include <string>
#include <vector>

#include "state/program_state.h"
#include "surface/sector_id_table.h"
#include "tests/support/files.h"
#include "tests/support/json.h"
#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

using test::ProcessResult;
using test::TempDir;
using Id = std::array<int, 5>;

// The status of a run whose scripted keys run out while the program is still waiting for one. The
// fixture's scripts end after F and Enter, so they finish with it; a script that goes on to Q, as
// in the sparse image test below, ends with 0.
constexpr int kScriptUsedUp = 3;

class FormatE2e : public ::testing::Test {
protected:
    TempDir dir;
    // Built from dir, so it has to stay declared after it: members are initialised in the order of
    // their declaration.
    std::string image = dir.file("drive0.img");

    void SetUp() override {
        // 615 cylinders of 4 heads give the 2460 tracks the tests count. A fatal failure here
        // keeps the test body from running without an image.
        const ProcessResult made = test::run_disk_tool({"create", image, "--cylinders=615", "--heads=4"});
        ASSERT_EQ(made.exit_status, 0) << made.err;
    }

    ProcessResult run(std::vector<std::string> args) {
        args.push_back("--dump-screen");
        args.push_back("--disk=" + image);
        return test::run_program(args, dir.path());
    }

    // EXPECT rather than ASSERT, because ASSERT can only return from a void function. After a
    // failure the caller still gets the output, and its own comparison then runs on that.
    std::string disk_tool(const std::vector<std::string>& args) {
        const ProcessResult r = test::run_disk_tool(args);
        EXPECT_EQ(r.exit_status, 0) << r.err;
        return r.out;
    }

    // The IDs of one track, slot by slot, as the image holds them.
    std::vector<Id> ids_on_image(int cylinder, int head) {
        const std::string json =
            disk_tool({"track", image, std::to_string(cylinder), std::to_string(head), "--json"});
        // Matches the tool's exact spacing. If that changed, no ID would be found and the empty
        // list would differ from the one built for comparison.
        static const std::regex id_pattern(
            R"re("id": \[(\d+), (\d+), (\d+), (\d+), (\d+)\])re");
        std::vector<Id> out;
        for (auto it = std::sregex_iterator(json.begin(), json.end(), id_pattern);
             it != std::sregex_iterator(); ++it) {
            Id id;
            // Group 0 is the whole match, so the five numbers are groups 1 to 5.
            for (int i = 0; i < 5; ++i) id[static_cast<std::size_t>(i)] = std::stoi((*it)[i + 1]);
            out.push_back(id);
        }
        return out;
    }

    // What the program's own table builder lays out for the track.
    static std::vector<Id> ids_built(const DriveParameters& parameters, int cylinder, int head) {
        static std::array<std::uint8_t, kHeapBlockBytes> buffer;
        // The state is global to the test process, so it is reset before each build. The
        // parameters and the buffer must come after the defaults and before build_id_table, which
        // works from them.
        assign_defaults(state);
        state.drive_parameters = parameters;
        state.format_buffer = buffer.data();
        build_id_table(static_cast<std::uint16_t>(cylinder), static_cast<std::uint8_t>(head));
        std::vector<Id> out(parameters.sectors_per_track);
        // Entries lie kIdEntryBytes apart; the first five bytes of each are compared with the five
        // numbers read from the image.
        for (std::size_t k = 0; k < out.size(); ++k)
            for (std::size_t b = 0; b < 5; ++b) out[k][b] = buffer[k * kIdEntryBytes + b];
        state.format_buffer = nullptr;
        return out;
    }

    void expect_sampled_tracks(const DriveParameters& parameters) {
        // The first and last track of a 615 by 4 disk and some between them, so the calling test
        // must have formatted that whole geometry.
        const int samples[][2] = {{0, 0}, {0, 3}, {1, 2}, {100, 2}, {307, 1}, {614, 3}};
        for (const auto& t : samples) {
            SCOPED_TRACE("cylinder " + std::to_string(t[0]) + " head " + std::to_string(t[1]));
            EXPECT_EQ(ids_on_image(t[0], t[1]), ids_built(parameters, t[0], t[1]));
        }
    }

    int formatted_tracks() {
        const std::string json = disk_tool({"info", image, "--json"});
        std::smatch m;
        static const std::regex pattern(R"re("formatted_tracks": (\d+))re");
        // -1 can match no expected count, so a missing field fails the test instead of reading as
        // zero tracks.
        if (!std::regex_search(json, m, pattern)) return -1;
        return std::stoi(m[1]);
    }

    // Fits runs over 615 cylinders and 4 heads only, since the last progress line counts from 0
    // and must stand at 614 and 3. The completion line also appears when a track failed, so tests
    // check the image separately.
    static void expect_completed(const ProcessResult& r) {
        EXPECT_EQ(r.exit_status, kScriptUsedUp) << r.err;
        EXPECT_NE(r.out.find("Format complete....."), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("press any key to continue."), std::string::npos);
        EXPECT_NE(r.out.find("Formatting cylinder:  614   head:  3"), std::string::npos) << r.out;
    }
};

TEST_F(FormatE2e, DefaultParametersFormatEveryTrack) {
    // With no parameters given, ten Enters accept the entry form's defaults before F starts the
    // format. The tests below pass parameters instead and begin with F.
    const ProcessResult r = run({"--keys={Enter*10}F{Enter}"});
    expect_completed(r);
    EXPECT_EQ(formatted_tracks(), 2460);
    expect_sampled_tracks(DriveParameters{});
}

TEST_F(FormatE2e, InterleaveSkewsAndSpareReachTheImage) {
    // The 3, 2 and 1 after 306 are the interleave, head skew and cylinder skew, and y sets the
    // spare sector flag, matching the fields filled in below.
    const ProcessResult r = run({"--keys=F{Enter}", "0", "615", "4", "17", "306", "3", "2", "1", "y", "d"});
    expect_completed(r);
    EXPECT_EQ(formatted_tracks(), 2460);
    DriveParameters parameters;
    parameters.interleave = 3;
    parameters.head_skew = 2;
    parameters.cylinder_skew = 1;
    parameters.spare_sector_flag = 1;
    expect_sampled_tracks(parameters);
}

TEST_F(FormatE2e, ProgrammedIoGivesTheSameTracks) {
    const ProcessResult r = run({"--keys=F{Enter}", "0", "615", "4", "17", "306", "2", "0", "0", "n", "p"});
    expect_completed(r);
    DriveParameters parameters;
    parameters.interleave = 2;
    expect_sampled_tracks(parameters);
}

TEST_F(FormatE2e, ErrorDetailReportsAFailedTrackAndGoesOn) {
    const ProcessResult r = run({"--keys=F{Enter}", "--fault=status=0x80@3/1", "E", "0", "615", "4", "17",
                                 "306", "1", "0", "0", "n", "d"});
    expect_completed(r);
    EXPECT_NE(r.out.find("  ERR  CMD SR IS  CYL  H  S s0 s1 s2     Error"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Termination err"), std::string::npos) << r.out;
    // The injected status makes the program report 3/1 as failed, yet the image still counts that
    // track among its 2460.
    EXPECT_EQ(formatted_tracks(), 2460) << "the run goes on past the failed track";
    EXPECT_EQ(ids_on_image(3, 2), ids_built(DriveParameters{}, 3, 2));
}

// A run that left tracks unformatted does not pass for a complete one: the
// screen says how many of the drive's tracks, in either mode, and so does
// the run report, which tells the failed tracks (passed over) from those the
// pass abandoned or never reached. 19 sectors of 512 bytes do not fit on the
// 10,416 bytes of an MFM track, so every track of 60 x 4 fails and the image
// keeps nothing of the run; one failed track of 615 x 4 is one of 2,460; an
// Esc during cylinder 15, head 0 leaves cylinders 15 to 614 unformatted.
TEST_F(FormatE2e, TracksNotFormattedAreCountedOnTheScreenAndInTheReport) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string line;
        int failed;
        int not_completed;
    };
    const Case cases[] = {
        {"no room for the sectors", {"0", "60", "4", "19"}, "240 of 240 tracks were not formatted", 240, 0},
        {"the same in error detail", {"E", "0", "60", "4", "19"}, "240 of 240 tracks were not formatted", 240, 0},
        {"one track refused", {"--fault=status=0x80@3/1", "0", "615", "4"}, "1 of 2460 tracks were not formatted",
         1, 0},
        {"an Esc during cylinder 15, head 0", {"--fault=no-interrupt@15/0", "0", "615", "4"},
         "2400 of 2460 tracks were not formatted", 0, 2400},
        {"the Esc in error detail", {"--fault=no-interrupt@15/0", "E", "0", "615", "4"},
         "2400 of 2460 tracks were not formatted", 0, 2400},
        {"a failure, then an Esc", {"--fault=status=0x80@3/1", "--fault=no-interrupt@15/0", "0", "615", "4"},
         "2401 of 2460 tracks were not formatted", 1, 2400},
        {"no failure", {"0", "2", "4"}, "", 0, 0},
        {"no head", {"0", "60", "0"}, "No track to format", 0, 0},
    };
    const std::string report = dir.file("report.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool esc = c.not_completed != 0;
        // After an Esc, a key for the abort message; the script is used up
        // under "Format complete.....", whose screen is dumped.
        std::vector<std::string> args = {esc ? "--keys=F{Enter}{Poll=200000}{Esc}x" : "--keys=F{Enter}",
                                         "--report=" + report};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProcessResult r = run(args);
        EXPECT_EQ(r.exit_status, kScriptUsedUp) << r.err;
        const std::vector<std::string> rows = r.out_lines();
        ASSERT_GT(rows.size(), 16u) << r.out;
        EXPECT_EQ(rows[14], c.line.empty() ? "" : std::string(30, ' ') + c.line) << r.out;
        EXPECT_EQ(rows[15], std::string(30, ' ') + "Format complete.....") << r.out;
        EXPECT_EQ(rows[16], std::string(30, ' ') + "press any key to continue.") << r.out;
        const auto parsed = test::parse_json(test::read_file(report));
        ASSERT_TRUE(parsed.json) << parsed.error;
        const test::Json& op = (*parsed.json)["operations"][0];
        EXPECT_EQ(op["kind"].text(), "format");
        EXPECT_EQ(op["ended"].text(), esc ? "esc" : "complete");
        EXPECT_FALSE(op["tracks_not_formatted"].is_null());
        EXPECT_EQ(op["tracks_not_formatted"].integer(), c.failed);
        EXPECT_FALSE(op["tracks_not_completed"].is_null());
        EXPECT_EQ(op["tracks_not_completed"].integer(), c.not_completed);
    }
}

}  // namespace
}  // namespace quarnex

namespace quarnex {
namespace {

// The largest image the disk tool makes opens without being read: one track
// formatted and verified leaves the rest of the file a hole.
TEST(LargestImage, OneTrackIsFormattedAndVerifiedAndTheFileStaysSparse) {
    test::TempDir dir;
    const std::string image = dir.file("largest.img");
    // 2048 x 16 x 15625 is 512,000,000 bytes of track data, which is why the file size below must
    // exceed 400 million.
    const test::ProcessResult made =
        test::run_disk_tool({"create", image, "--cylinders=2048", "--heads=16", "--bytes-per-track=15625"});
    ASSERT_EQ(made.exit_status, 0) << made.err;

    // Each x answers the wait for a key after an operation. The parameters are one cylinder, one
    // head and 26 sectors, so only track 0/0 is touched.
    const test::ProcessResult run = test::run_program(
        {"--disk=" + image, "--keys=F{Enter}xV{Enter}xQ{Enter}", "0", "1", "1", "26"}, dir.path());
    EXPECT_EQ(run.exit_status, 0) << run.err;
    EXPECT_EQ(run.err, "");

    struct stat info{};
    ASSERT_EQ(::stat(image.c_str(), &info), 0);
    EXPECT_GT(info.st_size, 400'000'000);
    // st_blocks counts units of 512 bytes actually allocated, whereas st_size includes the holes.
    EXPECT_LT(static_cast<long long>(info.st_blocks) * 512, 8'000'000) << "the file must stay sparse";

    const test::ProcessResult first = test::run_disk_tool({"track", image, "0", "0", "--json"});
    ASSERT_EQ(first.exit_status, 0) << first.err;
    EXPECT_NE(first.out.find("\"formatted\": true"), std::string::npos) << first.out;
    // Slots count from 0, so 25 is the last of 26.
    EXPECT_NE(first.out.find("\"slot\": 25,"), std::string::npos) << "26 sectors a track";
    // Head 1 lies just outside the one-head format and must still be unformatted.
    const test::ProcessResult next = test::run_disk_tool({"track", image, "0", "1", "--json"});
    EXPECT_NE(next.out.find("\"formatted\": false"), std::string::npos) << next.out;
}

}  // namespace
}  // namespace quarnex
