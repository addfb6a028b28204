// Checks the translation of curses input codes into the character and scan code pair a PC keyboard
// gives. A table pins exact pairs for chosen keys, a second test lists input that must give no
// key, and a sweep over printable ASCII catches characters the table leaves out. The macro has to
// be defined before curses.h is read, because that header tests it to decide what to declare.
#define NCURSES_WIDECHAR 1
#include "terminal/terminal_keys.h"

#include <curses.h>
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

namespace quarnex {
using namespace terminal;
namespace {

using namespace platform;

// One input and the key it must become; the text labels failures and also supplies part of the
// test's name.
struct KeyCase {
    const char* what;
    int input;
    std::uint8_t character;
    std::uint8_t scan_code;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.what; }

class TerminalKeyDecoding : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TerminalKeyDecoding, GivesTheKeyAUsKeyboardWouldGive) {
    const KeyCase& c = GetParam();
    const std::optional<PcKey> key = pc_key_for_terminal_input(c.input);
    // Stops here when no key came back, because the lines below dereference the optional.
    ASSERT_TRUE(key.has_value()) << c.what;
    EXPECT_EQ(key->character, c.character) << c.what;
    EXPECT_EQ(key->scan_code, c.scan_code) << c.what;
}

// Several control bytes have two readings. Byte 8 is both Ctrl-H and Backspace, and the expected
// scan code 0x0E is Backspace's; byte 10 is Ctrl-J, yet it must arrive as Enter with character
// 0x0D, just like byte 13.
INSTANTIATE_TEST_SUITE_P(
    Keys, TerminalKeyDecoding,
    ::testing::Values(
        // Printable ASCII: the key's scan code, shifted or not.
        KeyCase{"a", 'a', 'a', 0x1E}, KeyCase{"A", 'A', 'A', 0x1E}, KeyCase{"q", 'q', 'q', 0x10},
        KeyCase{"Q", 'Q', 'Q', 0x10}, KeyCase{"z", 'z', 'z', 0x2C}, KeyCase{"m", 'm', 'm', 0x32},
        KeyCase{"1", '1', '1', 0x02}, KeyCase{"0", '0', '0', 0x0B}, KeyCase{"!", '!', '!', 0x02},
        KeyCase{"minus", '-', '-', 0x0C}, KeyCase{"plus", '+', '+', 0x0D},
        KeyCase{"space", ' ', ' ', 0x39}, KeyCase{"tilde", '~', '~', 0x29},
        KeyCase{"backslash", '\\', '\\', 0x2B}, KeyCase{"slash", '/', '/', 0x35},
        KeyCase{"question mark", '?', '?', 0x35}, KeyCase{"colon", ':', ':', 0x27},
        // Control letters: the code and the letter's key.
        KeyCase{"Ctrl-A", 1, 0x01, 0x1E}, KeyCase{"Ctrl-Z", 26, 0x1A, 0x2C},
        // Keys whose terminal byte is ambiguous: the named key wins.
        KeyCase{"Enter as CR", '\r', 0x0D, 0x1C}, KeyCase{"Enter as LF", '\n', 0x0D, 0x1C},
        KeyCase{"keypad Enter", KEY_ENTER, 0x0D, 0x1C},
        KeyCase{"Backspace as DEL", 127, 0x08, 0x0E}, KeyCase{"Backspace as BS", 8, 0x08, 0x0E},
        KeyCase{"KEY_BACKSPACE", KEY_BACKSPACE, 0x08, 0x0E}, KeyCase{"Tab", '\t', 0x09, 0x0F},
        KeyCase{"Esc", 27, 0x1B, 0x01},
        // Extended keys: character 0 and the scan code.
        KeyCase{"Up", KEY_UP, 0, 0x48}, KeyCase{"Down", KEY_DOWN, 0, 0x50},
        KeyCase{"Left", KEY_LEFT, 0, 0x4B}, KeyCase{"Right", KEY_RIGHT, 0, 0x4D},
        KeyCase{"PgUp", KEY_PPAGE, 0, 0x49}, KeyCase{"PgDn", KEY_NPAGE, 0, 0x51},
        KeyCase{"Home", KEY_HOME, 0, 0x47}, KeyCase{"End", KEY_END, 0, 0x4F},
        KeyCase{"vt220 Find is Home", KEY_FIND, 0, 0x47},
        KeyCase{"vt220 Select is End", KEY_SELECT, 0, 0x4F},
        KeyCase{"keypad 7 is Home", KEY_A1, 0, 0x47}, KeyCase{"keypad 3 is PgDn", KEY_C3, 0, 0x51},
        KeyCase{"Ins", KEY_IC, 0, 0x52}, KeyCase{"Del", KEY_DC, 0, 0x53},
        KeyCase{"F1", KEY_F(1), 0, 0x3B}, KeyCase{"F5", KEY_F(5), 0, 0x3F},
        KeyCase{"F10", KEY_F(10), 0, 0x44}, KeyCase{"Shift-Tab", KEY_BTAB, 0, 0x0F}),
    [](const ::testing::TestParamInfo<KeyCase>& case_info) {
        // GoogleTest needs unique names made of letters, digits and underscores. The index keeps
        // them unique even when the replacement below makes labels alike: "!" at index 8 becomes
        // "8__", and "Ctrl-A" at index 17 becomes "17_Ctrl_A".
        std::string name = std::to_string(case_info.index) + "_";
        for (const char* p = case_info.param.what; *p != '\0'; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

// An empty result is the only right answer here; a key with zeros in it would pass for real input.
// Bytes above ASCII such as 0xC3 are dropped rather than passed on as single characters.
TEST(TerminalKeyDecodingDrops, InputWithoutAPcKey) {
    const struct {
        const char* what;
        int input;
    } cases[] = {
        {"resize", KEY_RESIZE},
        {"mouse", KEY_MOUSE},
        {"F11 (not delivered by the plain BIOS read)", KEY_F(11)},
        {"F12", KEY_F(12)},
        {"NUL", 0},
        {"first byte of UTF-8 text", 0xC3},
        {"last byte value", 0xFF},
        {"curses' no-input result", ERR},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(pc_key_for_terminal_input(c.input).has_value()) << c.what;
    }
}

TEST(TerminalKeyDecodingCoverage, EveryPrintableCharacterKeepsItsCode) {
    // A character typed must reach the program as that character, whatever
    // its key; a wrong table entry would silently change what the user typed.
    for (int c = 0x20; c <= 0x7E; ++c) {
        // Covers the 95 codes from space to tilde. The scan code is only required to be nonzero,
        // so a wrong but nonzero one shows up only for characters listed in the table above.
        const auto key = pc_key_for_terminal_input(c);
        ASSERT_TRUE(key.has_value()) << "character " << c;
        EXPECT_EQ(key->character, c) << "character " << c;
        EXPECT_NE(key->scan_code, 0) << "character " << c;
    }
}

}  // namespace
}  // namespace quarnex
