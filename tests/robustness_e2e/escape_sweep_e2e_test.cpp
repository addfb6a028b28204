// Esc at every moment of an operation: the same short run again and again,
// with the Esc typed after 0, 1, 2, ... keyboard status tests, so that it
// lands in turn in each wait of the initialisation, of the first tracks and
// of the error report that follows a failed track. However the operation is
// cut short, the next exchange with the adapter must still keep its rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "sim/drive/disk_image.h"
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
        const sim::DiskImage::Opened opened = sim::DiskImage::open(image, sim::ImageAccess::ReadOnly);
        EXPECT_NE(opened.image, nullptr) << "the image no longer opens: " << opened.error << "\n" << how;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, EscapeSweep, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SweepCase>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quarnex::robustness
