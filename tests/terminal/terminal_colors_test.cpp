/*
 * Checks how PC text attributes are turned into what curses can draw. The tests cover three steps
 * that build on one another: a PC colour number becomes a curses one, the terminal's abilities
 * pick a colour depth, and an attribute byte at that depth becomes a cell look. The expected
 * values are written out by hand from the curses numbers below, so the tests do not repeat the
 * mapping they check.
 */
#include "terminal/terminal_colors.h"

#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/case_names.h"

namespace quarnex {
using namespace terminal;
namespace {

// Curses colour numbers, ANSI order.
constexpr int kBlack = 0, kRed = 1, kGreen = 2, kYellow = 3, kBlue = 4, kMagenta = 5, kCyan = 6,
              kWhite = 7;

// PC numbers hold blue in bit 0 and red in bit 2, curses the reverse, so those two bits trade
// places: PC 3 (blue and green) becomes 6, while 2, 5 and 7 stay as they are. Bit 3 is carried
// over, so 12 becomes 8 + 1 = 9.
TEST(PcColorToCurses, SwapsRedAndBlueKeepsIntensity) {
    const struct {
        int pc;
        int curses;
    } cases[] = {
        {0, kBlack}, {1, kBlue}, {2, kGreen}, {3, kCyan}, {4, kRed}, {5, kMagenta},
        {6, kYellow}, {7, kWhite}, {8, 8 + kBlack}, {9, 8 + kBlue}, {12, 8 + kRed},
        {14, 8 + kYellow}, {15, 8 + kWhite},
    };
    for (const auto& c : cases) EXPECT_EQ(curses_color_for_pc(c.pc), c.curses) << "PC colour " << c.pc;
}

TEST(ColorDepth, FollowsWhatTheTerminalOffers) {
    // The first argument outranks the count: 256 colours still give None when it is false.
    EXPECT_EQ(color_depth_for(false, 256), ColorDepth::None);
    EXPECT_EQ(color_depth_for(true, 0), ColorDepth::None);
    EXPECT_EQ(color_depth_for(true, 8), ColorDepth::Eight);
    EXPECT_EQ(color_depth_for(true, 16), ColorDepth::Sixteen);
    // Sixteen is the ceiling, since a PC attribute names no more colours than that.
    EXPECT_EQ(color_depth_for(true, 256), ColorDepth::Sixteen);
}

struct LookCase {
    std::uint8_t attribute;
    ColorDepth depth;
    CellLook look;
};

// GoogleTest finds this by argument lookup and would otherwise dump the struct's raw bytes. The
// int cast keeps the byte from printing as a character.
void PrintTo(const LookCase& c, std::ostream* out) {
    *out << "attribute 0x" << std::hex << int(c.attribute) << std::dec << " at depth " << int(c.depth);
}

class AttributeLook : public ::testing::TestWithParam<LookCase> {};

// For example, 0x4E at Sixteen splits into background 4, which is curses red (1), and foreground
// 14, which is 8 + yellow (11).
TEST_P(AttributeLook, MatchesThePcDisplay) {
    const LookCase& c = GetParam();
    EXPECT_EQ(look_for_attribute(c.attribute, c.depth), c.look)
        << "attribute 0x" << std::hex << int(c.attribute) << " depth " << int(c.depth);
}

// colored, foreground, background, bold, reverse, blink
INSTANTIATE_TEST_SUITE_P(
    Attributes, AttributeLook,
    ::testing::Values(
        // Normal text and the highlighted letters, in each depth.
        LookCase{0x07, ColorDepth::Sixteen, {true, kWhite, kBlack, false, false, false}},
        LookCase{0x70, ColorDepth::Sixteen, {true, kBlack, kWhite, false, false, false}},
        LookCase{0x07, ColorDepth::Eight, {true, kWhite, kBlack, false, false, false}},
        LookCase{0x70, ColorDepth::Eight, {true, kBlack, kWhite, false, false, false}},
        LookCase{0x07, ColorDepth::None, {false, 0, 0, false, false, false}},
        LookCase{0x70, ColorDepth::None, {false, 0, 0, false, true, false}},
        // Bright foregrounds: a real colour with sixteen, bold with eight.
        LookCase{0x1F, ColorDepth::Sixteen, {true, 8 + kWhite, kBlue, false, false, false}},
        LookCase{0x1F, ColorDepth::Eight, {true, kWhite, kBlue, true, false, false}},
        LookCase{0x0E, ColorDepth::Eight, {true, kYellow, kBlack, true, false, false}},
        LookCase{0x4E, ColorDepth::Sixteen, {true, 8 + kYellow, kRed, false, false, false}},
        // Without colours: bold for a bright foreground, reverse only when the
        // background is the brighter colour.
        LookCase{0x0F, ColorDepth::None, {false, 0, 0, true, false, false}},
        LookCase{0x1F, ColorDepth::None, {false, 0, 0, true, false, false}},
        LookCase{0x71, ColorDepth::None, {false, 0, 0, false, true, false}},
        LookCase{0x17, ColorDepth::None, {false, 0, 0, false, false, false}},
        LookCase{0x2F, ColorDepth::None, {false, 0, 0, true, false, false}},
        // Bit 7 blinks and is not part of the background.
        LookCase{0xF0, ColorDepth::Sixteen, {true, kBlack, kWhite, false, false, true}},
        LookCase{0x87, ColorDepth::Eight, {true, kWhite, kBlack, false, false, true}},
        LookCase{0xF0, ColorDepth::None, {false, 0, 0, false, true, true}}),
    quarnex::test::PrintedName());

}  // namespace
}  // namespace quarnex
