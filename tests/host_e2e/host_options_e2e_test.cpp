// The built program's host side: options, the headless front end's script
// handling, exit statuses and the default disk image, seen from outside.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/files.h"
#include "tests/support/run_binary.h"

namespace quarnex {
namespace {

using test::ProcessResult;
using test::TempDir;

class HostE2e : public ::testing::Test {
protected:
    TempDir dir;

    // Every run gets its own data directory so the user's default image is
    // never touched.
    ProcessResult run(std::vector<std::string> args, std::vector<std::string> env = {}) {
        return test::run_program(args, dir.path(), env);
    }
};

TEST_F(HostE2e, HelpAndVersionPrintAndExitZero) {
    const ProcessResult help = run({"--help"});
    EXPECT_EQ(help.exit_status, 0);
    EXPECT_NE(help.out.find("Usage:"), std::string::npos);
    for (const char* option : {"--keys=", "--keys-file=", "--dump-screen", "--disk=", "--disk1=",
                               "--adapter-slot=", "--arb-level=", "--pos2=", "--no-adapter",
                               "--trace=", "--fault=", "--report="}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    const ProcessResult version = run({"--version"});
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_NE(version.out.find("1.01"), std::string::npos);
}

struct RefusedCase {
    std::vector<std::string> args;
    const char* message_part;
};

TEST_F(HostE2e, BadHostOptionsAreRefusedWithStatusTwo) {
    const RefusedCase cases[] = {
        {{"--frobnicate"}, "--frobnicate"},
        {{"--pos2=300"}, "--pos2"},
        {{"--adapter-slot=8"}, "--adapter-slot"},
        {{"--keys={Bogus}"}, "Bogus"},
        {{"--keys={Enter"}, "{"},
        {{"--keys={Poll=5}"}, "Poll"},
        {{"--keys-file=/nonexistent/keys.txt"}, "/nonexistent/keys.txt"},
        {{"--keys=a", "--keys-file=x"}, "--keys"},
        {{"--fault=melt-down"}, "melt-down"},
        {{"--disk=a.img", "--disk=b.img"}, "option --disk given more than once"},
        // A screen dump without a script would be a run with no keys.
        {{"--dump-screen"}, "option --dump-screen needs --keys=SCRIPT or --keys-file=FILE"},
        {{"--dump-screen", "--", "--keys=q"}, "option --dump-screen needs --keys"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = run(c.args);
        EXPECT_EQ(r.exit_status, 2) << c.args.front();
        EXPECT_NE(r.err.find(c.message_part), std::string::npos) << c.args.front() << ": " << r.err;
        EXPECT_TRUE(r.out.empty()) << c.args.front();
    }
}

TEST_F(HostE2e, UsedUpScriptPrintsTheScreenAndExitsThree) {
    const ProcessResult r = run({"--keys="});
    EXPECT_EQ(r.exit_status, 3);
    const auto lines = r.out_lines();
    ASSERT_EQ(lines.size(), 25u) << r.out;
    EXPECT_EQ(lines[1], "                   TORVANE ST-506 MC FORMAT UTILITY");
    // The form waits on the drive number field: the pointer is on row 4.
    EXPECT_EQ(lines[4].substr(6, 3), "\u25BA");
}

TEST_F(HostE2e, QuitAfterTheFormEndsWithStatusZeroAndTheExitText) {
    const ProcessResult r = run({"--keys={Enter*10}q{Enter}", "--dump-screen"});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    const auto lines = r.out_lines();
    ASSERT_EQ(lines.size(), 25u) << r.out;
    EXPECT_EQ(lines[0], " Exit QUARNEX. Please reboot before proceeding.");
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << i;
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(HostE2e, HostOptionsDoNotDisturbThePositionalCommandLine) {
    // Options before, between and after the positional arguments; "1" and
    // "1000" are the drive number and the cylinders.
    const ProcessResult r = run({"--dump-screen", "1", "--keys=", "1000"});
    EXPECT_EQ(r.exit_status, 3);
    const auto lines = r.out_lines();
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_NE(lines[4].find("Drive Number   (0/1)    :    1"), std::string::npos) << lines[4];
    EXPECT_NE(lines[5].find("Max Number Of Cylinders : 1000"), std::string::npos) << lines[5];
    EXPECT_NE(lines[11].find("ENTER MENU CHOICE"), std::string::npos) << lines[11];
}

TEST_F(HostE2e, DoubleDashPassesEverythingAfterItToTheProgram) {
    // "--keys=x" after "--" is the program's drive number argument: no number
    // can be read from it, so the drive stays 0, but the form is skipped.
    const ProcessResult r = run({"--keys=", "--", "--keys=x"});
    EXPECT_EQ(r.exit_status, 3);
    const auto lines = r.out_lines();
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_NE(lines[4].find("Drive Number   (0/1)    :    0"), std::string::npos) << lines[4];
    EXPECT_NE(lines[11].find("ENTER MENU CHOICE"), std::string::npos);
}

TEST_F(HostE2e, AWordOrAShortSwitchIsTheDriveNumberSoTheFormIsSkipped) {
    // Only words of two dashes are host options: "-h" reaches the program,
    // which has no help argument and takes it for a drive number.
    for (const char* word : {"-h", "help", "-?"}) {
        const ProcessResult r = run({"--keys=", word});
        EXPECT_EQ(r.exit_status, 3) << word;
        const auto lines = r.out_lines();
        ASSERT_EQ(lines.size(), 25u) << word;
        EXPECT_NE(lines[4].find("Drive Number   (0/1)    :    0"), std::string::npos) << word << ": " << lines[4];
        EXPECT_NE(lines[5].find("Max Number Of Cylinders :  615"), std::string::npos) << word << ": " << lines[5];
        EXPECT_NE(lines[11].find("ENTER MENU CHOICE"), std::string::npos) << word << ": " << lines[11];
    }
}

TEST_F(HostE2e, TooLittleMemoryForEitherBufferEndsWithStatusOne) {
    // Each heap block carries a one-paragraph header: 16384 bytes are not
    // enough for the first buffer, 20000 are enough for the first only.
    for (const char* heap : {"--dos-heap=16384", "--dos-heap=20000"}) {
        const ProcessResult r = run({heap, "--keys=", "--dump-screen"});
        EXPECT_EQ(r.exit_status, 1) << heap;
        const auto lines = r.out_lines();
        ASSERT_EQ(lines.size(), 25u) << r.out;
        EXPECT_EQ(lines[2], " INSUFFICENT MEMORY") << heap;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i != 2) {
                EXPECT_EQ(lines[i], "") << heap << " row " << i;
            }
        }
    }
}

TEST_F(HostE2e, KeysFileIgnoresLineBreaks) {
    const std::string keys = dir.file("keys.txt");
    std::ofstream(keys) << "{Enter*5}\n{Enter*5}\nq\n{Enter}\n";
    const ProcessResult r = run({"--keys-file=" + keys});
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
}

TEST_F(HostE2e, DefaultImageIsCreatedUnderXdgDataHome) {
    const ProcessResult r = run({"--keys="});
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_TRUE(std::filesystem::exists(dir.file("quarnex/drive0.img")));
}

TEST_F(HostE2e, DefaultImageFallsBackToHomeWhenXdgDataHomeIsEmpty) {
    const ProcessResult r = run({"--keys="}, {"XDG_DATA_HOME="});
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_TRUE(std::filesystem::exists(dir.file(".local/share/quarnex/drive0.img")));
}

TEST_F(HostE2e, AForeignDiskImageIsRefusedAndLeftAlone) {
    const std::string path = dir.file("not-an-image.img");
    const std::string content = "this is a text file, not a disk image\n";
    std::ofstream(path) << content;
    const ProcessResult r = run({"--disk=" + path, "--keys="});
    EXPECT_EQ(r.exit_status, 4);
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("--help"), std::string::npos) << "an image problem is no bad option: " << r.err;
    const std::string after = test::read_file(path);
    EXPECT_EQ(after, content);
}

}  // namespace
}  // namespace quarnex

