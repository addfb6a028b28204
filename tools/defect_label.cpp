#include "tools/defect_label.h"

#include <cstdint>
#include <sstream>

#include "sim/drive/platter.h"
#include "tools/arguments.h"

namespace quarnex::tools {
namespace {

constexpr const char* kFieldNames[] = {"cylinder", "head", "bytes from index", "length"};
constexpr std::uint64_t kFieldMax[] = {0xFFFF, 0xFF, 0xFFFFFFFF, 0xFFFFFFFF};

std::string at_line(std::size_t line, const std::string& message) {
    return "line " + std::to_string(line) + ": " + message;
}

// Digits, or 0x and hexadecimal digits: a number of any size.
bool is_number(const std::string& field) {
    const bool hex = field.size() > 2 && field[0] == '0' && (field[1] == 'x' || field[1] == 'X');
    const std::string digits = hex ? field.substr(2) : field;
    return !digits.empty() && digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") == std::string::npos;
}

// Starts with a letter: a word, never a number (0x... starts with a digit).
bool is_word(const std::string& field) {
    return !field.empty() && ((field[0] >= 'a' && field[0] <= 'z') || (field[0] >= 'A' && field[0] <= 'Z'));
}

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line.substr(0, line.find('#')));
    for (std::string field; in >> field;) fields.push_back(field);
    return fields;
}

}  // namespace

LabelParse parse_defect_label(const std::string& text) {
    LabelParse result;
    std::istringstream in(text);
    std::size_t number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        std::vector<std::string> fields = fields_of(line);
        if (fields.empty()) continue;
        LabelSpot entry;
        entry.line = number;
        if (fields.back() == "intermittent") {
            entry.spot.intermittent = true;
            fields.pop_back();
        }
        // A word that ends a line after the bytes from index stands where the
        // keyword would (a misspelt one, say): named as a word, not counted
        // as a fifth number or taken for a length.
        if (fields.size() >= 4 && is_word(fields.back())) {
            result.error = at_line(number, "unknown word '" + fields.back() +
                                               "' (a spot may end with the word 'intermittent')");
            return result;
        }
        if (fields.size() < 3) {
            result.error = at_line(number, "missing the " + std::string(kFieldNames[fields.size()]) +
                                               " (expected CYLINDER HEAD BYTES-FROM-INDEX [LENGTH] [intermittent])");
            return result;
        }
        if (fields.size() > 4) {
            result.error = at_line(number, "more than four numbers: '" + fields[4] + "'");
            return result;
        }
        std::uint64_t values[4] = {0, 0, 0, 1};
        for (std::size_t i = 0; i < fields.size(); ++i) {
            const std::string& field = fields[i];
            if (!field.empty() && field[0] == '-') {
                result.error = at_line(number, "the " + std::string(kFieldNames[i]) + " " + field + " is negative");
                return result;
            }
            const auto value = parse_number(field, kFieldMax[i]);
            if (!value) {
                // Decimal or 0x hexadecimal alike: a number beyond the field
                // is too large, whatever its base.
                result.error = at_line(number, "the " + std::string(kFieldNames[i]) + " '" + field + "' " +
                                                   (is_number(field) ? "is too large" : "is not a number (digits, or 0x and hexadecimal digits)"));
                return result;
            }
            values[i] = *value;
        }
        entry.spot.cylinder = static_cast<std::uint16_t>(values[0]);
        entry.spot.head = static_cast<std::uint8_t>(values[1]);
        entry.spot.offset = static_cast<std::uint32_t>(values[2]);
        entry.spot.length = static_cast<std::uint32_t>(values[3]);
        result.spots.push_back(entry);
    }
    return result;
}

Result<void> check_label_spots(const std::vector<LabelSpot>& spots, const sim::Geometry& geometry) {
    for (const LabelSpot& entry : spots) {
        if (const auto sound = sim::check_defect(geometry, entry.spot); !sound)
            return Failure{at_line(entry.line, sound.error())};
    }
    return done();
}

}  // namespace quarnex::tools
