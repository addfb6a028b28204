// Output files never destroy a disk image: a trace or an export aimed at an
// image (the run's own, the other drive's, one held by another program, one
// reached through a link) is refused and the image stays byte for byte.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/support/files.h"
#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

using test::ProcessResult;

class OutputFiles : public ::testing::Test {
protected:
    test::TempDir dir;
    std::string drive0 = dir.file("drive0.img");
    std::string drive1 = dir.file("drive1.img");
    std::string bystander = dir.file("other.img");

    void SetUp() override {
        for (const std::string& path : {drive0, drive1, bystander})
            ASSERT_EQ(test::run_disk_tool({"create", path, "--cylinders=20", "--heads=2", "--seed=7"}).exit_status, 0);
    }
    ProcessResult run_with_trace(const std::string& trace) {
        return test::run_program({"--disk=" + drive0, "--disk1=" + drive1, "--trace=" + trace, "--keys=q{Enter}", "0"},
                                 dir.path());
    }
};

TEST_F(OutputFiles, ATraceAimedAtAnImageIsRefusedBeforeAnythingIsWritten) {
    const std::string link_to_image = dir.file("link-to-image");
    std::filesystem::create_symlink(drive0, link_to_image);
    const std::string dangling_link = dir.file("dangling");
    std::filesystem::create_symlink(dir.file("planted-target"), dangling_link);
    struct Case {
        std::string trace;
        const char* reason;
    };
    const Case cases[] = {
        {drive0, "disk image of drive 0"},
        {drive1, "disk image of drive 1"},
        {bystander, "is a disk image"},
        {link_to_image, ""},  // refused as the image it names, or as a link
        {dangling_link, "symbolic link"},
    };
    const auto images_before = std::vector{test::file_bytes(drive0), test::file_bytes(drive1), test::file_bytes(bystander)};
    for (const Case& c : cases) {
        const ProcessResult r = run_with_trace(c.trace);
        EXPECT_EQ(r.exit_status, 2) << c.trace << ": " << r.err;
        EXPECT_NE(r.err.find(c.trace), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
        EXPECT_EQ(test::file_bytes(drive0), images_before[0]) << c.trace;
        EXPECT_EQ(test::file_bytes(drive1), images_before[1]) << c.trace;
        EXPECT_EQ(test::file_bytes(bystander), images_before[2]) << c.trace;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("planted-target"))) << "the link was followed";
}

// Another program holding a file locked (a running instance holds its image
// exclusively): a trace there is refused even when the file is no image yet,
// and the holder's bytes stay.
TEST_F(OutputFiles, ATraceOnAFileAnotherProgramHoldsIsRefused) {
    for (const std::string& held : {bystander, dir.file("held.txt")}) {
        if (!std::filesystem::exists(held)) {
            ASSERT_TRUE(test::write_file(held, {'k', 'e', 'e', 'p'}));
        }
        const auto before = test::file_bytes(held);
        const int holder = ::open(held.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
        const ProcessResult r = run_with_trace(held);
        ::close(holder);
        EXPECT_EQ(r.exit_status, 2) << r.err;
        EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
        EXPECT_EQ(test::file_bytes(held), before) << held;
    }
}

TEST_F(OutputFiles, AnOrdinaryTraceFileIsStillEmptiedAndWritten) {
    const std::string trace = dir.file("t.trace");
    std::vector<std::uint8_t> old;
    for (int i = 0; i < 500; ++i) old.insert(old.end(), {'O', 'L', 'D', '-', 'T', 'E', 'X', 'T', '\n'});
    ASSERT_TRUE(test::write_file(trace, old));
    const ProcessResult r = run_with_trace(trace);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const std::string text = test::read_file(trace);
    EXPECT_EQ(text.rfind("# port trace", 0), 0u);
    EXPECT_EQ(text.find("OLD-TEXT"), std::string::npos) << "the old content was not emptied";
}

// The disk tool's outputs that replace a file whole: the flat export and the
// surface picture.
TEST_F(OutputFiles, TheDiskToolNeverReplacesAnImageOrALink) {
    const std::string link = dir.file("out-link");
    std::filesystem::create_symlink(dir.file("elsewhere"), link);
    const auto before = test::file_bytes(bystander);
    struct Output {
        const char* what;
        std::function<std::vector<std::string>(const std::string&)> args;
    };
    const Output outputs[] = {
        {"export-raw", [&](const std::string& out) { return std::vector<std::string>{"export-raw", drive0, out}; }},
        {"map --svg", [&](const std::string& out) { return std::vector<std::string>{"map", drive0, "--svg=" + out}; }},
    };
    for (const Output& output : outputs) {
        SCOPED_TRACE(output.what);
        for (const std::string& out : {bystander, link}) {
            const ProcessResult r = test::run_disk_tool(output.args(out));
            EXPECT_EQ(r.exit_status, 2) << out;
            EXPECT_NE(r.err.find("refused"), std::string::npos) << r.err;
        }
        EXPECT_EQ(test::file_bytes(bystander), before);
        EXPECT_TRUE(std::filesystem::is_symlink(link));
        EXPECT_EQ(test::run_disk_tool(output.args(dir.file("plain.out"))).exit_status, 0);
    }
}

}  // namespace
}  // namespace quarnex
