// Esc at every moment of an operation: the same short run again and again,
// with the Esc typed after 0, 1, 2, ... keyboard status tests, so that it
// lands in turn in each wait of the initialisation, of the first tracks and
// of the error report that follows a failed track. However the operation is
// cut short, the next exchange with the adapter must still keep its rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/drive/disk_image.h"
#include "sim/drive/image_drive.h"
#include "tests/robustness_e2e/robustness_support.h"

namespace quarnex::robustness {
namespace {

struct SweepCase {
    const char* name;
    std::vector<std::string> options;    // host options
    std::vector<std::string> arguments;  // positional command line
    const char* menu_letter;
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

// Two tracks (2 cylinders, 1 head) keep each run short; the failing status
// on the second command block (the first after the initialisation) makes
// the first track fail, so that in error-detail mode its report reads the
// sense block.
const SweepCase kCases[] = {
    {"FormatReportingDma", {"--fault=status=0x82@2"}, {"E", "0", "2", "1", "17"}, "f"},
    {"FormatQuiet", {"--fault=status=0x82@2"}, {"0", "2", "1", "17"}, "f"},
    {"VerifyReporting", {"--fault=status=0x82@2"}, {"E", "0", "2", "1", "17"}, "v"},
    {"SurfaceTestReporting", {"--fault=status=0x82@2"}, {"E", "0", "2", "1", "17"}, "s"},
    {"BadSectorEntryReporting", {"--fault=status=0x82@2"}, {"E", "0", "2", "1", "17"}, "b"},
};

// Enough status tests to reach past the first track and its report.
constexpr int kLastPollCount = 31;

class EscapeSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(EscapeSweep, AnEscAnywhereKeepsTheProtocol) {
    const SweepCase& c = GetParam();
    Sandbox box;
    ASSERT_EQ(box.make_small_image("base.img"), std::nullopt);
    const std::string image = box.file("drive0.img");
    for (int polls = 0; polls <= kLastPollCount; ++polls) {
        std::filesystem::copy_file(box.file("base.img"), image, std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> args = c.options;
        args.push_back("--disk=" + image);
        // The Enters answer whatever the operation asks after the Esc; q then
        // quits from the menu.
        args.push_back("--keys=" + std::string(c.menu_letter) + "{Enter}{Poll=" + std::to_string(polls) +
                       "}{Esc}{Enter*4}q{Enter}");
        args.push_back("--");
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        const ProcessResult r = box.quarnex(args);
        const std::string how = command_text(QUARNEX_BINARY, args) + "\n(on a fresh image: " +
                                command_text(QUARNEX_DISK_BINARY, small_image_create_arguments(image)) + ")\n" +
                                ending(r) + "\n" + r.err;
        EXPECT_EQ(hard_failures(r), std::vector<std::string>{}) << how;
        EXPECT_TRUE(r.exit_status == 0 || r.exit_status == 3) << how;
        // Opened here rather than by the tool: one process less per run.
        const auto opened = sim::DiskImage::open(image, sim::ImageAccess::ReadOnly);
        EXPECT_TRUE(opened) << "the image no longer opens: " << opened.error() << "\n" << how;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, EscapeSweep, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SweepCase>& p) { return std::string(p.param.name); });

// The data of every sector of cylinder 0, head 0, slot by slot; empty when
// the image does not open.
std::vector<std::vector<std::uint8_t>> sectors_of(const std::string& image) {
    auto opened = sim::open_image_drive(image, sim::ImageAccess::ReadOnly);
    std::vector<std::vector<std::uint8_t>> sectors;
    if (!opened) return sectors;
    for (const sim::TrackSlot& slot : (*opened)->track_slots(0, 0))
        sectors.emplace_back(slot.data.begin(), slot.data.end());
    return sectors;
}

// A surface test by programmed I/O on a drive of one track of two sectors,
// abandoned with Esc after so many keyboard status tests, at every moment
// of its passes in turn: among them those between the two sectors of one
// write command, when the drive has taken the first and the command is
// still open. However the run then ends, by Quit or with the key script
// used up, the image must hold what the drive took: what the same run holds
// when a verify (whose commands end the open one) comes between the Esc and
// the end. An Esc in a wait of the initialisation, before the first pass,
// only stops that wait (the test goes on after its message, with keys the
// two runs type differently); from the last pass on it answers the summary.
constexpr int kFirstPollOfThePasses = 9;
constexpr int kLastPoll = 125;

TEST(EscapeInAWrite, TheRunsEndStoresTheSectorsTheDriveTook) {
    Sandbox box;
    const std::string start = box.file("start.img");
    ASSERT_EQ(box.disk_tool({"create", start, "--cylinders=1", "--heads=1"}).exit_status, 0);
    const std::vector<std::string> arguments = {"--", "0", "1", "1", "2", "0", "1", "0", "0", "n", "p"};
    struct Ending {
        const char* name;
        const char* keys;  // after the Esc
        int status;
    };
    const Ending endings[] = {{"Quit", "xq{Enter}", 0}, {"the key script used up", "x", 3}};
    const std::string reference = box.file("reference.img"), image = box.file("drive0.img");
    const auto run = [&](const std::string& on, const std::string& keys) {
        std::filesystem::copy_file(start, on, std::filesystem::copy_options::overwrite_existing);
        std::vector<std::string> args = {"--disk=" + on, "--keys=" + keys, "--dump-screen"};
        args.insert(args.end(), arguments.begin(), arguments.end());
        const ProcessResult r = box.quarnex(args);
        return std::pair{r, command_text(QUARNEX_BINARY, args)};
    };
    const auto to_esc = [](int polls) { return "f{Enter}xS{Enter}{Poll=" + std::to_string(polls) + "}{Esc}"; };
    const auto abandoned_in_a_pass = [&](int polls) {
        const std::string screen = run(image, to_esc(polls)).first.out;
        return screen.find("User Abort") != std::string::npos &&
               screen.find("Testing    cylinder:    0   head:  0") != std::string::npos;
    };
    EXPECT_FALSE(abandoned_in_a_pass(kFirstPollOfThePasses - 1)) << "the passes begin earlier";
    EXPECT_TRUE(abandoned_in_a_pass(kFirstPollOfThePasses)) << "the passes begin later";
    EXPECT_FALSE(abandoned_in_a_pass(kLastPoll)) << "the passes end later";
    for (int polls = kFirstPollOfThePasses; polls <= kLastPoll; ++polls) {
        const auto [verified, verified_how] = run(reference, to_esc(polls) + "xv{Enter}xq{Enter}");
        ASSERT_EQ(hard_failures(verified), std::vector<std::string>{}) << verified_how;
        const auto expected = sectors_of(reference);
        ASSERT_EQ(expected.size(), 2u) << verified_how;
        for (const Ending& ending : endings) {
            const auto [r, how] = run(image, to_esc(polls) + ending.keys);
            EXPECT_EQ(hard_failures(r), std::vector<std::string>{}) << how;
            EXPECT_EQ(r.exit_status, ending.status) << how << "\n" << r.err;
            EXPECT_TRUE(sectors_of(image) == expected) << ending.name << ": " << how << "\nagainst " << verified_how;
        }
    }
}

}  // namespace
}  // namespace quarnex::robustness
