/*
 * Parses a JSON text into a tree of Json values and gives lenient access to it. Reader walks the
 * text once by recursive descent: value() looks at the first character, calls itself for members
 * and elements, and moves `at` forward, while false travels up through the callers on the first
 * error. parse_json then checks that nothing but blanks is left. The accessors do not fail on a
 * missing or differently typed value but return null, zero or empty.
 */
#include "tests/support/json.h"

#include <cstdlib>

namespace quarnex::test {
namespace {

// One object that lives until the program ends, so operator[] can return a reference to it. That
// lets lookups be chained: doc["a"]["b"][3] is null when "a" is missing.
const Json& null_json() {
    static const Json none;
    return none;
}

// Holds the text by reference, so the text must outlive the reader. `at` is the next unread byte
// and stays at or below s.size().
struct Reader {
    const std::string& s;
    std::size_t at = 0;
    std::string error;

    void blanks() {
        while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\t' || s[at] == '\r')) ++at;
    }
    bool fail(const std::string& why) {
        // Keeps the first message, which is the one nearest the cause. Returning false lets
        // callers write `return fail(...)`.
        if (error.empty()) error = "at byte " + std::to_string(at) + ": " + why;
        return false;
    }
    bool literal(const char* word) {
        const std::string w(word);
        // A text that ends early compares unequal as well, so "tru" fails without reading past the
        // end.
        if (s.compare(at, w.size(), w) != 0) return fail("expected " + w);
        at += w.size();
        return true;
    }
    // Expects `at` on the opening quote and leaves it just after the closing one; the decoded
    // characters are appended to `out`.
    bool string(std::string& out) {
        if (at >= s.size() || s[at] != '"') return fail("expected a string");
        ++at;
        while (at < s.size() && s[at] != '"') {
            char c = s[at++];
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // there and be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in a string");
            if (c == '\\') {
                // A backslash as the last byte leaves the loop and ends in the "string not closed"
                // error below.
                if (at >= s.size()) break;
                const char e = s[at++];
                switch (e) {
                    case '"': case '\\': case '/': out += e; break;
                    case 'n': out += '\n'; break;
                    case 't': out += '\t'; break;
                    case 'r': out += '\r'; break;
                    case 'b': out += '\b'; break;
                    case 'f': out += '\f'; break;
                    case 'u': {
                        if (at + 4 > s.size()) return fail("short \\u escape");
                        const long code = std::strtol(s.substr(at, 4).c_str(), nullptr, 16);
                        at += 4;
                        if (code > 0x7F) return fail("\\u escape beyond ASCII is not expected here");
                        out += static_cast<char>(code);
                        break;
                    }
                    default: return fail("unknown escape");
                }
                continue;
            }
            out += c;
        }
        if (at >= s.size()) return fail("string not closed");
        ++at;
        return true;
    }
    // Writes `out` only on success; objects and arrays are built in a local and moved in at their
    // closing bracket. Recursion goes as deep as the document nests.
    bool value(Json& out) {
        blanks();
        if (at >= s.size()) return fail("document ends where a value was expected");
        const char c = s[at];
        if (c == '{') {
            ++at;
            Json::Object object;
            blanks();
            // The empty object is handled before the loop, because the loop insists on a key. That
            // also refuses a trailing comma: after {"a":1, a closing brace fails with "expected a
            // string".
            if (at < s.size() && s[at] == '}') {
                ++at;
                out.value = std::move(object);
                return true;
            }
            while (true) {
                blanks();
                std::string key;
                if (!string(key)) return false;
                blanks();
                if (at >= s.size() || s[at] != ':') return fail("expected ':'");
                ++at;
                Json member;
                if (!value(member)) return false;
                // emplace leaves an existing member alone and reports it, so a duplicate key is an
                // error and does not silently replace the first value.
                if (!object.emplace(key, std::move(member)).second) return fail("member " + key + " twice");
                blanks();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == '}') {
                    ++at;
                    out.value = std::move(object);
                    return true;
                }
                return fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            ++at;
            Json::Array array;
            blanks();
            // As with objects, "[]" is accepted only here; in "[1,]" the bracket after the comma
            // fails as "expected a value".
            if (at < s.size() && s[at] == ']') {
                ++at;
                out.value = std::move(array);
                return true;
            }
            while (true) {
                Json element;
                if (!value(element)) return false;
                array.push_back(std::move(element));
                blanks();
                if (at < s.size() && s[at] == ',') {
                    ++at;
                    continue;
                }
                if (at < s.size() && s[at] == ']') {
                    ++at;
                    out.value = std::move(array);
                    return true;
                }
                return fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            std::string text;
            if (!string(text)) return false;
            out.value = std::move(text);
            return true;
        }
        // The comma expression makes the right side true whatever was assigned; && skips the
        // assignment when the word did not match.
        if (c == 't') return literal("true") && (out.value = true, true);
        if (c == 'f') return literal("false") && (out.value = false, true);
        if (c == 'n') return literal("null") && (out.value = nullptr, true);
        const char* begin = s.c_str() + at;
        char* end = nullptr;
        // strtod needs the terminating null that c_str() provides, and `end` shows how much it
        // used: "-12.5," moves `at` by 5, to the comma.
        const double number = std::strtod(begin, &end);
        if (end == begin) return fail("expected a value");
        at += static_cast<std::size_t>(end - begin);
        out.value = number;
        return true;
    }
};

}  // namespace

const Json& Json::operator[](const std::string& key) const {
    const auto* object = std::get_if<Object>(&value);
    // A lookup in something that is no object gives null, just like a missing key.
    if (object == nullptr) return null_json();
    const auto it = object->find(key);
    return it == object->end() ? null_json() : it->second;
}

const Json& Json::operator[](std::size_t index) const {
    const auto* array = std::get_if<Array>(&value);
    if (array == nullptr || index >= array->size()) return null_json();
    return (*array)[index];
}

std::size_t Json::size() const {
    if (const auto* array = std::get_if<Array>(&value)) return array->size();
    if (const auto* object = std::get_if<Object>(&value)) return object->size();
    return 0;
}

double Json::number() const {
    const auto* n = std::get_if<double>(&value);
    // A missing value and a stored 0 look the same here; a test that must tell them apart has to
    // look at `value`.
    return n == nullptr ? 0 : *n;
}

std::string Json::text() const {
    const auto* t = std::get_if<std::string>(&value);
    return t == nullptr ? std::string() : *t;
}

bool Json::boolean() const {
    const auto* b = std::get_if<bool>(&value);
    return b != nullptr && *b;
}

JsonParse parse_json(const std::string& text) {
    Reader reader{text, 0, {}};
    Json json;
    if (!reader.value(json)) return {std::nullopt, reader.error};
    reader.blanks();
    // Blanks after the value are allowed, a second value is not: "1 2" fails at byte 2.
    if (reader.at != text.size()) {
        reader.fail("text after the document");
        return {std::nullopt, reader.error};
    }
    return {std::move(json), ""};
}

}  // namespace quarnex::test
