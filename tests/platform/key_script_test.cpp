/*
 * Tests the parser that turns key-script text into a list of keys, each with a character, a scan
 * code and an optional poll count. Two parameterised suites cover the syntax: valid scripts are
 * compared with the full list expected, and invalid ones must fail with an error that names both
 * the problem and its position. The remaining tests generate long scripts to check the limit of
 * 1,000,000 keys and to see that the reported columns stay right deep into a line.
 */
#include "platform/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnex {
using namespace platform;
namespace {

// An absent poll differs from a poll of 0: without one the key waits for a blocking read, while 0
// lets the first status test find it.
ScriptKey k(std::uint8_t character, std::uint8_t scan, std::optional<std::uint32_t> poll = {}) {
    return ScriptKey{character, scan, poll};
}

// The name becomes the end of the GoogleTest test name, so it may hold only letters and digits and
// must be unique in its suite.
struct ValidCase {
    const char* name;
    const char* script;
    std::vector<ScriptKey> keys;
};

class KeyScriptValidTest : public ::testing::TestWithParam<ValidCase> {};

TEST_P(KeyScriptValidTest, Parses) {
    const ValidCase& c = GetParam();
    const auto r = parse_key_script(c.script);
    // Stops here on a parse error, because the next line dereferences the result.
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.keys);
}

void PrintTo(const ValidCase& c, std::ostream* out) { *out << c.name; }

