// Key scripts of the headless front end: the keys a run types, written as
// text. A character stands for its own key; {Name} is a named key (Enter Esc
// Bksp Tab Up Down Left Right PgUp PgDn Home End Ins Del Kp0..Kp9 F1..F10);
// {{ is a "{"; {Name*N} or {x*N} types a key N times; {Poll=N} before a key
// types that key after N keyboard status tests instead of when the program
// waits for a key. Line breaks are ignored, so a keys file may be split over
// lines and its final newline types nothing: Enter is written {Enter}.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result/result.h"

namespace quarnex::platform {

struct ScriptKey {
    std::uint8_t character = 0;
    std::uint8_t scan_code = 0;
    // Set for a poll key: the number of status tests that pass before it is typed.
    std::optional<std::uint32_t> poll_count;
    bool operator==(const ScriptKey&) const = default;
};

// The keys in the order they are typed, or what is wrong with the script and
// where (a column, and a line in a script of several).
Result<std::vector<ScriptKey>> parse_key_script(std::string_view script);

}  // namespace quarnex::platform
