// The text the run report is made of, built without allocating (it is also
// built in a signal handler): numbers at their limits, JSON strings with
// what must be escaped, and a buffer that runs out.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "report/fixed_text.h"

namespace quarnex {
using namespace report;
namespace {

std::string built(void (*build)(FixedText&), std::size_t capacity = 256) {
    std::string buffer(capacity, '\0');
    FixedText text(buffer.data(), buffer.size());
    build(text);
    return std::string(text.data(), text.size());
}

TEST(FixedText, NumbersAtTheirLimits) {
    EXPECT_EQ(built([](FixedText& t) { t.number(0); }), "0");
    EXPECT_EQ(built([](FixedText& t) { t.number(10); }), "10");
    EXPECT_EQ(built([](FixedText& t) { t.number(std::numeric_limits<std::uint64_t>::max()); }),
              "18446744073709551615");
    EXPECT_EQ(built([](FixedText& t) { t.signed_number(-256); }), "-256");
    EXPECT_EQ(built([](FixedText& t) { t.signed_number(std::numeric_limits<std::int64_t>::min()); }),
              "-9223372036854775808");
}

TEST(FixedText, JsonStringsEscapeQuotesBackslashesAndControlCharacters) {
    EXPECT_EQ(built([](FixedText& t) { t.json_string("DRQ Time out   "); }), "\"DRQ Time out   \"");
    EXPECT_EQ(built([](FixedText& t) { t.json_string("a\"b\\c"); }), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(built([](FixedText& t) { t.json_string("line\nnext\x01\x1f"); }), "\"line\\u000anext\\u0001\\u001f\"");
}

TEST(FixedText, WhatDoesNotFitIsLeftOutAndSaid) {
    char buffer[4];
    FixedText text(buffer, sizeof buffer);
    text.text("abc");
    EXPECT_FALSE(text.overflowed());
    text.number(12);
    EXPECT_TRUE(text.overflowed());
    EXPECT_EQ(std::string(text.data(), text.size()), "abc1");
}

}  // namespace
}  // namespace quarnex
