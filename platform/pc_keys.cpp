/*
 * Translates characters and key names into the character and scan code pair of a PC key. Printable
 * characters are looked up in a layout table, where the place in the row gives the scan code;
 * control codes are first turned into the key pressed with Ctrl. Named keys have their own table,
 * so Enter has scan code 0x1C there while character 13 gets that of M.
 */
#include "platform/pc_keys.h"

#include <array>

namespace quarnex::platform {
namespace {

// One row of the US layout: the characters of consecutive scan codes,
// unshifted and shifted.
struct LayoutRow {
    std::uint8_t first_scan_code;
    std::string_view plain;
    std::string_view shifted;
};

// Both strings of a row must line up key for key without gaps, since the index is added to the
// first scan code: '%' is at index 4 of the first row, so 0x02 + 4 = 0x06, the same as '5'.
constexpr LayoutRow kUsLayout[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    {0x39, " ", " "},
};

std::optional<std::uint8_t> scan_code_of_printable(char c) {
    for (const LayoutRow& row : kUsLayout) {
        for (const std::string_view keys : {row.plain, row.shifted}) {
            if (const auto at = keys.find(c); at != std::string_view::npos) {
                return static_cast<std::uint8_t>(row.first_scan_code + at);
            }
        }
    }
    return std::nullopt;
}

constexpr PcKey extended(std::uint8_t scan_code) { return PcKey{0, scan_code}; }

// The size must match the entries: a missing one would leave an element with an empty name, which
// a search for an empty name would find.
constexpr std::array<NamedPcKey, 34> kNamedKeys = {{
    {"Enter", {0x0D, 0x1C}},
    {"Esc", {0x1B, 0x01}},
    {"Bksp", {0x08, 0x0E}},
    {"Tab", {0x09, 0x0F}},
    {"Up", extended(0x48)},
    {"Down", extended(0x50)},
    {"Left", extended(0x4B)},
    {"Right", extended(0x4D)},
    {"PgUp", extended(0x49)},
    {"PgDn", extended(0x51)},
    {"Home", extended(0x47)},
    {"End", extended(0x4F)},
    {"Ins", extended(0x52)},
    {"Del", extended(0x53)},
    {"F1", extended(0x3B)},
    {"F2", extended(0x3C)},
    {"F3", extended(0x3D)},
    {"F4", extended(0x3E)},
    {"F5", extended(0x3F)},
    {"F6", extended(0x40)},
    {"F7", extended(0x41)},
    {"F8", extended(0x42)},
    {"F9", extended(0x43)},
    {"F10", extended(0x44)},
    // The keypad with Num Lock on: digits, with the scan codes of the keys
    // that double as Ins, End, Down, PgDn, Left, (5), Right, Home, Up, PgUp.
    {"Kp0", {'0', 0x52}},
    {"Kp1", {'1', 0x4F}},
    {"Kp2", {'2', 0x50}},
    {"Kp3", {'3', 0x51}},
    {"Kp4", {'4', 0x4B}},
    {"Kp5", {'5', 0x4C}},
    {"Kp6", {'6', 0x4D}},
    {"Kp7", {'7', 0x47}},
    {"Kp8", {'8', 0x48}},
    {"Kp9", {'9', 0x49}},
}};

// Control codes 27 to 31 come from Ctrl with [ \ ] 6 -.
constexpr std::uint8_t kControlPunctuationScan[] = {0x1A, 0x2B, 0x1B, 0x07, 0x0C};

}  // namespace

std::optional<PcKey> pc_key_for_character(std::uint8_t character) {
    if (character >= 0x20 && character < 0x7F) {
        // The layout rows hold all 95 printable ASCII characters, so there is a value to
        // dereference; a character dropped from the table would break that.
        return PcKey{character, *scan_code_of_printable(static_cast<char>(character))};
    }
    if (character >= 1 && character <= 26) {
        // Code 3 becomes 'c', found at 0x2B + 3 = 0x2E.
        const char letter = static_cast<char>('a' + character - 1);
        return PcKey{character, *scan_code_of_printable(letter)};
    }
    if (character >= 27 && character <= 31) {
        return PcKey{character, kControlPunctuationScan[character - 27]};
    }
    if (character == 0x7F) return PcKey{0x7F, 0x0E};
    return std::nullopt;
}

std::optional<PcKey> pc_key_named(std::string_view name) {
    for (const NamedPcKey& named : kNamedKeys) {
        if (named.name == name) return named.key;
    }
    return std::nullopt;
}

std::span<const NamedPcKey> named_pc_keys() { return kNamedKeys; }

}  // namespace quarnex::platform
