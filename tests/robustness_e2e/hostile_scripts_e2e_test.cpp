// Key scripts written to hurt: numbers past every limit, unterminated and
// empty braces, bytes that are no key, scripts of a megabyte, keys files that
// are not files. Each is either refused before the program starts (status 2,
// a message saying what is wrong, nothing drawn, the disk image untouched)
// or typed to its end; never a crash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/robustness_e2e/robustness_support.h"

namespace quarnex::robustness {
namespace {

// Turns a table of key scripts into one parameterised test per row, each running the program on a
// disk image of its own and choosing its checks by the row's expected outcome. The order inside a
// test matters: the image is made and its bytes recorded before the run, so that a refused script
// can be shown to have changed nothing. A second fixture uses the same sandbox helpers for keys
// file paths that cannot be read, and shares one refusal check among its tests.
enum class Outcome { Refused, Runs };

struct ScriptCase {
    std::string name;
    std::string script;
    // Needed for a script with a NUL byte, which would end a command-line argument early, and for
    // a megabyte script, longer than Linux allows one argument to be.
    bool via_file = false;        // given with --keys-file rather than --keys
    Outcome outcome = Outcome::Refused;
    // Matched with its case as a substring anywhere in the message; rows that run never use it.
    std::string message_part;     // Refused: a piece of the message on standard error
    std::vector<std::string> arguments = {};  // positional command line
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScriptCase; otherwise failures would print the row's raw bytes.
void PrintTo(const ScriptCase& c, std::ostream* out) { *out << c.name; }

// Limits are tested from both sides, so a changed limit means changing a pair of rows: a repeat of
// 100000 runs and 100001 is refused.
std::vector<ScriptCase> script_cases() {
    // The x's fill columns 1 to 1000000, which puts the bad name's brace at column 1000001, the
    // position the message must give.
    const std::string megabyte_then_bad = std::string(1000000, 'x') + "{Bogus}";
    // In the Braces row "{{" types one opening brace and a lone "}" types itself, so "{{}{{{{}}"
    // reads as {{ } {{ {{ } } and types "{}{{}}".
    return {
        // Counts past their limits, or no count at all.
        {"PollAboveItsLimit", "{Poll=1000000001}{Esc}", false, Outcome::Refused, "Poll"},
        {"PollOverflowingAnyInteger", "{Poll=99999999999999999999999999}{Esc}", false, Outcome::Refused, "Poll"},
        {"PollNegative", "{Poll=-1}{Esc}", false, Outcome::Refused, "Poll"},
        {"PollEmpty", "{Poll=}{Esc}", false, Outcome::Refused, "Poll"},
        {"PollWithoutAKey", "{Poll=5}", false, Outcome::Refused, "not followed by a key"},
        {"PollBeforeAPoll", "{Poll=5}{Poll=6}x", false, Outcome::Refused, "not followed by a key"},
        {"RepeatAboveItsLimit", "{Enter*100001}", false, Outcome::Refused, "repeat"},
        {"RepeatZero", "{Enter*0}", false, Outcome::Refused, "repeat"},
        {"RepeatOverflowingAnyInteger", "{Enter*99999999999999999999999}", false, Outcome::Refused, "repeat"},
        {"RepeatEmpty", "{Enter*}", false, Outcome::Refused, "repeat"},
        // Braces.
        {"UnterminatedName", "{Enter", false, Outcome::Refused, "unterminated"},
        {"LoneOpeningBrace", "{", false, Outcome::Refused, "unterminated"},
        {"OpeningBraceAtTheEnd", "{Enter*3}abc{", false, Outcome::Refused, "unterminated"},
        {"NameBrokenByALineBreak", "{Ent\ner}", true, Outcome::Refused, "unterminated"},
        {"EmptyBraces", "{}", false, Outcome::Refused, "empty braces"},
        {"UnknownName", "{Bogus}", false, Outcome::Refused, "Bogus"},
        {"FunctionKeyPastF10", "{F11}", false, Outcome::Refused, "F11"},
        {"NonAsciiName", "{\xC3\xA9}", false, Outcome::Refused, "unknown key name"},
        // Bytes that are no key.
        {"Utf8Letter", "ab\xC3\xA9", false, Outcome::Refused, "0xC3"},
        {"ByteFF", "\xFF", false, Outcome::Refused, "0xFF"},
        {"Byte80", "{Enter*10}\x80", false, Outcome::Refused, "0x80"},
        {"TabByte", "\t", false, Outcome::Refused, "0x09"},
        {"EscapeByte", "\x1B", false, Outcome::Refused, "0x1B"},
        {"DeleteByte", "\x7F", false, Outcome::Refused, "0x7F"},
        {"NulByteInAFile", std::string("ab\0cd", 5), true, Outcome::Refused, "0x00"},
        // A bad byte after the quit still refuses the script before anything runs.
        {"BadByteAfterQuit", "{Enter*10}q{Enter}\xFF", false, Outcome::Refused, "0xFF"},
        {"MegabyteWithABadNameAtTheEnd", megabyte_then_bad, true, Outcome::Refused, "column 1000001"},

        // Extreme but sound scripts run to their end.
        {"PollAtItsLimit", "{Poll=1000000000}{Esc}", false, Outcome::Runs, ""},
        {"HugePollDuringAFormat", "f{Enter}{Poll=999999999}{Esc}", false, Outcome::Runs, "", {"0", "2", "1", "17"}},
        {"HugePollBeforeTheForm", "{Poll=999999999}{Esc}", false, Outcome::Runs, ""},
        {"RepeatAtItsLimit", "{Enter*100000}", false, Outcome::Runs, "", {"0", "2", "1", "17"}},
        {"Braces", "{{}{{{{}}", false, Outcome::Runs, ""},
        {"Empty", "", false, Outcome::Runs, ""},
        {"OnlyLineBreaks", "\n\r\n\r", true, Outcome::Runs, ""},
        {"CrLfKeysFile", "{Enter*10}\r\nq\r\n{Enter}\r\n", true, Outcome::Runs, ""},
        {"LongArgument", std::string(120000, 'c'), false, Outcome::Runs, ""},
        {"MegabyteFile", std::string(1000000, 'v'), true, Outcome::Runs, ""},
    };
}

class HostileScripts : public ::testing::TestWithParam<ScriptCase> {};

TEST_P(HostileScripts, AreRefusedWithAMessageOrTypedToTheEnd) {
    const ScriptCase& c = GetParam();
    Sandbox box;
    ASSERT_EQ(box.make_small_image("drive0.img"), std::nullopt);
    const std::string image = box.file("drive0.img");
    const auto image_before = file_bytes(image);
    // Without this, an image unreadable both before and after the run could compare as unchanged.
    ASSERT_TRUE(image_before);

    std::vector<std::string> args = {"--disk=" + image, "--dump-screen"};
    // Only the failure text is shortened; the program still gets the whole script.
    std::string shown_script = c.script.size() > 200 ? c.script.substr(0, 200) + "..." : c.script;
    if (c.via_file) {
        const std::string keys = box.file("keys.txt");
        // Binary mode keeps CR, LF and NUL bytes exactly as written, and the temporary stream
        // closes at the end of the statement, so the file is complete before the program starts.
        std::ofstream(keys, std::ios::binary) << c.script;
        args.push_back("--keys-file=" + keys);
    } else {
        args.push_back("--keys=" + c.script);
    }
    args.push_back("--");
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());