namespace quarnex {
namespace {

TEST_F(HostE2e, TraceRecordsPortAccessesAndEndsWithThePendingRepeats) {
    // A never-ready adapter: the reset's ready wait polls the status register
    // 524,288 times and the run then ends at the message's key prompt. The
    // trace must still say so, although the process ends without tearing the
    // machine down.
    const std::string disk = dir.file("d.img");
    const std::string trace = dir.file("t.trace");
    ASSERT_EQ(test::run_disk_tool({"create", disk, "--cylinders=20", "--heads=2"})
                  .exit_status,
              0);
    const ProcessResult r =
        run({"--disk=" + disk, "--trace=" + trace, "--fault=never-ready", "--keys={Enter*10}F{Enter}"});
    EXPECT_EQ(r.exit_status, 3);
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines.front().find("port trace"), std::string::npos);
    EXPECT_NE(lines[lines.size() - 2].find("byte 0x322"), std::string::npos) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "   (the line above 524287 more times)");
}

}  // namespace
}  // namespace quarnex

namespace quarnex {
namespace {

TEST_F(HostE2e, NamedDiskImagesMustExistAndDifferFromEachOther) {
    const std::string disk = dir.file("d.img");
    ASSERT_EQ(test::run_disk_tool({"create", disk, "--cylinders=20", "--heads=2"})
                  .exit_status,
              0);
    const ProcessResult missing = run({"--disk=" + dir.file("missing.img"), "--keys="});
    EXPECT_EQ(missing.exit_status, 4);
    EXPECT_EQ(missing.err.find("--help"), std::string::npos) << missing.err;
    EXPECT_NE(missing.err.find("missing.img: no such disk image"), std::string::npos) << missing.err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.img")));

    const ProcessResult shared = run({"--disk=" + disk, "--disk1=" + disk, "--keys="});
    EXPECT_EQ(shared.exit_status, 2);
    EXPECT_NE(shared.err.find("cannot share one disk image"), std::string::npos) << shared.err;

    const std::string other = dir.file("e.img");
    ASSERT_EQ(test::run_disk_tool({"create", other, "--cylinders=20", "--heads=2"})
                  .exit_status,
              0);
    const ProcessResult both = run({"--disk=" + disk, "--disk1=" + other, "--keys="});
    EXPECT_EQ(both.exit_status, 3) << both.err;
}

}  // namespace
}  // namespace quarnex

