// QUARNEX.COM's own formatting and number reading, held to the host's C
// library: the DOS program's screens must be the host build's, character for
// character, so every conversion the program uses, with its widths, signs
// and edge values, gives exactly what glibc gives.
#include "dos_services/c_library.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

// What one formatting call gave: the length it returned and the text up to the first NUL. When the
// output is cut, length is larger than the text.
struct Formatted {
    int length;
    std::string text;
};

Formatted dos_format(std::size_t size, const char* format, ...) {
    // Zeroed so that a size of 0, where nothing may be written, still reads back as an empty text.
    // The size passed in must not exceed these 256 bytes.
    char buffer[256] = {};
    va_list arguments;
    va_start(arguments, format);
    const int length = quarnex::dos_services::format_text(buffer, size, format, arguments);
    va_end(arguments);
    return {length, buffer};
}

Formatted host_format(std::size_t size, const char* format, ...) {
    char buffer[256] = {};
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return {length, buffer};
}

// Runs one format through both formatters and compares text and length. The arguments are expanded
// twice, so they must have no side effects; a failure shows their source text, not their values.
#define EXPECT_SAME_FORMAT(size, ...)                                   \
    do {                                                                \
        const Formatted dos = dos_format(size, __VA_ARGS__);            \
        const Formatted host = host_format(size, __VA_ARGS__);          \
        EXPECT_EQ(dos.text, host.text) << #__VA_ARGS__;                 \
        EXPECT_EQ(dos.length, host.length) << #__VA_ARGS__;             \
    } while (false)

TEST(DosFormat, NumbersAsTheProgramPrintsThem) {
    for (const int value : {0, 1, 7, 9, 10, 42, 99, 100, 615, 999, 1000, 9999, 10000, 65535, 99999, 123456,
                            -1, -7, -42, -999, -1000, -32768, 2147483647, -2147483647 - 1}) {
        EXPECT_SAME_FORMAT(256, "%d", value);
        EXPECT_SAME_FORMAT(256, "%2d", value);
        EXPECT_SAME_FORMAT(256, "%4d", value);
        EXPECT_SAME_FORMAT(256, "%6d", value);
        EXPECT_SAME_FORMAT(256, "%-5d|", value);
        EXPECT_SAME_FORMAT(256, "%05d", value);
        EXPECT_SAME_FORMAT(256, "%+d % d", value, value);
        // Precision sets the least number of digits and width pads around them: 7 gives "007",
        // then "007" after five padding spaces.
        EXPECT_SAME_FORMAT(256, "%.3d %8.3d", value, value);
        EXPECT_SAME_FORMAT(256, "%2x", value);
        EXPECT_SAME_FORMAT(256, "%x %X %04x", value, value, value);
        EXPECT_SAME_FORMAT(256, "%u %5u", static_cast<unsigned>(value), static_cast<unsigned>(value));
        // The length modifiers narrow the value first: 615 is 0x267, so this gives "67 267 615
        // 103".
        EXPECT_SAME_FORMAT(256, "%hhx %hx %hd %hhd", value, value, value, value);
    }
}

TEST(DosFormat, CharactersAndTexts) {
    // 0 is left out because the text read back would end there; the next test covers it.
    for (const int c : {0x41, 0x7A, 0x20, 0x07, 0x10, 0x7F, 0xB0, 0xFF}) EXPECT_SAME_FORMAT(256, "[%c]", c);
    EXPECT_SAME_FORMAT(256, "%67s|", "Verify complete");
    EXPECT_SAME_FORMAT(256, "%-10s|%3s|%s", "ab", "abcdef", "");
    // Precision cuts a text before the width pads it: "ab|", then four spaces and "x|".
    EXPECT_SAME_FORMAT(256, "%.2s|%5.1s|", "abcdef", "xyz");
    EXPECT_SAME_FORMAT(256, "100%% done %d%%", 5);
    EXPECT_SAME_FORMAT(256, " Cyl %4d  Head %2d  Sector %2d %s", 614, 3, 17, "ID not found");
}

// A "%c" of 0 is a character like any other: it counts in the length.
TEST(DosFormat, ANulCharacterCountsInTheLength) {
    // The text read back stops after the "a", so only the length can tell that the NUL and the "b"
    // were counted.
    const Formatted dos = dos_format(256, "a%cb", 0);
    const Formatted host = host_format(256, "a%cb", 0);
    EXPECT_EQ(dos.length, 3);
    EXPECT_EQ(dos.length, host.length);
}

TEST(DosFormat, OutputPastTheBufferIsCutAndStillCounted) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{6}}) {
        // The whole output is "abc=  42", 8 characters. A size of 5 keeps "abc=" and the closing
        // NUL, yet the length returned is still 8.
        EXPECT_SAME_FORMAT(size, "%s=%4d", "abc", 42);
    }
}

TEST(DosFormat, WidthAndPrecisionFromTheArguments) {
    // Each * takes an int ahead of the value it applies to, giving "   42|7   |009".
    EXPECT_SAME_FORMAT(256, "%*d|%-*d|%.*d", 5, 42, 4, 7, 3, 9);
    // A negative width from the arguments means left-justified in its absolute value: "13" and
    // four spaces before the bar.
    EXPECT_SAME_FORMAT(256, "%*d|", -6, 13);
}

// The scan's return value, and the variable it was given as it stands afterwards.
struct Scanned {
    int converted;
    unsigned value;
};

int dos_sscanf(const char* text, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int converted = quarnex::dos_services::scan_text(text, format, arguments);
    va_end(arguments);
    return converted;
}

Scanned dos_scan(const char* text) {
    // A starting value none of the texts spells, so a failed conversion that still writes to the
    // variable shows up as a difference.
    unsigned value = 12345;
    const int converted = dos_sscanf(text, "%u", &value);
    return {converted, value};
}

Scanned host_scan(const char* text) {
    unsigned value = 12345;
    const int converted = std::sscanf(text, "%u", &value);
    return {converted, value};
}

TEST(DosScan, NumbersAsTheHostReadsThem) {
    // The host's answers are the expected ones, so none are written out here. They cover wrapping
    // ("-1" reads as 4294967295), stopping at a non-digit ("12abc" reads as 12), values too large
    // for the type, and the different returns for no match ("abc", 0) and no input ("", EOF).
    for (const char* text : {"0", "1", "300", "615", "65535", "65536", "  42", "\t7", "+7", "-1", "-300", "12abc",
                             "007", "4294967295", "4294967296", "99999999999", "18446744073709551615",
                             "18446744073709551616", "99999999999999999999999", "-99999999999999999999999",
                             "abc", "", "   ", "+", "-", "+-1", " -0"}) {
        const Scanned dos = dos_scan(text);
        const Scanned host = host_scan(text);
        EXPECT_EQ(dos.converted, host.converted) << '"' << text << '"';
        EXPECT_EQ(dos.value, host.value) << '"' << text << '"';
    }
}

}  // namespace
