/*
 * Turns printed case values into names of letters, digits and single underscores, and prints a
 * transfer mode as a short word.
 */
#include "tests/support/case_names.h"

namespace quarnex::test {

std::string test_name(std::string_view text) {
    std::string name;
    bool gap = false;
    for (const char c : text) {
        const bool kept = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!kept) {
            gap = true;
            continue;
        }
        // Written only once a kept character follows, so a gap at the end vanishes: "a--b!" gives
        // "a_b".
        if (gap && !name.empty()) name += '_';
        gap = false;
        name += c;
    }
    return name.empty() ? "_" : name;
}

}  // namespace quarnex::test

namespace quarnex {

void PrintTo(TransferMode mode, std::ostream* out) { *out << (mode == TransferMode::PioWord ? "Pio" : "Dma"); }

}  // namespace quarnex
