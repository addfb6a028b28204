// The DOS program's own machine code, run in the harness, against the host
// build: the same key scripts as the host's end-to-end tests, each run on
// both sides from copies of one image, must end alike (status, screen, image)
// with no protocol violation and nothing the harness refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dos_e2e/side_by_side.h"

namespace quarnex {
namespace {

using test::SideBySide;
using test::Step;
using test::step;

struct ParityCase {
    const char* name;
    std::vector<std::string> create;  // quarnex-disk create arguments
    std::vector<Step> steps;          // run one after the other on the same images
};

void PrintTo(const ParityCase& c, std::ostream* out) { *out << c.name; }

const std::vector<std::string> kSmallDrive = {"--cylinders=3", "--heads=2", "--defect=1/1/2000/1",
                                              "--defect=2/0/600/1"};
const std::vector<std::string> kMidDrive = {"--cylinders=40", "--heads=2", "--defect=7/1/3000/2"};

const ParityCase kCases[] = {
    // Format, then the surface test, by DMA and by programmed I/O: the keys
    // end at the surface test's summary.
    {"SurfaceTestByDma", kSmallDrive, {step("F{Enter}xS{Enter}", {"0", "3", "2", "17", "306", "1", "0", "0", "n", "d"})}},
    {"SurfaceTestByPio", kSmallDrive, {step("F{Enter}xS{Enter}", {"0", "3", "2", "17", "306", "1", "0", "0", "n", "p"})}},
    // Format and verify with interleave, skews and a spare sector, by PIO.
    {"FormatVerifyPioInterleaved", kMidDrive,
     {step("F{Enter}xV{Enter}", {"0", "40", "2", "17", "306", "3", "2", "1", "y", "p"})}},
    // Error-detail mode: the fault fails the first command on cylinder 3,
    // head 1; the report shows the sense data and the format goes on.
    {"ErrorDetailWithAFault", {"--cylinders=12", "--heads=4"},
     {step("F{Enter}", {"E", "0", "12", "4", "17", "306", "1", "0", "0", "n", "d"}, {"status=0x80@3/1"})}},
    // The adapter never ready again from the third command: each wait runs
    // out its 524,288 polls and the report says so ("Interpt timeout"); two
    // tracks keep the waits few.
    {"ErrorDetailNeverReady", {"--cylinders=1", "--heads=2"},
     {step("F{Enter}", {"E", "0", "1", "2"}, {"never-ready@3"})}},
    // Esc at several moments of a format (after so many keyboard status
    // tests), the menu again, verify to its summary.
    {"EscDuringFormatEarly", kMidDrive, {step("f{Enter}{Poll=3}{Esc}{Enter*4}v{Enter}", {"0", "40", "2"})}},
    {"EscDuringFormatLate", kMidDrive, {step("f{Enter}{Poll=150}{Esc}{Enter*4}v{Enter}", {"0", "40", "2"})}},
    {"EscDuringFormatReport", kMidDrive,
     {step("f{Enter}{Poll=40}{Esc}{Enter*4}q{Enter}", {"E", "0", "40", "2"}, {"status=0x82@2"})}},
    // Stopped at the screens where the message row is cleared from the
    // cursor (row 24, column 42): the abort message, longer than the
    // initialisation's message printed over it, and the abort message gone
    // again once its key is pressed.
    {"EscDuringFormatThenInitialisationMessage", kMidDrive, {step("f{Enter}{Poll=3}{Esc}{Enter}", {"0", "40", "2"})}},
    {"EscDuringFormatThenItsSummary", kMidDrive, {step("f{Enter}{Poll=150}{Esc}{Enter}", {"0", "40", "2"})}},
    // Format, verify (two errors found), then Bad sector entry marks them
    // and stops on the manual entry screen, whose texts start with line
    // feeds after text and after the cursor put at column 1.
    {"BadSectorEntryAfterVerify", kSmallDrive,
     {step("F{Enter}xV{Enter}xB{Enter}y", {"0", "3", "2", "17", "306", "1", "0", "0", "n", "d"})}},
    // No adapter: the two messages, each waiting for a key, then the fatal
    // screen and status 1; stopped at each wait.
    {"NoAdapterFirstMessage", {"--cylinders=615", "--heads=4"}, {step("", {"0"}, {}, true)}},
    {"NoAdapterSecondMessage", {"--cylinders=615", "--heads=4"}, {step("x", {"0"}, {}, true)}},
    {"NoAdapterFatal", {"--cylinders=615", "--heads=4"}, {step("xy", {"0"}, {}, true)}},
    // Drive 1 named on the command line but absent: the format cannot start.
    {"AbsentDriveOneFormat", kMidDrive,
     {step("f{Enter}", {"1", "40", "2"}), step("f{Enter}{Enter*3}q{Enter}", {"1", "40", "2"})}},
    {"AbsentDriveOneVerify", kMidDrive, {step("v{Enter}{Enter*3}q{Enter}", {"1", "40", "2"})}},
    // The entry form typed by hand, then a value out of range that beeps.
    {"EntryFormTyped", kMidDrive,
     {step("{Enter}{Enter}2{Enter}{Enter*7}f{Enter}xq{Enter}", {}), step("0{Enter}99999{Enter}q{Enter}", {})}},
};

class HostParity : public ::testing::TestWithParam<ParityCase> {};

TEST_P(HostParity, EndsLikeTheHostBuild) {
    const ParityCase& c = GetParam();
    SideBySide sides(c.create);
    ASSERT_EQ(sides.problem(), "");
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        sides.run_and_compare(c.steps[i]);
        if (HasFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostParity, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ParityCase>& p) { return std::string(p.param.name); });

// A surface test by programmed I/O on one track of two sectors, abandoned
// with Esc at each moment of its passes in turn (after so many keyboard
// status tests), then Quit: an Esc between the two sectors of a write
// command leaves the command open with the first sector taken, and the run
// ends with no further disk command. The DOS program's run ends with the
// machine and its drive going, the host build's with its way out; both
// images must hold the sectors the drive took. The first polls fall in the
// initialisation's waits, the last past the passes, on the summary.
TEST(HostParityEscInAWrite, EveryEscPointThenQuitEndsLikeTheHostBuild) {
    const std::vector<std::string> arguments = {"0", "1", "1", "2", "0", "1", "0", "0", "n", "p"};
    for (int polls = 9; polls <= 120; ++polls) {
        SCOPED_TRACE("Esc after " + std::to_string(polls) + " keyboard status tests");
        SideBySide sides({"--cylinders=1", "--heads=1"});
        ASSERT_EQ(sides.problem(), "");
        sides.run_and_compare(step("f{Enter}xS{Enter}{Poll=" + std::to_string(polls) + "}{Esc}xq{Enter}", arguments));
        if (HasFailure()) return;
    }
}

// The line above the closing screen after an Esc during cylinder 15 of
// 40 x 2 (cylinders 0 to 14 done, 30 of 80 tracks), the same from both
// builds: the script is used up at the format's last screen and at the
// verify's summary.
TEST(HostParityAfterAnEsc, BothBuildsSayHowManyTracksWereLeft) {
    SideBySide sides(kMidDrive);
    ASSERT_EQ(sides.problem(), "");
    const std::vector<std::string> drive = {"0", "40", "2"};
    struct Case {
        const char* name;
        std::string keys;
        std::vector<std::string> faults;
        std::string line;  // row 14; empty: none looked for
    };
    const Case cases[] = {
        {"format", "f{Enter}{Poll=200000}{Esc}x", {"no-interrupt@15/0"}, "50 of 80 tracks were not formatted"},
        {"a whole format for the verify", "f{Enter}{Enter}q{Enter}", {}, ""},
        {"verify", "v{Enter}{Poll=200000}{Esc}x", {"no-interrupt@15/0"}, "50 of 80 tracks were not verified"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SideBySide::Outcome o = sides.run_and_compare(step(c.keys, drive, c.faults));
        if (c.line.empty()) continue;
        const std::vector<std::string> rows = o.host.out_lines();
        ASSERT_GT(rows.size(), 14u) << o.host.out;
        EXPECT_EQ(rows[14], std::string(30, ' ') + c.line) << o.host.out;
    }
}

}  // namespace
}  // namespace quarnex