// Some cases turn on how a character is read. In {**2} the first star is the key and the second
// starts the repeat count, and {{ is a single literal brace. A poll before a repeat marks only the
// first of the repeated keys, and line breaks type nothing, even between a poll and its key.
INSTANTIATE_TEST_SUITE_P(
    Scripts, KeyScriptValidTest,
    ::testing::Values(
        ValidCase{"Empty", "", {}},
        ValidCase{"Characters", "aZ1 ", {k('a', 0x1E), k('Z', 0x2C), k('1', 0x02), k(' ', 0x39)}},
        ValidCase{"NamedKeys", "{Enter}{Esc}{Up}{F10}{Kp7}",
                  {k(0x0D, 0x1C), k(0x1B, 0x01), k(0, 0x48), k(0, 0x44), k('7', 0x47)}},
        ValidCase{"LiteralBrace", "{{x", {k('{', 0x1A), k('x', 0x2D)}},
        ValidCase{"ClosingBraceIsItself", "}", {k('}', 0x1B)}},
        ValidCase{"RepeatNamed", "{Down*3}", {k(0, 0x50), k(0, 0x50), k(0, 0x50)}},
        ValidCase{"RepeatCharacter", "{a*2}b", {k('a', 0x1E), k('a', 0x1E), k('b', 0x30)}},
        ValidCase{"RepeatStar", "{**2}", {k('*', 0x09), k('*', 0x09)}},
        ValidCase{"BracedSingleCharacter", "{q}", {k('q', 0x10)}},
        ValidCase{"PollKey", "v{Poll=5}{Esc}", {k('v', 0x2F), k(0x1B, 0x01, 5)}},
        ValidCase{"PollZero", "{Poll=0}x", {k('x', 0x2D, 0)}},
        ValidCase{"PollOnRepeatMarksTheFirst", "{Poll=2}{Up*2}", {k(0, 0x48, 2), k(0, 0x48)}},
        ValidCase{"PollOnLiteralBrace", "{Poll=1}{{", {k('{', 0x1A, 1)}},
        ValidCase{"LineBreaksIgnored", "a\nb\r\n{Enter}\n", {k('a', 0x1E), k('b', 0x30), k(0x0D, 0x1C)}},
        ValidCase{"PollAcrossALineBreak", "{Poll=3}\n{Esc}", {k(0x1B, 0x01, 3)}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Both expected texts are looked for as parts of the error, so the wording around them is free to
// change.
struct InvalidCase {
    const char* name;
    const char* script;
    const char* message_part;  // the problem
    const char* where;         // its position
};

class KeyScriptInvalidTest : public ::testing::TestWithParam<InvalidCase> {};

TEST_P(KeyScriptInvalidTest, IsRefusedNamingTheProblemAndPosition) {
    const InvalidCase& c = GetParam();
    const auto r = parse_key_script(c.script);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error().find(c.message_part), std::string::npos) << r.error();
    EXPECT_NE(r.error().find(c.where), std::string::npos) << r.error();
}

void PrintTo(const InvalidCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(
    Scripts, KeyScriptInvalidTest,
    ::testing::Values(
        InvalidCase{"UnknownName", "ab{Entr}", "unknown key name 'Entr'", "column 3"},
        InvalidCase{"NameIsCaseSensitive", "{enter}", "unknown key name 'enter'", "column 1"},
        InvalidCase{"Unterminated", "x{Enter", "unterminated", "column 2"},
        InvalidCase{"UnterminatedAtLineEnd", "x{Ent\ner}", "unterminated", "line 1, column 2"},
        InvalidCase{"EmptyBraces", "{}", "empty braces", "column 1"},
        InvalidCase{"RepeatZero", "{a*0}", "bad repeat count", "column 1"},
        InvalidCase{"RepeatMissing", "{Up*}", "bad repeat count", "column 1"},
        InvalidCase{"RepeatNotANumber", "{Up*x}", "bad repeat count", "column 1"},
        InvalidCase{"RepeatHuge", "{Up*99999999999}", "bad repeat count", "column 1"},
        InvalidCase{"RepeatUnknownName", "{Foo*2}", "unknown key name 'Foo'", "column 1"},
        InvalidCase{"PollMissingNumber", "{Poll=}x", "bad number", "column 1"},
        InvalidCase{"PollNegative", "{Poll=-1}x", "bad number", "column 1"},
        InvalidCase{"PollAtEnd", "ab{Poll=3}", "not followed by a key", "column 3"},
        InvalidCase{"PollAtEndOfFile", "ab{Poll=3}\n", "not followed by a key", "column 3"},
        InvalidCase{"PollFollowedByPoll", "{Poll=1}{Poll=2}x", "not followed by a key", "column 1"},
        InvalidCase{"ControlCharacter", "a\tb", "character 0x09 has no key", "column 2"},
        InvalidCase{"NonAscii", "a\xC3\xA9", "character 0xC3 has no key", "column 2"},
        InvalidCase{"LoneCarriageReturnEndsALine", "a\rb{Xy}", "unknown key name 'Xy'", "line 2, column 2"},
        InvalidCase{"PositionOnLaterLine", "ab\ncd{Nope}", "unknown key name", "line 2, column 3"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace quarnex

namespace quarnex {
using namespace platform;
namespace {

// Joins the copies into one string with nothing between them, so the result stays on a single line
// if the item does.
std::string repeated(const std::string& item, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += item;
    return text;
}

// The cap is on the whole script, not on each repeat: ten repeats of the
// largest count are the most a script may type; one more is refused, naming
// how many keys the script would type.
TEST(KeyScriptCapTest, TheWholeScriptHasACapOnItsKeys) {
    // 10 repeats of 100,000 are exactly 1,000,000 keys, which is still accepted.
    const auto at_cap = parse_key_script(repeated("{Enter*100000}", 10));
    ASSERT_TRUE(at_cap.ok()) << at_cap.error();
    EXPECT_EQ(at_cap->size(), 1000000u);
    const auto one_more = parse_key_script(repeated("{Enter*100000}", 10) + "q");
    EXPECT_FALSE(one_more.ok());
    EXPECT_NE(one_more.error().find("1000001 keys"), std::string::npos) << one_more.error();
    // 1000 repeats of 100,000 make 100,000,000. The message must give that full total, so counting
    // has to go on past the cap instead of stopping at the first key too many.
    const auto huge = parse_key_script(repeated("{Enter*100000}", 1000));
    EXPECT_NE(huge.error().find("100000000 keys"), std::string::npos) << huge.error();
}

// Named keys written out one by one count towards the cap as characters and
// repeats do. A script of a million {Down} is a 6 MB text on one line; its
// parse must not look at the rest of the line at every brace.
TEST(KeyScriptCapTest, NamedKeysWrittenOneByOneHaveTheSameCap) {
    const auto at_cap = parse_key_script(repeated("{Down}", 1000000));
    ASSERT_TRUE(at_cap.ok()) << at_cap.error();
    // Must hold before back() is called, which needs a list that is not empty.
    ASSERT_EQ(at_cap->size(), 1000000u);
    EXPECT_EQ(at_cap->back(), k(0, 0x50));
    const auto one_more = parse_key_script(repeated("{Down}", 1000001));
    EXPECT_FALSE(one_more.ok());
    EXPECT_NE(one_more.error().find("1000001 keys"), std::string::npos) << one_more.error();
    // Characters, named keys and repeats together.
    const auto mixed = parse_key_script(repeated("a{Up}", 400000) + "{Enter*100000}{Enter*100000}x");
    // The pairs give 800,000 keys, the two repeats 200,000 and the final x one more: 1,000,001, a
    // single key over the cap.
    EXPECT_FALSE(mixed.ok());
    EXPECT_NE(mixed.error().find("1000001 keys"), std::string::npos) << mixed.error();
}

// A brace left open is still found where it is, after a long run of named
// keys and in a later line.
TEST(KeyScriptCapTest, AnOpenBraceAfterManyNamedKeysIsNamedByItsColumn) {
    // Each {Up} is four characters, so 1000 of them fill columns 1 to 4000 and the open brace
    // stands at 4001. The closing brace on the next line must not be taken as its end.
    const auto r = parse_key_script(repeated("{Up}", 1000) + "{Enter\n{Up}");
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error().find("unterminated '{' at line 1, column 4001"), std::string::npos) << r.error();
}

}  // namespace
}  // namespace quarnex