namespace quarnex {
namespace {

// Every way the program ends: its status, and a message on standard error
// that names the cause, headless runs without --dump-screen included. Only
// a bad option sends the user to --help.
TEST_F(HostE2e, EveryEndingHasItsStatusAndSaysWhy) {
    const std::string disk = dir.file("d.img");
    ASSERT_EQ(test::run_disk_tool({"create", disk, "--cylinders=20", "--heads=2"}).exit_status, 0);
    const std::string damaged = dir.file("damaged.img");
    std::vector<std::uint8_t> bytes = test::file_bytes(disk);
    bytes[20] ^= 0x01;  // inside the header: its checksum no longer matches
    ASSERT_TRUE(test::write_file(damaged, bytes));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;  // nullptr: standard error stays empty
        bool sends_to_help;
    };
    const std::string with = "--disk=" + disk;
    const Case cases[] = {
        {{with, "--keys=q{Enter}", "0"}, 0, nullptr, false},
        {{with, "--no-adapter", "--keys=xx", "0"}, 1, "could not start: Can not find disk controller", false},
        {{with, "--pos2=0", "--keys=x", "0"}, 1, "could not start: Controller not configured properly", false},
        {{with, "--dos-heap=16384", "--keys=", "0"}, 1, "could not start: INSUFFICENT MEMORY", false},
        {{with, "--adapter-slot=9"}, 2, "--adapter-slot", true},
        {{with, "--keys=", "0"}, 3, "key script is used up", false},
        {{"--disk=" + dir.file("none.img"), "--keys="}, 4, "none.img: no such disk image", false},
        {{"--disk=" + damaged, "--keys="}, 4, "damaged.img: header checksum mismatch", false},
    };
    for (const Case& c : cases) {
        const ProcessResult r = run(c.args);
        EXPECT_EQ(r.exit_status, c.status) << c.args[1] << ": " << r.err;
        if (c.says == nullptr) {
            EXPECT_EQ(r.err, "") << c.args[1];
        } else {
            EXPECT_NE(r.err.find(std::string("quarnex: ")), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args[1] << ": " << r.err;
        }
        EXPECT_EQ(r.err.find("Try 'quarnex --help'") != std::string::npos, c.sends_to_help) << c.args[1] << ": " << r.err;
    }
}

}  // namespace
}  // namespace quarnex

namespace quarnex {
namespace {

// A 14 KB keys file of a thousand of the largest repeats would be a hundred
// million keys: refused at start-up with its size named, before the process
// grows.
TEST_F(HostE2e, AKeyScriptOfTooManyKeysIsRefusedWithItsSize) {
    const std::string keys = dir.file("huge.keys");
    {
        std::ofstream out(keys);
        for (int i = 0; i < 1000; ++i) out << "{Enter*100000}";
    }
    const ProcessResult r = run({"--keys-file=" + keys});
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_NE(r.err.find("100000000 keys"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quarnex

namespace quarnex {
namespace {

// A million and one named keys written out one by one, on one line (6 MB):
// refused at start-up like repeats past the cap, in a parse that does not
// grow with the square of the script.
TEST_F(HostE2e, AMillionAndOneNamedKeysAreRefusedWithTheirCount) {
    const std::string keys = dir.file("down.keys");
    {
        std::ofstream out(keys);
        for (int i = 0; i < 1000001; ++i) out << "{Down}";
    }
    const ProcessResult r = run({"--keys-file=" + keys});
    EXPECT_EQ(r.exit_status, 2) << r.err;
    EXPECT_NE(r.err.find("the script types 1000001 keys, more than the 1000000 a script may"), std::string::npos)
        << r.err;
    EXPECT_TRUE(r.out.empty());
}

}  // namespace
}  // namespace quarnex