    const ProcessResult r = box.quarnex(args);
    const std::string how = c.name + " (" + (c.via_file ? "keys file" : "--keys") + "): " + shown_script + "\n" +
                            ending(r) + "\n" + r.err.substr(0, 2000);
    EXPECT_EQ(hard_failures(r), std::vector<std::string>{}) << how;
    if (c.outcome == Outcome::Refused) {
        EXPECT_EQ(r.exit_status, 2) << how;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(r.err.rfind("quarnex: ", 0), 0u) << how;
        EXPECT_NE(r.err.find(c.message_part), std::string::npos) << "expected '" << c.message_part << "'\n" << how;
        EXPECT_EQ(r.out, "") << how;
        // Compared for refusals only, since a script that runs may format the disk.
        EXPECT_EQ(file_bytes(image), image_before) << how;
    } else {
        EXPECT_TRUE(r.exit_status == 0 || r.exit_status == 3) << how;
        EXPECT_EQ(r.out_lines().size(), 25u) << how;
    }
}

// The row names become test names, so they must be unique and made of letters and digits, without
// spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Scripts, HostileScripts, ::testing::ValuesIn(script_cases()),
                         [](const ::testing::TestParamInfo<ScriptCase>& p) { return p.param.name; });

// Keys files that are no readable file: each is refused by name.
class HostileKeysFiles : public ::testing::Test {
protected:
    Sandbox box;
    // Must stay declared after the sandbox, because members are initialised in that order and this
    // one calls it.
    std::string image = box.file("drive0.img");

    // With a good image in place, the keys file is the only thing left to refuse.
    void SetUp() override { ASSERT_EQ(box.make_small_image("drive0.img"), std::nullopt); }

    void expect_refused(const std::string& keys_file) {
        const ProcessResult r = box.quarnex({"--disk=" + image, "--keys-file=" + keys_file});
        const std::string how = keys_file + ": " + ending(r) + "\n" + r.err;
        EXPECT_EQ(hard_failures(r), std::vector<std::string>{}) << how;
        EXPECT_EQ(r.exit_status, 2) << how;
        EXPECT_NE(r.err.find(keys_file), std::string::npos) << how;
        EXPECT_EQ(r.out, "") << how;
    }
};

TEST_F(HostileKeysFiles, AMissingFileIsRefusedByName) { expect_refused(box.file("no-such-keys.txt")); }

// Linux lets a directory be opened for reading and fails only at the read, so checking the open
// alone would not catch this case.
TEST_F(HostileKeysFiles, ADirectoryIsRefusedByName) {
    const std::string dir = box.file("keys.d");
    std::filesystem::create_directory(dir);
    expect_refused(dir);
}

TEST_F(HostileKeysFiles, ASymlinkLoopIsRefusedByName) {
    // A symlink may point at a name that does not exist yet, so the first link can be made before
    // the second closes the loop.
    std::filesystem::create_symlink(box.file("loop-b"), box.file("loop-a"));
    std::filesystem::create_symlink(box.file("loop-a"), box.file("loop-b"));
    expect_refused(box.file("loop-a"));
}

TEST_F(HostileKeysFiles, AnUnreadableFileIsRefusedByName) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    const std::string keys = box.file("secret.txt");
    // The script itself is valid, so a refusal can come only from the permissions, which are
    // removed after writing.
    std::ofstream(keys) << "q{Enter}";
    ASSERT_EQ(chmod(keys.c_str(), 0), 0);
    expect_refused(keys);
}

}  // namespace
}  // namespace quarnex::robustness
