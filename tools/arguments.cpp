/*
 * Sorts command-line words into positionals and named options in one pass from left to right,
 * stopping with a Failure at the first word it cannot accept. Option values are kept as lists of
 * text under the name without its dashes, and the lookups read that map. Numbers and defect spots
 * are converted later, by functions that answer an empty optional for a malformed word and leave
 * the message to the caller.
 */
#include "tools/arguments.h"

#include <algorithm>

namespace quarnex::tools {

// An option that was not given yields a shared empty list, static so that the returned reference
// stays valid. Callers can loop over the result without asking has() first.
const std::vector<std::string>& Arguments::all(const std::string& name) const {
    static const std::vector<std::string> none;
    const auto it = values.find(name);
    return it == values.end() ? none : it->second;
}

std::optional<std::string> Arguments::value(const std::string& name) const {
    const auto& v = all(name);
    if (v.empty()) return std::nullopt;
    return v.front();
}

Result<Arguments> parse_arguments(const std::vector<std::string>& words, const std::vector<OptionSpec>& accepted) {
    Arguments arguments;
    bool options_ended = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (options_ended || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            // A dash before a digit passes as a positional, so -1 arrives as a word that
            // number_problem can call negative. -x is refused, and a lone - is a positional.
            if (!options_ended && word.size() > 1 && word[0] == '-' && (word[1] < '0' || word[1] > '9')) {
                return Failure{"unknown option " + word};
            }
            arguments.positionals.push_back(word);
            continue;
        }
        if (word == "--") {
            options_ended = true;
            continue;
        }
        const auto equals = word.find('=');
        // In --seed=7 the '=' is at index 6, so the name is 4 characters from index 2. Only the
        // first '=' splits, so a value may contain others.
        const std::string name = word.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const auto spec = std::find_if(accepted.begin(), accepted.end(),
                                       [&](const OptionSpec& s) { return s.name == name; });
        if (spec == accepted.end()) {
            return Failure{"unknown option --" + name};
        }
        std::string value;
        if (spec->kind == OptionKind::Flag) {
            if (equals != std::string::npos) {
                return Failure{"option --" + name + " takes no value"};
            }
        } else if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (i + 1 < words.size()) {
            value = words[++i];
        } else {
            return Failure{"option --" + name + " needs a value"};
        }
        // Indexing creates the entry that has() looks for. A flag stores an empty string, so
        // giving it twice is refused like a second plain value.
        auto& slot = arguments.values[name];
        if (!slot.empty() && spec->kind != OptionKind::RepeatedValue) {
            return Failure{"option --" + name + " given more than once"};
        }
        slot.push_back(value);
    }
    return arguments;
}

std::string number_problem(const std::string& text) {
    if (text.empty()) return "is empty";
    const bool digits_after_sign =
        text.size() > 1 && text.find_first_not_of("0123456789", 1) == std::string::npos;
    if (text[0] == '-' && digits_after_sign) return "is negative (counted from 0)";
    return "is not a number (digits, or 0x and hexadecimal digits)";
}

std::optional<std::uint64_t> parse_number(const std::string& text, std::uint64_t max) {
    std::string digits = text;
    unsigned base = 10;
    // A bare 0x is too short for this test, stays decimal and is refused at the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
        base = 16;
    }
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char ch : digits) {
        unsigned d;
        if (ch >= '0' && ch <= '9') {
            d = static_cast<unsigned>(ch - '0');
        } else if (base == 16 && ch >= 'a' && ch <= 'f') {
            d = static_cast<unsigned>(ch - 'a' + 10);
        } else if (base == 16 && ch >= 'A' && ch <= 'F') {
            d = static_cast<unsigned>(ch - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Tested before multiplying, so value cannot wrap even when max is UINT64_MAX. With max
        // 16, the text 17 is refused because 1 > (16 - 7) / 10 = 0, while 16 passes because 1 is
        // not above (16 - 6) / 10 = 1.
        if (value > (max - d) / base) return std::nullopt;
        value = value * base + d;
    }
    return value;
}

std::optional<sim::DefectSpot> parse_defect(const std::string& text, bool intermittent) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto slash = text.find('/', start);
        // A trailing slash leaves an empty last part, which parse_number refuses.
        parts.push_back(text.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    if (parts.size() != 3 && parts.size() != 4) return std::nullopt;
    // The limits match the types cast to below, so no digits are lost. Whether the spot lies on a
    // particular drive is left to the caller.
    const auto cylinder = parse_number(parts[0], 0xFFFF);
    const auto head = parse_number(parts[1], 0xFF);
    const auto offset = parse_number(parts[2], 0xFFFFFFFF);
    const auto length = parts.size() == 4 ? parse_number(parts[3], 0xFFFFFFFF) : std::optional<std::uint64_t>(1);
    if (!cylinder || !head || !offset || !length) return std::nullopt;
    return sim::DefectSpot{static_cast<std::uint16_t>(*cylinder), static_cast<std::uint8_t>(*head),
                           static_cast<std::uint32_t>(*offset), static_cast<std::uint32_t>(*length), intermittent};
}

}  // namespace quarnex::tools
