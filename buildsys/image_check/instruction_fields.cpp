/*
 * Splits one x86 instruction, read as 16-bit code, into the places and sizes of its displacement
 * and immediate, and its whole length. The decoder consumes prefixes first, then asks one of two
 * opcode tables which operand bytes follow, and last walks past ModRM, SIB, displacement and
 * immediate with a running offset. Operand values are never read, only counted. An opcode the
 * tables don't know yields no result, since a guessed length would put a caller stepping through
 * code out of step with every later instruction.
 */
#include "buildsys/image_check/instruction_fields.h"

namespace quarnex::buildsys {
namespace {

// The operand that follows the opcode (and its ModRM byte, when it has one).
enum class Imm { None, Byte, Word, Operand, Moffs, FarPointer, Enter, Group3 };

// A default-constructed entry has known false and stands for an opcode the tables reject; the four
// helpers below set it to true.
struct Opcode {
    bool known = false;
    bool modrm = false;
    Imm imm = Imm::None;
    bool relative = false;
};

constexpr Opcode none() { return {true, false, Imm::None, false}; }
constexpr Opcode modrm(Imm imm = Imm::None) { return {true, true, imm, false}; }
constexpr Opcode imm(Imm kind) { return {true, false, kind, false}; }
constexpr Opcode branch(Imm kind) { return {true, false, kind, true}; }

// Ranges are tested before the switch, so a case label inside one of them would never be reached.
// Below 0x40 the low three bits give the operand form: 0x03 takes a ModRM byte, 0x05 an
// operand-sized immediate. The prefix bytes never arrive here, because decode_instruction has
// already consumed them.
Opcode one_byte(std::uint8_t op) {
    if (op < 0x40) {
        switch (op & 7) {
        case 0: case 1: case 2: case 3: return modrm();
        case 4: return imm(Imm::Byte);
        case 5: return imm(Imm::Operand);
        default: return op == 0x0F ? Opcode{} : none();  // push/pop of a segment, daa and the like
        }
    }
    if (op < 0x60) return none();  // inc, dec, push, pop of a register
    if (op >= 0x70 && op <= 0x7F) return branch(Imm::Byte);
    if (op >= 0x84 && op <= 0x8F) return modrm();
    if (op >= 0x90 && op <= 0x99) return none();
    if (op >= 0x9B && op <= 0x9F) return none();
    // 0xA8 and 0xA9 sit among the string instructions but are test with an immediate, so they fall
    // through to the switch.
    if (op >= 0xA4 && op <= 0xAF && op != 0xA8 && op != 0xA9) return none();  // string instructions
    if (op >= 0xB0 && op <= 0xB7) return imm(Imm::Byte);
    if (op >= 0xB8 && op <= 0xBF) return imm(Imm::Operand);
    if (op >= 0xD8 && op <= 0xDF) return modrm();  // the coprocessor's
    switch (op) {
    case 0x60: case 0x61: return none();
    case 0x62: case 0x63: return modrm();
    case 0x68: return imm(Imm::Operand);
    case 0x69: return modrm(Imm::Operand);
    case 0x6A: return imm(Imm::Byte);
    case 0x6B: return modrm(Imm::Byte);
    case 0x6C: case 0x6D: case 0x6E: case 0x6F: return none();
    case 0x80: case 0x82: case 0x83: return modrm(Imm::Byte);
    case 0x81: return modrm(Imm::Operand);
    case 0x9A: return imm(Imm::FarPointer);
    case 0xA0: case 0xA1: case 0xA2: case 0xA3: return imm(Imm::Moffs);
    case 0xA8: return imm(Imm::Byte);
    case 0xA9: return imm(Imm::Operand);
    case 0xC0: case 0xC1: return modrm(Imm::Byte);
    case 0xC2: case 0xCA: return imm(Imm::Word);
    case 0xC3: case 0xC9: case 0xCB: case 0xCC: case 0xCE: case 0xCF: return none();
    case 0xC4: case 0xC5: return modrm();
    case 0xC6: return modrm(Imm::Byte);
    case 0xC7: return modrm(Imm::Operand);
    case 0xC8: return imm(Imm::Enter);
    case 0xCD: return imm(Imm::Byte);
    case 0xD0: case 0xD1: case 0xD2: case 0xD3: return modrm();
    case 0xD4: case 0xD5: return imm(Imm::Byte);
    case 0xD7: return none();
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xEB: return branch(Imm::Byte);
    case 0xE4: case 0xE5: case 0xE6: case 0xE7: return imm(Imm::Byte);
    case 0xE8: case 0xE9: return branch(Imm::Operand);
    case 0xEA: return imm(Imm::FarPointer);
    case 0xEC: case 0xED: case 0xEE: case 0xEF: return none();
    case 0xF4: case 0xF5: return none();
    case 0xF6: case 0xF7: return modrm(Imm::Group3);
    case 0xF8: case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: return none();
    case 0xFE: case 0xFF: return modrm();
    default: return {};
    }
}

// Takes the byte after 0x0F. A near jcc has an operand-sized offset: two bytes, or four after a
// 0x66 prefix.
Opcode two_byte(std::uint8_t op) {
    if (op >= 0x80 && op <= 0x8F) return branch(Imm::Operand);  // jcc near
    if (op >= 0x90 && op <= 0x9F) return modrm();                // setcc
    if (op >= 0x40 && op <= 0x4F) return modrm();                // cmovcc
    if (op >= 0xC8 && op <= 0xCF) return none();                 // bswap
    switch (op) {
    case 0x00: case 0x01: case 0x02: case 0x03: return modrm();
    case 0x06: case 0x08: case 0x09: case 0x0B: return none();
    case 0x20: case 0x21: case 0x22: case 0x23: return modrm();
    case 0xA0: case 0xA1: case 0xA2: case 0xA8: case 0xA9: return none();
    case 0xA3: case 0xA5: case 0xAB: case 0xAD: case 0xAF: return modrm();
    case 0xA4: case 0xAC: case 0xBA: return modrm(Imm::Byte);
    case 0xB0: case 0xB1: case 0xB2: case 0xB3: case 0xB4: case 0xB5: return modrm();
    case 0xB6: case 0xB7: case 0xBB: case 0xBC: case 0xBD: case 0xBE: case 0xBF: return modrm();
    case 0xC0: case 0xC1: return modrm();
    default: return {};
    }
}

}  // namespace

// Offsets in the result count from the first prefix. For C7 06 34 12 78 56 the displacement is 2
// bytes at 2, the immediate 2 bytes at 4, and the length 6.
std::optional<InstructionFields> decode_instruction(const std::uint8_t* code, std::size_t size) {
    std::uint32_t at = 0;
    bool operand32 = false;
    bool address32 = false;
    std::uint8_t segment_override = 0;
    // Leaves at on the first byte that is no prefix. Prefixes may come in any order; of several
    // segment overrides the last one counts. The limit of 15 is the longest instruction x86
    // allows.
    for (;; ++at) {
        if (at >= size || at >= 15) return std::nullopt;
        const std::uint8_t byte = code[at];
        if (byte == 0x66) operand32 = true;
        else if (byte == 0x67) address32 = true;
        else if (byte == 0x26 || byte == 0x2E || byte == 0x36 || byte == 0x3E || byte == 0x64 || byte == 0x65)
            segment_override = byte;
        else if (byte == 0xF0 || byte == 0xF2 || byte == 0xF3)
            continue;
        else break;
    }
    Opcode opcode;
    const bool byte_operation = code[at] == 0xF6;  // test r/m8, imm8 (F7: the operand's size)
    if (code[at] == 0x0F) {
        if (++at >= size) return std::nullopt;
        opcode = two_byte(code[at]);
    } else {
        opcode = one_byte(code[at]);
    }
    if (!opcode.known) return std::nullopt;
    ++at;

    InstructionFields fields;
    fields.segment_override = segment_override;
    std::uint8_t reg = 0;
    if (opcode.modrm) {
        if (at >= size) return std::nullopt;
        const std::uint8_t modrm_byte = code[at++];
        const std::uint8_t mod = modrm_byte >> 6;
        const std::uint8_t rm = modrm_byte & 7;
        reg = (modrm_byte >> 3) & 7;
        std::uint32_t displacement = 0;
        if (mod == 1) displacement = 1;
        if (!address32) {
            // With 16-bit addressing, mod 0 with rm 6 is a bare 16-bit address, not [bp].
            if (mod == 2 || (mod == 0 && rm == 6)) displacement = 2;
        } else if (mod != 3) {
            // The SIB byte comes before the displacement, so it must be consumed before the
            // displacement's place is recorded. With mod 0, base 5 means a 32-bit displacement and
            // no base register.
            if (rm == 4) {
                if (at >= size) return std::nullopt;
                const std::uint8_t sib = code[at++];
                if (mod == 0 && (sib & 7) == 5) displacement = 4;
            }
            if (mod == 2 || (mod == 0 && rm == 5)) displacement = 4;
        }
        if (displacement != 0) fields.displacement = {at, displacement};
        at += displacement;
    }

    const std::uint32_t operand = operand32 ? 4 : 2;
    std::uint32_t immediate = 0;
    switch (opcode.imm) {
    case Imm::None: break;
    case Imm::Byte: immediate = 1; break;
    case Imm::Word: immediate = 2; break;
    case Imm::Operand: immediate = operand; break;
    case Imm::FarPointer: immediate = operand + 2; break;
    // A 16-bit frame size and an 8-bit nesting level.
    case Imm::Enter: immediate = 3; break;
    // Only reg 0 and 1 (test) carry an immediate; not, neg, mul and div share the opcode without
    // one.
    case Imm::Group3: immediate = reg < 2 ? (byte_operation ? 1 : operand) : 0; break;
    // The address follows the opcode directly, sized by the address prefix and not the operand's.
    // It is recorded as a displacement because it names memory: A1 34 12 gives 2 bytes at 1.
    case Imm::Moffs:
        fields.displacement = {at, address32 ? 4u : 2u};
        at += fields.displacement.bytes;
        break;
    }
    if (immediate != 0) {
        fields.immediate = {at, immediate};
        fields.relative = opcode.relative;
        at += immediate;
    }
    // One check covers displacement and immediate together, since neither was dereferenced above.
    if (at > size) return std::nullopt;
    fields.length = at;
    return fields;
}

}  // namespace quarnex::buildsys
