// Text built in a buffer given by the caller, with no allocation, no locale
// and no stdio, so that it can be used from a signal handler. What does not
// fit is left out and remembered (overflowed()).
#pragma once

#include <cstddef>
#include <cstdint>

namespace quarnex::report {

class FixedText {
public:
    FixedText(char* buffer, std::size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    FixedText& text(const char* s);
    FixedText& text(const char* s, std::size_t length);
    FixedText& number(std::uint64_t value);
    FixedText& signed_number(std::int64_t value);
    // A JSON string: quoted, with '"', '\\' and control characters escaped.
    FixedText& json_string(const char* s);
    FixedText& boolean(bool value) { return text(value ? "true" : "false"); }

    const char* data() const { return buffer_; }
    std::size_t size() const { return length_; }
    bool overflowed() const { return overflowed_; }

private:
    void put(char c);

    char* buffer_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    bool overflowed_ = false;
};

}  // namespace quarnex::report
