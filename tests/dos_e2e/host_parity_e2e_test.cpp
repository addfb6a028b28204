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

}  // namespace
}  // namespace quarnex
