/*
 * Keeps the keyboard ring in guest memory and fills it from a key script. BiosKeyboard holds no
 * copy of the head or tail, while ScriptTypist decides when the next key goes in. power_on() comes
 * first, and damage() is worth asking before other calls, which take both words to be slots.
 */
#include "tests/dos_harness/bios_keyboard.h"

#include <cstdio>

#include "tests/dos_harness/bios_video.h"

namespace quarnex::test::dos {

void BiosKeyboard::power_on() {
    memory_.set_word(kBiosData + kRingHead, kRingStart);
    memory_.set_word(kBiosData + kRingTail, kRingStart);
    memory_.set_word(kBiosData + 0x80, kRingStart);  // the ring's bounds, as an AT BIOS keeps them
    memory_.set_word(kBiosData + 0x82, kRingEnd);
    for (std::uint16_t slot = kRingStart; slot < kRingEnd; slot += 2) memory_.set_word(kBiosData + slot, 0);
}

std::uint16_t BiosKeyboard::head() const { return memory_.word(kBiosData + kRingHead); }
std::uint16_t BiosKeyboard::tail() const { return memory_.word(kBiosData + kRingTail); }

bool BiosKeyboard::type(std::uint8_t character, std::uint8_t scan_code) {
    const std::uint16_t at = tail();
    const std::uint16_t next = after(at);
    // One slot stays free, or a full ring would look empty: sixteen slots hold fifteen keys.
    if (next == head()) return false;
    memory_.set_word(kBiosData + at, static_cast<std::uint16_t>(scan_code << 8 | character));
    memory_.set_word(kBiosData + kRingTail, next);
    return true;
}

bool BiosKeyboard::empty() const { return head() == tail(); }

int BiosKeyboard::waiting() const {
    constexpr int ring_bytes = kRingEnd - kRingStart;
    // C++ keeps the sign in %, hence the added ring_bytes: head 0x3C and tail 0x20 give -28, then
    // 4 bytes, 2 keys.
    return ((tail() - head()) % ring_bytes + ring_bytes) % ring_bytes / 2;
}

// The ring must not be empty: the head would move past the tail.
std::uint16_t BiosKeyboard::take() {
    const std::uint16_t at = head();
    const std::uint16_t key = memory_.word(kBiosData + at);
    memory_.set_word(kBiosData + kRingHead, after(at));
    return key;
}

std::optional<std::string> BiosKeyboard::damage() const {
    const auto is_slot = [](std::uint16_t v) { return v >= kRingStart && v < kRingEnd && (v - kRingStart) % 2 == 0; };
    char text[96];
    if (!is_slot(head())) {
        std::snprintf(text, sizeof text, "the keyboard ring's head (0040:001A) is 0x%04X, not a slot", head());
        return text;
    }
    if (!is_slot(tail())) {
        std::snprintf(text, sizeof text, "the keyboard ring's tail (0040:001C) is 0x%04X, not a slot", tail());
        return text;
    }
    return std::nullopt;
}

void ScriptTypist::type_next(BiosKeyboard& keyboard) {
    const platform::ScriptKey key = keys_.front();
    keys_.pop_front();
    status_tests_seen_ = 0;
    ++typed_;
    keyboard.type(key.character, key.scan_code);  // a full ring loses it
}

void ScriptTypist::status_test(BiosKeyboard& keyboard) {
    if (keys_.empty() || !keys_.front().poll_count) return;
    // With a count of 2, two tests find nothing and the third types the key.
    if (status_tests_seen_ < *keys_.front().poll_count) {
        ++status_tests_seen_;
        return;
    }
    type_next(keyboard);
}

bool ScriptTypist::wait_for_key(BiosKeyboard& keyboard) {
    if (!keyboard.empty()) return true;
    if (keys_.empty()) return false;
    // The first key goes in even if it is a poll key. typed_ now counts it, so with
    // type_ahead_from_ 16 the seventeenth key is the first that brings others along.
    type_next(keyboard);
    // Fourteen more at most: a full ring would lose the next.
    for (int more = 0; typed_ > type_ahead_from_ && more < 14 && !keys_.empty() && !keys_.front().poll_count; ++more)
        type_next(keyboard);
    return true;
}

}  // namespace quarnex::test::dos
