// The keys of a PC keyboard with the US layout: the character code and scan
// code the keyboard BIOS puts in the keyboard buffer for each. Front ends
// translate their input to these.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quarnex::platform {

struct PcKey {
    std::uint8_t character = 0;  // 0 for an extended key
    std::uint8_t scan_code = 0;
    bool operator==(const PcKey&) const = default;
};

struct NamedPcKey {
    std::string_view name;
    PcKey key;
};

// The key that gives this character: printable ASCII (shifted characters
// with the scan code of their key, space 0x39), the control codes 1..31 as
// Ctrl with a letter or with [ \ ] 6 -, and 0x7F (Ctrl-Backspace). Line feed,
// carriage return, tab, backspace and Esc are Ctrl-J, Ctrl-M, Ctrl-I, Ctrl-H
// and Ctrl-[ here; the keys with those names are found by name. Nothing for
// codes 0 and 0x80..0xFF.
std::optional<PcKey> pc_key_for_character(std::uint8_t character);

// Enter Esc Bksp Tab Up Down Left Right PgUp PgDn Home End Ins Del Kp0..Kp9
// F1..F10, case-sensitive.
std::optional<PcKey> pc_key_named(std::string_view name);
std::span<const NamedPcKey> named_pc_keys();

}  // namespace quarnex::platform
