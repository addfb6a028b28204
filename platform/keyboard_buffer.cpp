#include "platform/keyboard_buffer.h"

namespace quarnex::platform {
namespace {

std::uint16_t next_slot(std::uint16_t offset) {
    const std::uint16_t next = offset + 2;
    return next >= pc::kBdaKeyboardEnd ? pc::kBdaKeyboardStart : next;
}

}  // namespace

KeyboardBuffer::KeyboardBuffer() {
    write_word(pc::kBdaKeyboardHead, pc::kBdaKeyboardStart);
    write_word(pc::kBdaKeyboardTail, pc::kBdaKeyboardStart);
}

bool KeyboardBuffer::type_key(std::uint8_t character, std::uint8_t scan_code) {
    const std::uint16_t tail = read_word(pc::kBdaKeyboardTail);
    const std::uint16_t next = next_slot(tail);
    if (next == read_word(pc::kBdaKeyboardHead)) return false;
    write_word(tail, static_cast<std::uint16_t>(scan_code << 8 | character));
    write_word(pc::kBdaKeyboardTail, next);
    return true;
}

bool KeyboardBuffer::empty() const {
    return read_word(pc::kBdaKeyboardHead) == read_word(pc::kBdaKeyboardTail);
}

int KeyboardBuffer::waiting() const {
    constexpr int ring_bytes = pc::kBdaKeyboardEnd - pc::kBdaKeyboardStart;
    const int head = read_word(pc::kBdaKeyboardHead);
    const int tail = read_word(pc::kBdaKeyboardTail);
    return ((tail - head) % ring_bytes + ring_bytes) % ring_bytes / 2;
}

// On an empty buffer there is nothing to take: 0 is returned and the head
// stays, rather than running the head past the tail.
std::uint16_t KeyboardBuffer::take() {
    if (empty()) return 0;
    const std::uint16_t head = read_word(pc::kBdaKeyboardHead);
    const std::uint16_t key = read_word(head);
    write_word(pc::kBdaKeyboardHead, next_slot(head));
    return key;
}

// The model holds offsets 0x00..0x3F only: bytes past them read as 0 and
// writes to them are dropped, so a stray offset cannot reach other memory.
std::uint16_t KeyboardBuffer::read_word(std::uint16_t offset) const {
    const auto byte = [this](std::size_t at) -> std::uint16_t {
        return at < bytes_.size() ? bytes_[at] : 0;
    };
    return static_cast<std::uint16_t>(byte(offset) | byte(std::size_t{offset} + 1) << 8);
}

void KeyboardBuffer::write_word(std::uint16_t offset, std::uint16_t value) {
    if (offset < bytes_.size()) bytes_[offset] = static_cast<std::uint8_t>(value);
    if (std::size_t{offset} + 1 < bytes_.size()) bytes_[offset + 1u] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace quarnex::platform
