// The README as the package installs it, read by a user who has no checkout:
// its walk-through's blocks with the programs taken from PATH, as its note
// says (quarnex for build/release/quarnex), run in a fresh directory and home
// against the installed programs, end as in the checkout and leave the five
// spots of the default drive's label marked.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/readme_blocks.h"
#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

using test::ProcessResult;

TEST(InstalledReadme, TheWalkThroughRunsWithTheInstalledPrograms) {
    test::TempDir dir;
    const std::string dest = dir.file("dest");
    const std::string home = dir.file("home");
    const std::string work = dir.file("work");
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(work);
    test::RunOptions install;
    install.environment = {"DESTDIR=" + dest};
    const ProcessResult installed =
        test::run_binary(QUARNEX_CMAKE, {"--install", QUARNEX_BUILD_DIR, "--prefix", "/usr"}, install);
    ASSERT_EQ(installed.exit_status, 0) << installed.err << installed.out;

    const std::string readme = test::read_file(dest + "/usr/share/doc/quarnex/README.md");
    const std::string section = test::markdown_section(readme, "## A first job, step by step");
    ASSERT_FALSE(section.empty()) << "the installed README has no walk-through";
    // What the note tells the reader to type instead.
    EXPECT_NE(section.find("type `quarnex` and `quarnex-disk` where the steps say `build/release/quarnex`"),
              std::string::npos);
    const std::vector<std::string> blocks = test::shell_blocks(section);
    ASSERT_FALSE(blocks.empty());

    test::RunOptions options;
    options.environment = {"PATH=" + dest + "/usr/bin:/usr/bin:/bin", "HOME=" + home,
                           "XDG_DATA_HOME=" + home + "/.local/share"};
    std::string printed;
    for (const std::string& written : blocks) {
        const std::string block = std::regex_replace(written, std::regex("build/release/"), "");
        const ProcessResult r =
            test::run_binary("/bin/sh", {"-c", "cd '" + work + "' || exit 97\nset -e\n" + block}, options);
        EXPECT_EQ(r.exit_status, test::walkthrough_block_status(block, "quarnex")) << block << r.err << r.out;
        printed += r.out;
        if (HasFailure()) return;
    }
    EXPECT_NE(printed.find("No errors found"), std::string::npos);
    // The label's five spots lie on five tracks, all flagged bad now.
    EXPECT_NE(printed.find(" 5 flagged bad, 0 intermittent, 0 damaged"), std::string::npos) << printed;
}

}  // namespace
}  // namespace quarnex
