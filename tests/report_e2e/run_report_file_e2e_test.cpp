// The report on a file system without nameless files: the built program run
// under strace, which refuses every O_TMPFILE open of the report's directory
// with EOPNOTSUPP (and nothing else: the trace is limited to that path). The
// report must then go through a temporary name of its own, and leave no
// such name behind either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

using test::ProcessResult;
using test::TempDir;

constexpr int kUsageError = 2;

class ReportWithoutNamelessFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const ProcessResult probe = test::run_binary("strace", {"-qq", "-o", "/dev/null", "true"}, traced_options());
        if (!probe.exited || probe.exit_status != 0) GTEST_SKIP() << "strace cannot trace here";
        ASSERT_EQ(test::run_disk_tool({"create", image, "--cylinders=20", "--heads=2"}).exit_status, 0);
    }

    // The program with `keys` on drive 0 of 20 x 2, its report in dir, under
    // strace; `shell_prefix` runs before it in a shell of its own (a limit
    // that must not bind strace's own trace file).
    ProcessResult run_traced(const std::string& keys, const std::string& shell_prefix = "true") {
        std::vector<std::string> args = {"-f", "-qq", "-o", trace, "-P", dir.path(), "-e", "trace=openat",
                                         "-e", "inject=openat:error=EOPNOTSUPP",
                                         "/bin/sh", "-c", shell_prefix + " && exec \"$@\"", "sh"};
        args.push_back(QUARNEX_BINARY);
        const std::vector<std::string> program = program_args(image, report, keys);
        args.insert(args.end(), program.begin(), program.end());
        return test::run_binary("strace", args, traced_options());
    }

    static std::vector<std::string> program_args(const std::string& on_image, const std::string& to_report,
                                                 const std::string& keys) {
        return {"--disk=" + on_image, "--report=" + to_report, "--keys=" + keys, "--", "0", "20", "2"};
    }

    // Lines of the trace that are the report directory's O_TMPFILE opens,
    // and how many of them were refused by strace.
    struct NamelessOpens {
        int total = 0;
        int refused = 0;
    };
    NamelessOpens nameless_opens() const {
        NamelessOpens n;
        const std::string text = test::read_file(trace);
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            const std::string line = text.substr(at, end - at);
            if (line.find("O_TMPFILE") != std::string::npos) {
                ++n.total;
                if (line.find("EOPNOTSUPP") != std::string::npos && line.find("(INJECTED)") != std::string::npos)
                    ++n.refused;
            }
            at = end + 1;
        }
        return n;
    }

    std::set<std::string> files_in_dir() const {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            found.insert(entry.path().filename().string());
        return found;
    }

    TempDir dir;
    TempDir elsewhere;  // the trace and the reference run, out of dir
    std::string image = dir.file("drive0.img");
    std::string report = dir.file("run.json");
    std::string trace = elsewhere.file("trace.txt");

    // The program's data directory (and home) in `elsewhere`, so that no run
    // touches the user's own default image.
    test::RunOptions home_options() const {
        test::RunOptions options;
        options.environment = {"XDG_DATA_HOME=" + elsewhere.path(), "HOME=" + elsewhere.path()};
        return options;
    }
    // The same for strace and what it runs; a sanitizer build's leak check
    // cannot run in a traced process.
    test::RunOptions traced_options() const {
        test::RunOptions options = home_options();
        options.search_path = true;
        const char* asan = std::getenv("ASAN_OPTIONS");
        options.environment.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? std::string(asan) + ":" : "") +
                                      "detect_leaks=0");
        return options;
    }
};

// A format and Quit: the report is written at the start (in progress) and at
// the end, each time through the temporary name. What ends up there is byte
// for byte the report of the same run where nameless files work.
TEST_F(ReportWithoutNamelessFiles, TheWholeReportIsWrittenAndNoTemporaryNameIsLeft) {
    const std::string keys = "f{Enter}{Enter}q{Enter}";
    const std::string reference_image = elsewhere.file("drive0.img");
    const std::string reference_report = elsewhere.file("run.json");
    std::filesystem::copy_file(image, reference_image);
    const ProcessResult reference =
        test::run_binary(QUARNEX_BINARY, program_args(reference_image, reference_report, keys), home_options());
    ASSERT_EQ(reference.exit_status, 0) << reference.err;
    const std::string expected = test::read_file(reference_report);
    ASSERT_NE(expected.find("\"in_progress\": false"), std::string::npos) << expected;
    ASSERT_NE(expected.find("\"kind\": \"format\""), std::string::npos) << expected;

    const ProcessResult r = run_traced(keys);
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const NamelessOpens opens = nameless_opens();
    EXPECT_EQ(opens.refused, 2) << "both reports tried a nameless file first:\n" << test::read_file(trace);
    EXPECT_EQ(opens.total, opens.refused) << test::read_file(trace);
    EXPECT_EQ(test::read_file(report), expected);
    EXPECT_EQ(files_in_dir(), (std::set<std::string>{"drive0.img", "run.json"}));
}

// The temporary name is made, but no byte of the report may be written (a
// file-size limit of 0): the run is refused with the report's error, and the
// temporary name is removed again.
TEST_F(ReportWithoutNamelessFiles, AReportThatCannotBeWrittenLeavesNoTemporaryName) {
    const ProcessResult r = run_traced("q{Enter}", "ulimit -f 0");
    EXPECT_TRUE(r.exited) << "ended by signal " << r.signal;
    EXPECT_EQ(r.exit_status, kUsageError) << r.err;
    EXPECT_NE(r.err.find("cannot write the report " + report + ": " + std::strerror(EFBIG)), std::string::npos)
        << r.err;
    EXPECT_EQ(nameless_opens().refused, 1) << test::read_file(trace);
    EXPECT_EQ(files_in_dir(), std::set<std::string>{"drive0.img"});
}

}  // namespace
}  // namespace quarnex
