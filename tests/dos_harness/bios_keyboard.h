// The PC BIOS's keyboard ring in the BIOS data area, as a real PC keeps it:
// head word at 0040:001A, tail word at 0040:001C, sixteen slots of scan *
// 256 + character at 0040:001E-003D; empty when head == tail, full when the
// slot after the tail is the head. The program under test reads and writes
// these words itself, so every operation reads them from memory afresh.
//
// And the keys of a key script, typed into the ring the way the host's
// headless front end types them: a key when the program blocks for one and
// the ring is empty; a poll key ({Poll=N}) after N status tests that find
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/key_script.h"
#include "tests/dos_harness/guest_memory.h"

namespace quarnex::test::dos {

inline constexpr std::uint16_t kRingHead = 0x1A;
inline constexpr std::uint16_t kRingTail = 0x1C;
inline constexpr std::uint16_t kRingStart = 0x1E;
inline constexpr std::uint16_t kRingEnd = 0x3E;  // one past the last slot

class BiosKeyboard {
public:
    explicit BiosKeyboard(GuestMemory& memory) : memory_(memory) {}

    void power_on();
    // What the keyboard interrupt does with a key: into the slot at the tail
    // unless the ring is full (then the key is lost).
    bool type(std::uint8_t character, std::uint8_t scan_code);
    bool empty() const;
    int waiting() const;  // keys in the ring
    // int 16h AH=00h once a key is there: the word at the head, the head moved on.
    std::uint16_t take();
    // Why the ring's words are not what the BIOS can work with (a head or
    // tail that is not a slot), if they are not.
    std::optional<std::string> damage() const;

private:
    std::uint16_t head() const;
    std::uint16_t tail() const;
    static std::uint16_t after(std::uint16_t slot) {
        return static_cast<std::uint16_t>(slot + 2 >= kRingEnd ? kRingStart : slot + 2);
    }

    GuestMemory& memory_;
};

class ScriptTypist {
public:
    // From key number `type_ahead_from` (0: the first) on, a wait types as
    // many keys as the ring holds, up to the next poll key, as a user who
    // types faster than the program reads (the host's front end types one
    // at a time: kNoTypeAhead).
    static constexpr std::size_t kNoTypeAhead = static_cast<std::size_t>(-1);
    explicit ScriptTypist(std::vector<platform::ScriptKey> keys, std::size_t type_ahead_from = kNoTypeAhead)
        : keys_(keys.begin(), keys.end()), type_ahead_from_(type_ahead_from) {}

    // A keyboard status test (DOS int 21h AH=0Bh): may type a poll key.
    void status_test(BiosKeyboard& keyboard);
    // The program blocks for a key: false when the ring is empty and the
    // script has nothing left (the run is over).
    bool wait_for_key(BiosKeyboard& keyboard);
    std::size_t keys_left() const { return keys_.size(); }

private:
    void type_next(BiosKeyboard& keyboard);

    std::deque<platform::ScriptKey> keys_;
    std::uint32_t status_tests_seen_ = 0;
    std::size_t type_ahead_from_;
    std::size_t typed_ = 0;
};

}  // namespace quarnex::test::dos
