/*
 * Checks the code page 437 conversions to Unicode, UTF-8 and ASCII, along with the test for
 * blanks. A parameterised test compares chosen codes with literal expected glyphs, while the plain
 * tests sweep the whole range of 256 codes for properties a sample can't show, such as no repeated
 * glyph and no control character. The sweeps would accept two swapped entries, so the literal
 * samples are what pin particular codes to their glyphs.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "tests/support/case_names.h"

namespace quarnex {
using namespace platform;
namespace {

struct GlyphCase {
    std::uint8_t code;
    char32_t unicode;
    const char* utf8;
};

class Cp437Test : public ::testing::TestWithParam<GlyphCase> {};

TEST_P(Cp437Test, MapsToItsGlyph) {
    const GlyphCase& k = GetParam();
    // The message converts the code to int because a std::uint8_t would stream as a character.
    EXPECT_EQ(static_cast<std::uint32_t>(cp437_to_unicode(k.code)), static_cast<std::uint32_t>(k.unicode))
        << "code 0x" << std::hex << int{k.code};
    EXPECT_EQ(cp437_to_utf8(k.code), k.utf8) << "code 0x" << std::hex << int{k.code};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// GlyphCase. Hex stays on for both numbers and no width is set: code 0x07 prints as "0x7 U+2022".
void PrintTo(const GlyphCase& c, std::ostream* out) {
    *out << "0x" << std::hex << std::uppercase << int(c.code) << " U+" << std::uint32_t(c.unicode);
}

// Several samples sit where ranges meet: 0x1F and 0x20, '~' (0x7E) and 0x7F, 0x7F and 0x80, and
// both ends of the table.
INSTANTIATE_TEST_SUITE_P(
    Samples, Cp437Test,
    ::testing::Values(GlyphCase{0x00, U' ', " "}, GlyphCase{0x01, U'\u263A', "\u263A"},
                      GlyphCase{0x07, U'\u2022', "\u2022"}, GlyphCase{0x0A, U'\u25D9', "\u25D9"},
                      GlyphCase{0x10, U'\u25BA', "\u25BA"}, GlyphCase{0x18, U'\u2191', "\u2191"},
                      GlyphCase{0x19, U'\u2193', "\u2193"}, GlyphCase{0x1F, U'\u25BC', "\u25BC"},
                      GlyphCase{0x20, U' ', " "}, GlyphCase{'A', U'A', "A"},
                      GlyphCase{'~', U'~', "~"}, GlyphCase{0x7F, U'\u2302', "\u2302"},
                      GlyphCase{0x80, U'\u00C7', "\u00C7"}, GlyphCase{0x9E, U'\u20A7', "\u20A7"},
                      GlyphCase{0x9F, U'\u0192', "\u0192"}, GlyphCase{0xB0, U'\u2591', "\u2591"},
                      GlyphCase{0xB3, U'\u2502', "\u2502"}, GlyphCase{0xC4, U'\u2500', "\u2500"},
                      GlyphCase{0xC9, U'\u2554', "\u2554"}, GlyphCase{0xDB, U'\u2588', "\u2588"},
                      GlyphCase{0xE0, U'\u03B1', "\u03B1"}, GlyphCase{0xE1, U'\u00DF', "\u00DF"},
                      GlyphCase{0xE6, U'\u00B5', "\u00B5"}, GlyphCase{0xF8, U'\u00B0', "\u00B0"},
                      GlyphCase{0xFB, U'\u221A', "\u221A"}, GlyphCase{0xFE, U'\u25A0', "\u25A0"},
                      GlyphCase{0xFF, U'\u00A0', "\u00A0"}),
    quarnex::test::PrintedName());

TEST(Cp437TableTest, EveryCodeHasItsOwnGlyphExceptTheBlanks) {
    std::set<char32_t> seen;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would not
    // end.
    for (int code = 0; code < 256; ++code) {
        const char32_t u = cp437_to_unicode(static_cast<std::uint8_t>(code));
        if (code == 0x00) continue;  // shares the space's glyph
        // insert() reports false for a value already in the set. 0xFF passes beside 0x20 because
        // its U+00A0 differs from U+0020.
        EXPECT_TRUE(seen.insert(u).second) << "code " << code << " repeats U+" << std::hex << static_cast<std::uint32_t>(u);
        EXPECT_GE(u, U' ') << "code " << code << " is a control character";
    }
}

TEST(Cp437TableTest, BlanksAreTheThreeEmptyLookingCodes) {
    for (int code = 0; code < 256; ++code) {
        const bool blank = code == 0x00 || code == 0x20 || code == 0xFF;
        EXPECT_EQ(cp437_is_blank(static_cast<std::uint8_t>(code)), blank) << "code " << code;
    }
}

// The stand-ins a terminal without UTF-8 shows: what the screens use (the
// pointer 0x10, the arrows 0x18 and 0x19) and the box lines and corners.
TEST(Cp437TableTest, AsciiStandInsForTheGlyphsTheScreensUse) {
    const std::pair<std::uint8_t, char> cases[] = {
        {0x10, '>'}, {0x11, '<'}, {0x18, '^'}, {0x19, 'v'}, {0x1A, '>'}, {0x1B, '<'},
        {0xB3, '|'}, {0xBA, '|'}, {0xC4, '-'}, {0xCD, '-'}, {0xDA, '+'}, {0xBF, '+'},
        {0xC0, '+'}, {0xD9, '+'}, {0xC9, '+'}, {0xBC, '+'}, {0xC5, '+'}, {0xDB, '#'},
        {0xB0, '#'}, {'A', 'A'}, {'~', '~'}, {0x00, ' '}, {0xFF, ' '}, {0x82, '?'},
    };
    for (const auto& [code, ascii] : cases) EXPECT_EQ(cp437_to_ascii(code), ascii) << "code " << int(code);
    // The accepted range is 0x20 to 0x7E. Where char is signed, a byte of 0x80 or more is negative
    // and fails the first comparison; where it is unsigned, it fails the second.
    for (int code = 0; code < 256; ++code) {
        const char c = cp437_to_ascii(static_cast<std::uint8_t>(code));
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "code " << code << " has no printable stand-in";
    }
}

}  // namespace
}  // namespace quarnex
