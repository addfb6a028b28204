// The error count behind the " Error count = 100 " message grows only with
// the error report lines of error-detail mode: a verify of an unformatted
// disk (every sector fails) runs to its summary without E, and with E stops
// at the message, which waits for a key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

using test::ProcessResult;

TEST(ErrorCountE2e, OnlyErrorDetailModeCountsTowardsTheMessage) {
    // 4 x 2 tracks of 17 sectors: 136 sectors that fail, each with at least
    // one report line, so the count passes 100 before the last is found.
    struct Run {
        std::vector<std::string> arguments;
        bool message;
    };
    const Run runs[] = {{{"0", "4", "2"}, false}, {{"E", "0", "4", "2"}, true}};
    for (const Run& run : runs) {
        test::TempDir dir;
        const std::string image = dir.file("drive0.img");
        const ProcessResult made = test::run_disk_tool({"create", image, "--cylinders=4", "--heads=2"});
        ASSERT_EQ(made.exit_status, 0) << made.err;
        std::vector<std::string> args = {"--disk=" + image, "--keys=v{Enter}", "--"};
        args.insert(args.end(), run.arguments.begin(), run.arguments.end());
        const ProcessResult r = test::run_program(args, dir.path());
        SCOPED_TRACE(run.message ? "with E" : "without E");
        EXPECT_EQ(r.exit_status, 3) << r.err;
        const std::vector<std::string> rows = r.out_lines();
        ASSERT_EQ(rows.size(), 25u) << r.out;
        // The message line: row 24 from column 42 (the dump drops trailing blanks).
        EXPECT_EQ(rows[24].size() >= 42 && rows[24].substr(42).starts_with(" Error count = 100"), run.message)
            << r.out;
        // The summary: how many sectors failed, and a key awaited.
        EXPECT_EQ(r.out.find("press any key to continue.") != std::string::npos, !run.message) << r.out;
    }
}

}  // namespace
}  // namespace quarnex
