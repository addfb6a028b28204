// The built program under random typing: from fixed seeds, runs with every
// kind of key, odd command lines and injected adapter faults. Whatever is
// typed, a run ends by Quit, by using up its script or, where the start-up
// check must refuse, by that refusal; the simulated machine sees no protocol
// slip, and the disk image still opens afterwards.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/robustness_e2e/random_key_runs.h"
#include "tests/robustness_e2e/robustness_support.h"

namespace quarnex::robustness {
namespace {

constexpr int kQuit = 0;
constexpr int kStartupRefusal = 1;
constexpr int kScriptUsedUp = 3;

const std::string kExitText = " Exit QUARNEX. Please reboot before proceeding.";

std::string tail(const std::string& text, std::size_t bytes) {
    return text.size() <= bytes ? text : "..." + text.substr(text.size() - bytes);
}

// Everything needed to replay a run by hand.
std::string replay(const RandomRun& run, const std::vector<std::string>& args, const ProcessResult& r,
                   const std::vector<std::string>& setup) {
    std::ostringstream text;
    text << "seed " << run.seed << ", " << ending(r) << "\n";
    for (const std::string& line : setup) text << "  setup: " << line << "\n";
    text << "  run:   " << command_text(QUARNEX_BINARY, args) << "\n";
    text << "  script: " << run.script << "\n";
    text << "  stderr: " << tail(r.err, 2000) << "\n";
    text << "  screen:\n" << r.out;
    return text.str();
}

class RandomKeys : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RandomKeys, EndsCleanlyAndKeepsTheImageSound) {
    const RandomRun run = random_run(GetParam());
    Sandbox box;
    const std::string drive0 = box.file("drive0.img");
    const std::string drive1 = box.file("drive1.img");
    std::vector<std::string> setup = {command_text(QUARNEX_DISK_BINARY, small_image_create_arguments(drive0))};
    ASSERT_EQ(box.make_small_image("drive0.img"), std::nullopt);
    if (run.second_drive) {
        setup.push_back(command_text(QUARNEX_DISK_BINARY, small_image_create_arguments(drive1)));
        ASSERT_EQ(box.make_small_image("drive1.img"), std::nullopt);
    }
    if (run.preformatted) {
        const std::vector<std::string> format = {"--disk=" + drive0, "--keys=f{Enter}{Enter}q{Enter}", "0", "40",
                                                 "2", "17"};
        setup.push_back(command_text(QUARNEX_BINARY, format));
        const ProcessResult formatted = box.quarnex(format);
        ASSERT_EQ(formatted.exit_status, kQuit) << formatted.err;
    }

    std::vector<std::string> args = run.host_options;
    args.push_back("--disk=" + drive0);
    if (run.second_drive) args.push_back("--disk1=" + drive1);
    args.push_back("--dump-screen");
    args.push_back("--keys=" + run.script);
    args.push_back("--");
    args.insert(args.end(), run.program_arguments.begin(), run.program_arguments.end());

    const ProcessResult r = box.quarnex(args);
    const std::string how = replay(run, args, r, setup);
    EXPECT_EQ(hard_failures(r), std::vector<std::string>{}) << how;
    ASSERT_TRUE(r.exited) << how;

    // Each ending leaves its own screen behind, which shows that the run
    // ended where its status says.
    const auto lines = r.out_lines();
    EXPECT_EQ(lines.size(), 25u) << how;
    if (run.refusal_expected) {
        EXPECT_TRUE(r.exit_status == kStartupRefusal || r.exit_status == kScriptUsedUp) << how;
    } else {
        EXPECT_TRUE(r.exit_status == kQuit || r.exit_status == kScriptUsedUp) << how;
    }
    if (r.exit_status == kQuit && !lines.empty()) {
        EXPECT_EQ(lines[0], kExitText) << how;
    }
    if (r.exit_status == kStartupRefusal) {
        EXPECT_NE(r.out.find("FATAL ERROR"), std::string::npos) << how;
    }

    for (const std::string& image : run.second_drive ? std::vector{drive0, drive1} : std::vector{drive0}) {
        const ProcessResult info = box.disk_tool({"info", image});
        EXPECT_EQ(info.exit_status, 0) << image << " no longer opens: " << info.err << "\n" << how;
    }
}

std::vector<std::uint32_t> seeds() {
    std::vector<std::uint32_t> all;
    for (std::uint32_t seed = 1; seed <= 30; ++seed) all.push_back(seed);
    return all;
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomKeys, ::testing::ValuesIn(seeds()),
                         [](const ::testing::TestParamInfo<std::uint32_t>& seed) {
                             return "seed" + std::to_string(seed.param);
                         });

// The same generator, the same run: a failure found with a seed can be
// replayed from it.
TEST(RandomKeyRuns, ASeedAlwaysMakesTheSameRun) {
    for (const std::uint32_t seed : {1u, 17u, 30u}) {
        const RandomRun a = random_run(seed);
        const RandomRun b = random_run(seed);
        EXPECT_EQ(a.script, b.script) << seed;
        EXPECT_EQ(a.program_arguments, b.program_arguments) << seed;
        EXPECT_EQ(a.host_options, b.host_options) << seed;
    }
    EXPECT_NE(random_run(1).script, random_run(2).script);
}

// The drive number of the command line is taken unchecked and goes into the
// request byte as drive x 4: a number above 3 must still not turn into other
// request bits on the adapter's port.
TEST(OddDriveNumbers, NoneOfThemReachesTheAdapterAsAnotherRequest) {
    struct Case {
        const char* drive;
    };
    const Case cases[] = {{"2"}, {"3"}, {"4"}, {"44"}, {"255"}, {"300"}};
    for (const Case& c : cases) {
        Sandbox box;
        ASSERT_EQ(box.make_small_image("drive0.img"), std::nullopt);
        const std::vector<std::string> args = {
            "--disk=" + box.file("drive0.img"), "--dump-screen",
            "--keys=f{Enter}{Enter*3}v{Enter}{Enter*3}s{Enter}{Enter*3}b{Enter}{Esc}{Enter*3}q{Enter}",
            "--",
            c.drive, "40", "2", "17"};
        const ProcessResult r = box.quarnex(args);
        const std::string how = command_text(QUARNEX_BINARY, args) + "\n" + ending(r) + "\n" + tail(r.err, 2000);
        EXPECT_EQ(hard_failures(r), std::vector<std::string>{}) << how;
        EXPECT_TRUE(r.exit_status == kQuit || r.exit_status == kScriptUsedUp) << how;
    }
}

}  // namespace
}  // namespace quarnex::robustness
