// What a first argument does under DOS, where no host option takes any word
// away: only a first letter E or e is the error-detail switch; any other word
// ("/?", "--help", "HELP") is the drive number, so the parameter form is
// skipped with the drive number it cannot read left at 0. The DOS program and
// the host build each show that screen, and the same one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dos_e2e/side_by_side.h"

namespace quarnex {
namespace {

using test::SideBySide;
using test::step;

struct WordsCase {
    std::vector<std::string> arguments;
    bool form_runs;
    const char* drive_row;      // row 4 as the screen shows it, when the form did not run
    const char* cylinders_row;  // row 5
};

// The form waits on its first field, the drive number, with the pointer there.
constexpr const char* kFormWaitsOnTheDrive = "      \u25BA Drive Number   (0/1)    :";
constexpr const char* kDriveZero = "        Drive Number   (0/1)    :    0      Interleave              :    1";
constexpr const char* kDriveOne = "        Drive Number   (0/1)    :    1      Interleave              :    1";
constexpr const char* kCylinders615 = "        Max Number Of Cylinders :  615      Head Skew               :    0";
constexpr const char* kCylinders1000 = "        Max Number Of Cylinders : 1000      Head Skew               :    0";

std::vector<std::string> rows_of(const std::string& screen) {
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start <= screen.size()) {
        const std::size_t end = screen.find('\n', start);
        if (end == std::string::npos) break;
        rows.push_back(screen.substr(start, end - start));
        start = end + 1;
    }
    return rows;
}

TEST(CommandLineWords, OnlyAFirstLetterEIsTheSwitchAnyOtherWordIsTheDriveNumber) {
    const WordsCase cases[] = {
        {{"/?"}, false, kDriveZero, kCylinders615},
        {{"--help"}, false, kDriveZero, kCylinders615},
        {{"HELP"}, false, kDriveZero, kCylinders615},
        {{"-h"}, false, kDriveZero, kCylinders615},
        // The word still takes the drive number's place: the next is cylinders.
        {{"/?", "1000"}, false, kDriveZero, kCylinders1000},
        // A word that begins with E is the switch, and the form still runs.
        {{"EXIT"}, true, "", ""},
        {{"e", "1"}, false, kDriveOne, kCylinders615},
    };
    for (const WordsCase& c : cases) {
        std::string shown = "QUARNEX";
        for (const std::string& argument : c.arguments) shown += " " + argument;
        SCOPED_TRACE(shown);
        SideBySide sides({"--cylinders=40", "--heads=2"});
        ASSERT_EQ(sides.problem(), "");
        const SideBySide::Outcome o = sides.run_and_compare(step("", c.arguments));
        EXPECT_TRUE(o.dos.key_script_used_up) << o.dos.report();
        const std::vector<std::string> rows = rows_of(o.dos.screen);
        ASSERT_EQ(rows.size(), 25u) << o.dos.screen;
        if (c.form_runs) {
            EXPECT_TRUE(rows[4].starts_with(kFormWaitsOnTheDrive)) << o.dos.screen;
        } else {
            EXPECT_EQ(rows[4], c.drive_row) << o.dos.screen;
            EXPECT_EQ(rows[5], c.cylinders_row) << o.dos.screen;
        }
        // The menu comes only when the form did not run.
        EXPECT_EQ(rows[11].find("ENTER MENU CHOICE") != std::string::npos, !c.form_runs) << o.dos.screen;
    }
}

}  // namespace
}  // namespace quarnex
