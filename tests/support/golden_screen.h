// Golden screens: a screen stored beside its test as 25 numbered rows, each
// "NN|" and the row's text (trailing blanks trimmed), so that a layout
// mistake shows in the failure as the rows that differ.
#pragma once

#include <string>

namespace quarnex::test {

// A 25-line screen dump (platform::screen_text) as numbered rows.
std::string numbered_rows(const std::string& screen_text);
// The golden file, named from tests/ (for instance "surface/format.screen").
std::string golden_screen(const std::string& name);

}  // namespace quarnex::test
