// Golden screens: a whole 25-row screen stored as text beside a test (in its
// folder's golden/), one line per row written "NN|row text": the row number,
// then the row with its trailing blanks trimmed, code page 437 glyphs as
// UTF-8. A mismatch names every row that differs, with both versions, so a
// layout slip reads at once.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quarnex::test {

inline constexpr int kGoldenRows = 25;

// The path of a golden file named from tests/ ("surface/golden/format.txt").
std::string golden_path(const std::string& name);

// The rows of a golden file, or a failure that says what is wrong with it.
::testing::AssertionResult read_golden_screen(const std::string& path, std::vector<std::string>& rows);

// Rows as a golden file holds them.
std::string numbered_rows(const std::vector<std::string>& rows);

// Compares 25 screen rows (trailing blanks are not significant) with a golden
// file. Use as EXPECT_TRUE(screen_matches_golden(path, rows)).
::testing::AssertionResult screen_matches_golden(const std::string& path, const std::vector<std::string>& rows);

}  // namespace quarnex::test
