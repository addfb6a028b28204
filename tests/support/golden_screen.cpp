#include "tests/support/golden_screen.h"

#include <cstdio>
#include <sstream>

#include "tests/support/files.h"

namespace quarnex::test {

std::string numbered_rows(const std::string& screen_text) {
    std::istringstream lines(screen_text);
    std::string numbered;
    int row = 0;
    for (std::string line; std::getline(lines, line); ++row) {
        char number[16];
        std::snprintf(number, sizeof number, "%02d|", row);
        numbered += number + line + "\n";
    }
    return numbered;
}

std::string golden_screen(const std::string& name) {
    return read_file(std::string(QUARNEX_SOURCE_DIR) + "/tests/" + name);
}

}  // namespace quarnex::test
