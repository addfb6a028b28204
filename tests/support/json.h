// A small, strict JSON reader for tests that check what the programs write:
// a document that is cut short or malformed is refused with the place.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quarnex::test {

struct Json {
    using Array = std::vector<Json>;
    using Object = std::map<std::string, Json>;
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value;

    bool is_null() const { return std::holds_alternative<std::nullptr_t>(value); }
    // The member or element asked for; a null value when it is not there or
    // this is not an object or array.
    const Json& operator[](const std::string& key) const;
    const Json& operator[](std::size_t index) const;
    std::size_t size() const;  // elements of an array, members of an object
    double number() const;     // 0 when not a number
    int integer() const { return static_cast<int>(number()); }
    std::string text() const;  // empty when not a string
    bool boolean() const;      // false when not a boolean
};

struct JsonParse {
    std::optional<Json> json;
    std::string error;  // where and why it was refused
};
JsonParse parse_json(const std::string& text);

}  // namespace quarnex::test
