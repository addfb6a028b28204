/*
 * Loads a golden screen and compares it with captured rows, reporting the outcome as a gtest
 * AssertionResult. The file is checked strictly for its labels and row count before any
 * comparison, so a damaged file gives its own message and not a list of differences. Both sides
 * pass through the same trimming, and the failure text numbers rows as the files do.
 */
#include "tests/support/golden_screen.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace quarnex::test {
namespace {

// Carriage returns go too, so a golden file with CRLF line ends still matches.
std::string trim_right(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string row_label(int row) {
    char label[16];
    std::snprintf(label, sizeof label, "%02d", row);
    return label;
}

}  // namespace

std::string golden_path(const std::string& name) { return std::string(QUARNEX_SOURCE_DIR) + "/tests/" + name; }

::testing::AssertionResult read_golden_screen(const std::string& path, std::vector<std::string>& rows) {
    std::ifstream in(path);
    if (!in) return ::testing::AssertionFailure() << "cannot read the golden screen " << path;
    rows.clear();
    std::string line;
    while (std::getline(in, line)) {
        // The expected label comes from the number of rows read so far: the third line must start
        // with "02|". A missing or swapped line is thus caught where it occurs.
        const int row = static_cast<int>(rows.size());
        const std::string label = row_label(row) + "|";
        if (line.compare(0, label.size(), label) != 0)
            return ::testing::AssertionFailure() << path << ": line " << row + 1 << " does not start with \"" << label
                                                 << "\": " << line;
        rows.push_back(trim_right(line.substr(label.size())));
    }
    // The comparison indexes all kGoldenRows entries without a check of its own and relies on this
    // exact count.
    if (static_cast<int>(rows.size()) != kGoldenRows)
        return ::testing::AssertionFailure() << path << ": " << rows.size() << " rows, not " << kGoldenRows;
    return ::testing::AssertionSuccess();
}

std::string numbered_rows(const std::vector<std::string>& rows) {
    std::string out;
    for (std::size_t r = 0; r < rows.size(); ++r) out += row_label(static_cast<int>(r)) + "|" + rows[r] + "\n";
    return out;
}

::testing::AssertionResult screen_matches_golden(const std::string& path, const std::vector<std::string>& rows) {
    std::vector<std::string> expected;
    if (::testing::AssertionResult read = read_golden_screen(path, expected); !read) return read;
    std::vector<std::string> actual;
    for (const std::string& row : rows) actual.push_back(trim_right(row));
    // Also cuts off rows past the 25th, which is why the check for surplus rows further down reads
    // `rows` and not `actual`.
    actual.resize(kGoldenRows);  // a capture may leave out blank rows at the end

    std::ostringstream differences;
    int differing = 0;
    for (int r = 0; r < kGoldenRows; ++r) {
        if (expected[r] == actual[r]) continue;
        ++differing;
        differences << "  row " << row_label(r) << " expected |" << expected[r] << "|\n"
                    << "         actual   |" << actual[r] << "|\n";
    }
    if (rows.size() > static_cast<std::size_t>(kGoldenRows)) {
        // Surplus rows count as differences only when they hold text; blank ones are accepted.
        for (std::size_t r = kGoldenRows; r < rows.size(); ++r)
            if (!trim_right(rows[r]).empty()) {
                ++differing;
                differences << "  row " << r << " beyond the screen: |" << rows[r] << "|\n";
            }
    }
    if (differing == 0) return ::testing::AssertionSuccess();
    // The whole screen follows in the golden file's own format, so it can be set beside the stored
    // file.
    return ::testing::AssertionFailure() << differing << " row(s) differ from " << path << ":\n"
                                         << differences.str() << "whole screen:\n"
                                         << numbered_rows(actual);
}

}  // namespace quarnex::test
