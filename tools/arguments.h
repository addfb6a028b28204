// A small command-line parser for quarnex-disk: positional words and long
// options (--name, --name=value or --name value), checked against what each
// command accepts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "result/result.h"
#include "sim/drive/drive.h"

namespace quarnex::tools {

enum class OptionKind { Flag, Value, RepeatedValue };

struct OptionSpec {
    std::string name;  // without the leading --
    OptionKind kind;
};

struct Arguments {
    std::vector<std::string> positionals;
    std::map<std::string, std::vector<std::string>> values;  // flags hold one empty string

    bool has(const std::string& name) const { return values.count(name) != 0; }
    const std::vector<std::string>& all(const std::string& name) const;
    std::optional<std::string> value(const std::string& name) const;
};

// The words sorted into positionals and options, or the first word that is
// not accepted and why.
Result<Arguments> parse_arguments(const std::vector<std::string>& words, const std::vector<OptionSpec>& accepted);

// A decimal (or 0x-prefixed hexadecimal) number not above `max`.
std::optional<std::uint64_t> parse_number(const std::string& text, std::uint64_t max);
// What is wrong with a word that parse_number refused, to follow "cylinder
// -1": "is negative (counted from 0)", "is empty", or "is not a number
// (digits, or 0x and hexadecimal digits)".
std::string number_problem(const std::string& text);

// C/H/BFI or C/H/BFI/LEN.
std::optional<sim::DefectSpot> parse_defect(const std::string& text, bool intermittent);

}  // namespace quarnex::tools
