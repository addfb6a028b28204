/*
 * Checks two ways of finding a PC key, by the character it types and by its name, each giving a
 * character and scan code pair. Table-driven cases pin individual codes, and the plain tests cover
 * what a table can't: the whole printable range, inputs that must give no key, and the uniqueness
 * of the full list of named keys.
 */
#include "platform/pc_keys.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "tests/support/case_names.h"

namespace quarnex {
using namespace platform;
namespace {

struct CharacterCase {
    std::uint8_t character;
    std::uint8_t scan_code;
};

class PcKeyForCharacterTest : public ::testing::TestWithParam<CharacterCase> {};

TEST_P(PcKeyForCharacterTest, GivesTheUsKeyboardsScanCode) {
    const CharacterCase& k = GetParam();
    const auto key = pc_key_for_character(k.character);
    ASSERT_TRUE(key.has_value()) << "character " << int{k.character};
    EXPECT_EQ(key->character, k.character);
    EXPECT_EQ(key->scan_code, k.scan_code) << "character " << int{k.character};
}

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the same
// namespace as CharacterCase.
void PrintTo(const CharacterCase& c, std::ostream* out) {
    *out << "character 0x" << std::hex << std::uppercase << int(c.character);
}

// Shifted and unshifted characters share a physical key, so '1' and '!' both give 0x02. Control
// codes 1 to 26 map to the letter at code + 0x40: 3 + 0x40 is 'C', whose key is 0x2E. Code 27
// follows the same rule and gives the '[' key, 0x1A, while the key named Esc carries the same
// character with scan code 0x01.
INSTANTIATE_TEST_SUITE_P(
    UsLayout, PcKeyForCharacterTest,
    ::testing::Values(CharacterCase{'a', 0x1E}, CharacterCase{'A', 0x1E}, CharacterCase{'s', 0x1F},
                      CharacterCase{'q', 0x10}, CharacterCase{'z', 0x2C}, CharacterCase{'M', 0x32},
                      CharacterCase{'1', 0x02}, CharacterCase{'!', 0x02}, CharacterCase{'0', 0x0B},
                      CharacterCase{')', 0x0B}, CharacterCase{'=', 0x0D}, CharacterCase{'+', 0x0D},
                      CharacterCase{'[', 0x1A}, CharacterCase{'{', 0x1A}, CharacterCase{'}', 0x1B},
                      CharacterCase{';', 0x27}, CharacterCase{'"', 0x28}, CharacterCase{'`', 0x29},
                      CharacterCase{'~', 0x29}, CharacterCase{'\\', 0x2B}, CharacterCase{'|', 0x2B},
                      CharacterCase{'/', 0x35}, CharacterCase{'?', 0x35}, CharacterCase{' ', 0x39},
                      CharacterCase{1, 0x1E},    // Ctrl-A
                      CharacterCase{3, 0x2E},    // Ctrl-C
                      CharacterCase{26, 0x2C},   // Ctrl-Z
                      CharacterCase{27, 0x1A},   // Ctrl-[
                      CharacterCase{0x7F, 0x0E}  // Ctrl-Backspace
                      ),
    quarnex::test::PrintedName());

// The loop stops before 0x7F, which isn't printable and has its own case as Ctrl-Backspace. The
// upper bound holds because the space bar, 0x39, is the highest scan code expected of a typing
// key; F1 starts at 0x3B.
TEST(PcKeysTest, EveryPrintableCharacterHasAKey) {
    for (int c = 0x20; c < 0x7F; ++c) {
        const auto key = pc_key_for_character(static_cast<std::uint8_t>(c));
        ASSERT_TRUE(key.has_value()) << "character " << c;
        EXPECT_NE(key->scan_code, 0);
        EXPECT_LT(key->scan_code, 0x3A) << "character " << c;
    }
}

TEST(PcKeysTest, CodesNoKeyGivesHaveNone) {
    EXPECT_FALSE(pc_key_for_character(0x00));
    EXPECT_FALSE(pc_key_for_character(0x80));
    EXPECT_FALSE(pc_key_for_character(0xE9));
    EXPECT_FALSE(pc_key_for_character(0xFF));
}

struct NamedCase {
    const char* name;
    std::uint8_t character;
    std::uint8_t scan_code;
};

class PcKeyNamedTest : public ::testing::TestWithParam<NamedCase> {};

TEST_P(PcKeyNamedTest, HasItsCodes) {
    const NamedCase& k = GetParam();
    EXPECT_EQ(pc_key_named(k.name), (PcKey{k.character, k.scan_code}));
}

void PrintTo(const NamedCase& c, std::ostream* out) { *out << c.name; }

// Keypad digits share scan codes with the navigation keys and differ only in the character: Home
// is 0 with 0x47, Kp7 is '7' with 0x47. The names double as test name suffixes, so they must be
// unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Names, PcKeyNamedTest,
    ::testing::Values(NamedCase{"Enter", 0x0D, 0x1C}, NamedCase{"Esc", 0x1B, 0x01},
                      NamedCase{"Bksp", 0x08, 0x0E}, NamedCase{"Tab", 0x09, 0x0F},
                      NamedCase{"Up", 0, 0x48}, NamedCase{"Down", 0, 0x50},
                      NamedCase{"Left", 0, 0x4B}, NamedCase{"Right", 0, 0x4D},
                      NamedCase{"PgUp", 0, 0x49}, NamedCase{"PgDn", 0, 0x51},
                      NamedCase{"Home", 0, 0x47}, NamedCase{"End", 0, 0x4F},
                      NamedCase{"Ins", 0, 0x52}, NamedCase{"Del", 0, 0x53},
                      NamedCase{"F1", 0, 0x3B}, NamedCase{"F5", 0, 0x3F}, NamedCase{"F10", 0, 0x44},
                      NamedCase{"Kp0", '0', 0x52}, NamedCase{"Kp1", '1', 0x4F},
                      NamedCase{"Kp2", '2', 0x50}, NamedCase{"Kp3", '3', 0x51},
                      NamedCase{"Kp4", '4', 0x4B}, NamedCase{"Kp5", '5', 0x4C},
                      NamedCase{"Kp6", '6', 0x4D}, NamedCase{"Kp7", '7', 0x47},
                      NamedCase{"Kp8", '8', 0x48}, NamedCase{"Kp9", '9', 0x49}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(PcKeysTest, NamesAreCaseSensitiveAndExact) {
    EXPECT_FALSE(pc_key_named("enter"));
    EXPECT_FALSE(pc_key_named("ENTER"));
    EXPECT_FALSE(pc_key_named("F11"));
    EXPECT_FALSE(pc_key_named("F"));
    EXPECT_FALSE(pc_key_named(""));
}

TEST(PcKeysTest, NamedKeysAreDistinct) {
    std::set<std::string_view> names;
    // Uniqueness is judged on the pair, since the scan code alone repeats between, for example, Up
    // and Kp8.
    std::set<std::pair<int, int>> codes;
    for (const NamedPcKey& named : named_pc_keys()) {
        EXPECT_TRUE(names.insert(named.name).second) << named.name;
        EXPECT_TRUE(codes.insert({named.key.character, named.key.scan_code}).second) << named.name;
    }
    // Pins the size of the list, so adding or removing a named key means changing this number too.
    EXPECT_EQ(names.size(), 34u);
}

}  // namespace
}  // namespace quarnex
