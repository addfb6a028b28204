/*
 * Checks the UTF-8 encoder against hand-written bytes at the first and last code point of each
 * encoded length. Every case goes through both encode_utf8, which fills a caller's buffer, and
 * append_utf8, which extends a string.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/case_names.h"

namespace quarnex {
using namespace platform;
namespace {

struct EncodingCase {
    char32_t code_point;
    std::string bytes;  // written out byte by byte, from the UTF-8 definition
};

class Utf8Test : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Utf8Test, EncodesEachLengthUpToItsLastCodePoint) {
    const EncodingCase& k = GetParam();
    char out[kMaxUtf8Bytes] = {};
    const std::size_t length = encode_utf8(k.code_point, out);
    // The length is passed explicitly because U+0000 encodes to one zero byte, which a C string
    // would read as empty.
    EXPECT_EQ(std::string(out, length), k.bytes) << "U+" << std::hex << static_cast<std::uint32_t>(k.code_point);
    // The leading "x" proves that existing text is kept.
    std::string appended = "x";
    append_utf8(appended, k.code_point);
    EXPECT_EQ(appended, "x" + k.bytes);
}

void PrintTo(const EncodingCase& c, std::ostream* out) {
    *out << "U+" << std::hex << std::uppercase << std::uint32_t(c.code_point);
}

// For example, 0x7FF is eleven one bits: five go into 0xC0 | 0x1F = 0xDF, six into 0x80 | 0x3F =
// 0xBF.
INSTANTIATE_TEST_SUITE_P(
    Boundaries, Utf8Test,
    ::testing::Values(EncodingCase{U'\0', std::string(1, '\0')}, EncodingCase{U'A', "A"},
                      EncodingCase{0x7F, "\x7F"}, EncodingCase{0x80, "\xC2\x80"},
                      EncodingCase{0xA0, "\xC2\xA0"}, EncodingCase{0x7FF, "\xDF\xBF"},
                      EncodingCase{0x800, "\xE0\xA0\x80"}, EncodingCase{0x2591, "\xE2\x96\x91"},
                      EncodingCase{0xFFFF, "\xEF\xBF\xBF"}, EncodingCase{0x10000, "\xF0\x90\x80\x80"},
                      EncodingCase{0x10FFFF, "\xF4\x8F\xBF\xBF"}),
    quarnex::test::PrintedName());

}  // namespace
}  // namespace quarnex
