/*
 * Checks, from a table of argument lists, what parse_command_line returns and which values it
 * leaves in the global program state. Each case starts from a fresh state, parses its arguments
 * through test::Args and then compares a snapshot of the state with the expected one. The snapshot
 * type carries its own comparison and printing, so a mismatch shows the settings by name. A last
 * test covers fields that the command line has no argument for.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "shell/startup.h"
#include "state/program_state.h"
#include "tests/shell/args.h"

namespace quarnex {
namespace {

// Everything the command line can change.
struct Settings {
    // Kept as int although the program's fields are narrower, so a wrapped value such as 44 prints
    // as a number and not as a character. The order matters: current_settings and the table fill
    // these by position.
    int error_detail, drive, cylinders, heads, sectors, precomp, interleave, head_skew, cylinder_skew, spare;
    TransferMode mode;
    // Compares all members, so a case also fails when an argument changes a setting it should have
    // left alone.
    bool operator==(const Settings&) const = default;
};

// GoogleTest finds this through the type's namespace and uses it to print both sides of a failed
// comparison.
std::ostream& operator<<(std::ostream& out, const Settings& s) {
    return out << "detail " << s.error_detail << " drive " << s.drive << " cyl " << s.cylinders << " heads "
               << s.heads << " sectors " << s.sectors << " precomp " << s.precomp << " interleave " << s.interleave
               << " head skew " << s.head_skew << " cyl skew " << s.cylinder_skew << " spare " << s.spare
               << " mode " << (s.mode == TransferMode::DmaWord ? "DMA" : "PIO");
}

Settings current_settings() {
    const DriveParameters& d = state.drive_parameters;
    // Must follow the order of the members in Settings; two swapped values of the same type would
    // still compile.
    return {state.error_detail, d.drive_number,  d.cylinders,     d.heads,
            d.sectors_per_track, d.precomp_cylinder, d.interleave, d.head_skew,
            d.cylinder_skew,     d.spare_sector_flag, state.adapter_settings.data_mode};
}

constexpr TransferMode Dma = TransferMode::DmaWord;
constexpr TransferMode Pio = TransferMode::PioWord;
// The state expected when no argument changes anything: drive 0 with 615 cylinders, 4 heads, 17
// sectors, precompensation from 306, interleave 1, no skews, no spare sector, DMA.
constexpr Settings kDefaults{0, 0, 615, 4, 17, 306, 1, 0, 0, 0, Dma};

struct CommandLineCase {
    const char* name;
    // Without the program's name, which test::Args puts in front: the first string here becomes
    // argv[1].
    std::vector<std::string> arguments;
    // In the table this is 0 when nothing or only the E switch is given, and 1 as soon as a
    // positional argument follows, even one that is no number.
    std::uint16_t result;
    Settings expected;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {
protected:
    // The state is global and outlives a test, so without this reset a case would start from the
    // settings of the one before.
    void SetUp() override { state = ProgramState{}; }
};

TEST_P(CommandLineTest, SetsTheFieldsInOrder) {
    const CommandLineCase& c = GetParam();
    test::Args args(c.arguments);
    // Has to come before the snapshot below, which reads the state that the parsing changes.
    EXPECT_EQ(parse_command_line(args.argc(), args.argv()), c.result);
    EXPECT_EQ(current_settings(), c.expected);
}

// Names a case by its label in test output; the struct has no stream operator of its own.
void PrintTo(const CommandLineCase& c, std::ostream* out) { *out << c.name; }

// The positions after an optional E are drive, cylinders, heads, sectors, precompensation,
// interleave, head skew, cylinder skew, spare letter and mode letter. Drive, heads, sectors and
// interleave keep 8 bits, the other numbers 16: 300 gives 300 - 256 = 44, 70000 gives 70000 -
// 65536 = 4464, and -1 gives 255 or 65535. An argument without a number still uses up its
// position, so in abc, xyz, an empty string and 9 the 9 lands in sectors.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"NoArguments", {}, 0, kDefaults},
        CommandLineCase{"SwitchAlone", {"E"}, 0, {1, 0, 615, 4, 17, 306, 1, 0, 0, 0, Dma}},
        CommandLineCase{"LowerCaseSwitch", {"e"}, 0, {1, 0, 615, 4, 17, 306, 1, 0, 0, 0, Dma}},
        CommandLineCase{"OnlyTheSwitchFirstCharacterCounts", {"Error", "1"}, 1,
                        {1, 1, 615, 4, 17, 306, 1, 0, 0, 0, Dma}},
        CommandLineCase{"SwitchOnlyInFirstPlace", {"1", "E"}, 1, {0, 1, 615, 4, 17, 306, 1, 0, 0, 0, Dma}},
        CommandLineCase{"DriveNumberAlone", {"1"}, 1, {0, 1, 615, 4, 17, 306, 1, 0, 0, 0, Dma}},
        CommandLineCase{"DriveNumberKeepsItsLowByte", {"300"}, 1, {0, 44, 615, 4, 17, 306, 1, 0, 0, 0, Dma}},
        CommandLineCase{"NothingIsValidated", {"7", "0", "0", "0", "0", "0"}, 1,
                        {0, 7, 0, 0, 0, 0, 0, 0, 0, 0, Dma}},
        CommandLineCase{"FieldsWrapToTheirWidths",
                        {"E", "1", "70000", "256", "300", "65536", "257", "65535", "131073"},
                        1,
                        {1, 1, 4464, 0, 44, 0, 1, 65535, 1, 0, Dma}},
        CommandLineCase{"NoNumberLeavesTheField", {"abc", "xyz", "", "9"}, 1,
                        {0, 0, 615, 4, 9, 306, 1, 0, 0, 0, Dma}},
        CommandLineCase{"LeadingBlanksAreSkipped", {" 12", "\t800"}, 1, {0, 12, 800, 4, 17, 306, 1, 0, 0, 0, Dma}},
        CommandLineCase{"PlusSignIsAccepted", {"+5", "+1024"}, 1, {0, 5, 1024, 4, 17, 306, 1, 0, 0, 0, Dma}},
        CommandLineCase{"MinusSignWrapsAround", {"-1", "-1", "-2"}, 1, {0, 255, 65535, 254, 17, 306, 1, 0, 0, 0, Dma}},
        CommandLineCase{"DigitsUpToTheFirstOtherCharacter", {"1x", "820cyl", "6.5"}, 1,
                        {0, 1, 820, 6, 17, 306, 1, 0, 0, 0, Dma}},
        CommandLineCase{"SwitchLetterAsADriveNumberIsNoNumber", {"-E"}, 1, kDefaults},
        CommandLineCase{"NineWithoutTheTenthKeepTheMode", {"1", "820", "6", "26", "400", "3", "2", "5", "y"}, 1,
                        {0, 1, 820, 6, 26, 400, 3, 2, 5, 1, Dma}},
        CommandLineCase{"AllTen", {"E", "0", "615", "4", "17", "306", "1", "0", "0", "Y", "p"}, 1,
                        {1, 0, 615, 4, 17, 306, 1, 0, 0, 1, Pio}},
        CommandLineCase{"LetterNoMeansNoSpare", {"0", "615", "4", "17", "306", "1", "0", "0", "n", "D"}, 1,
                        {0, 0, 615, 4, 17, 306, 1, 0, 0, 0, Dma}},
        CommandLineCase{"OnlyTheLetterFirstCharacterCounts", {"0", "615", "4", "17", "306", "1", "0", "0", "yes", "dma"},
                        1, {0, 0, 615, 4, 17, 306, 1, 0, 0, 1, Dma}},
        CommandLineCase{"AnyOtherLetterMeansNoAndPio", {"0", "615", "4", "17", "306", "1", "0", "0", "x", "x"}, 1,
                        {0, 0, 615, 4, 17, 306, 1, 0, 0, 0, Pio}},
        CommandLineCase{"EmptyLettersMeanNoAndPio", {"0", "615", "4", "17", "306", "1", "0", "0", "", ""}, 1,
                        {0, 0, 615, 4, 17, 306, 1, 0, 0, 0, Pio}},
        CommandLineCase{"ArgumentsAfterTheTenthAreIgnored",
                        {"1", "2", "3", "4", "5", "6", "7", "8", "y", "p", "9", "d", "E"},
                        1,
                        {0, 1, 2, 3, 4, 5, 6, 7, 8, 1, Pio}}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST(CommandLine, FieldsItDoesNotNameKeepTheirValues) {
    state = ProgramState{};
    // Set before the parsing, so a parser that put the whole state back to its defaults would be
    // noticed.
    state.adapter_settings.dma_arbitration_level = 5;
    state.drive_parameters.sector_size_code = 3;
    // The switch and all ten positions are given, so every field the command line can set is
    // written in this one call.
    test::Args args{"E", "1", "2", "3", "4", "5", "6", "7", "8", "y", "p"};
    parse_command_line(args.argc(), args.argv());
    EXPECT_EQ(state.adapter_settings.dma_arbitration_level, 5);
    EXPECT_EQ(state.drive_parameters.sector_size_code, 3);
    // Not set by this test: these two are expected to hold what a fresh ProgramState starts with.
    EXPECT_EQ(state.drive_parameters.current_sector, 1);
    EXPECT_EQ(state.menu_choice, 0);
}

}  // namespace
}  // namespace quarnex
