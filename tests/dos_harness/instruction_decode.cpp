/*
 * Reads the bytes of one x86 instruction in 16-bit code and tells its kind, the number of its
 * encoded parts and two details of its operands. The functions offered to callers first skip the
 * prefixes through read_prefixes, then work from the opcode; classify goes on through ranges, a
 * switch and helpers for the ALU block, the 0F page and the F6/F7 group. Nothing is kept between
 * calls, and the answers rest on the bytes alone, not on registers or flags.
 */
#include "tests/dos_harness/instruction_decode.h"

namespace quarnex::test::dos {
namespace {

bool is_prefix(std::uint8_t b) {
    switch (b) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:  // segment overrides
    case 0x66: case 0x67:                                              // operand and address size
    case 0xF0: case 0xF2: case 0xF3:                                   // lock, repeats
        return true;
    default:
        return false;
    }
}

struct Prefixes {
    const std::uint8_t* opcode;  // the first byte after them
    unsigned count = 0;
    bool operand32 = false;  // 66: 32-bit operands in 16-bit code
    bool address32 = false;  // 67: 32-bit addressing
    bool repeat = false;     // F2 or F3
};

// Takes prefixes in any order up to the first other byte. If the bytes run out first, opcode
// equals end, so callers must test it before reading.
Prefixes read_prefixes(const std::uint8_t* bytes, const std::uint8_t* end) {
    Prefixes p{bytes};
    while (p.opcode < end && is_prefix(*p.opcode)) {
        if (*p.opcode == 0x66) p.operand32 = true;
        if (*p.opcode == 0x67) p.address32 = true;
        if (*p.opcode == 0xF2 || *p.opcode == 0xF3) p.repeat = true;
        ++p.opcode;
        ++p.count;
    }
    return p;
}

// components handles 0F before asking here: its low bits are 7, so this would answer false for the
// whole two-byte page.
bool one_byte_has_modrm(std::uint8_t op) {
    if (op < 0x40) return (op & 7) < 4;  // the ALU block's op r/m,r and op r,r/m
    if (op >= 0x80 && op <= 0x8F) return true;
    if (op >= 0xD0 && op <= 0xD3) return true;
    if (op >= 0xD8 && op <= 0xDF) return true;  // the coprocessor
    switch (op) {
    case 0x62: case 0x63: case 0x69: case 0x6B:
    case 0xC0: case 0xC1: case 0xC4: case 0xC5: case 0xC6: case 0xC7:
    case 0xF6: case 0xF7: case 0xFE: case 0xFF:
        return true;
    default:
        return false;
    }
}

// Takes the byte after 0F. A ModR/M byte is the rule on this page, so only the exceptions are
// listed and an unnamed opcode counts as having one.
bool two_byte_has_modrm(std::uint8_t op) {
    if (op >= 0x80 && op <= 0x8F) return false;  // jcc rel16/32
    if (op >= 0x30 && op <= 0x37) return false;
    if (op >= 0xC8 && op <= 0xCF) return false;  // bswap
    switch (op) {
    case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: case 0x0B: case 0x0E: case 0x77:
    case 0xA0: case 0xA1: case 0xA2: case 0xA8: case 0xA9: case 0xAA:
        return false;
    default:
        return true;
    }
}

// mod == 3: the ModR/M byte names a register.
bool register_operand(const std::uint8_t* modrm, const std::uint8_t* end) {
    return modrm < end && (*modrm >> 6) == 3;
}

// The classic ALU block (00-3F): op r/m,r; op r,r/m; op al/ax,imm. Bits 3-5
// name the operation, 7 being cmp.
Form alu_block(std::uint8_t op, bool reg) {
    // op is below 40, so the shift leaves just the operation number. 39 gives 7, a cmp, and its
    // low bits 1 pick r/m,r: with a memory operand that is CompareMemoryRegister. cmp needs its
    // own forms because it reads memory without writing it back.
    const bool compare = (op >> 3) == 7;
    switch (op & 7) {
    case 0: case 1:  // op r/m, r
        if (reg) return Form::Arithmetic;
        return compare ? Form::CompareMemoryRegister : Form::ArithmeticStore;
    case 2: case 3:  // op r, r/m
        if (reg) return Form::Arithmetic;
        return compare ? Form::CompareRegisterMemory : Form::ArithmeticLoad;
    // Only 4 and 5 arrive here, as classify keeps low bits 6 and 7 away from this function.
    default:  // op al/ax, imm
        return Form::Arithmetic;
    }
}

Form two_byte(const std::uint8_t* p, const std::uint8_t* end) {
    if (p >= end) return Form::Other;
    const std::uint8_t op = *p;
    const bool reg = register_operand(p + 1, end);
    if (op >= 0x80 && op <= 0x8F) return Form::BranchNotTaken;
    if (op >= 0x90 && op <= 0x9F) return Form::SetByte;
    switch (op) {
    case 0xB6: case 0xB7: return reg ? Form::ExtendRegister : Form::ZeroExtendLoad;
    case 0xBE: case 0xBF: return reg ? Form::ExtendRegister : Form::SignExtendLoad;
    case 0xA0: case 0xA8: return Form::Push;
    case 0xA1: case 0xA9: return Form::Pop;
    case 0xAF: return Form::Multiply;
    case 0xA4: case 0xA5: case 0xAC: case 0xAD: return reg ? Form::Shift : Form::ShiftMemory;
    case 0xA3: case 0xAB: case 0xB3: case 0xBB: case 0xBA: return reg ? Form::Arithmetic : Form::ArithmeticLoad;
    default: return Form::Other;
    }
}

// sub, the middle bits of the ModR/M byte, selects the operation, and word is true for F7. In 66
// F7 F1 the byte F1 gives sub 6 and a register operand, so the form is Divide32Register; without
// the 66 it is Divide.
Form group_f6_f7(bool word, bool operand32, std::uint8_t sub, bool reg) {
    switch (sub) {
    case 0: case 1: return reg ? Form::Arithmetic : Form::TestMemory;  // test r/m, imm
    case 2: case 3: return reg ? Form::Arithmetic : Form::ArithmeticStore;  // not, neg
    case 4: case 5: return Form::Multiply;
    default: break;
    }
    // The 66 prefix does not widen the byte divides of F6, so both conditions are needed.
    if (!word || !operand32) return Form::Divide;
    if (sub == 6) return reg ? Form::Divide32Register : Form::Divide32Memory;
    return reg ? Form::SignedDivide32Register : Form::SignedDivide32Memory;
}

}  // namespace

Form classify(const std::uint8_t* bytes, std::size_t size) {
    const std::uint8_t* end = bytes + size;
    const Prefixes prefixes = read_prefixes(bytes, end);
    const std::uint8_t* p = prefixes.opcode;
    if (p >= end) return Form::Other;
    const std::uint8_t op = *p;
    const bool reg = register_operand(p + 1, end);
    // Selects the operation in group opcodes such as 80-83 and FF. Opcodes without a ModR/M byte
    // get values for reg and sub too, but their cases ignore them.
    const std::uint8_t sub = p + 1 < end ? static_cast<std::uint8_t>((p[1] >> 3) & 7) : 0;
    if (op < 0x40 && (op & 7) < 6) return alu_block(op, reg);
    if (op < 0x40) {
        // 06/07/0E/16/17/1E/1F: push and pop of segment registers; 27/2F/37/3F: decimal adjusts.
        if (op == 0x0F) return two_byte(p + 1, end);
        // The mask drops bits 3 and 4, which number the segment register: 06, 0E, 16 and 1E all
        // become 06. 26, 2E, 36 and 3E were already taken as prefixes.
        if ((op & 0xE7) == 0x06) return Form::Push;
        if ((op & 0xE7) == 0x07) return Form::Pop;
        return Form::Arithmetic;
    }
    if (op < 0x50) return Form::Arithmetic;  // inc/dec r
    if (op < 0x58) return Form::Push;
    if (op < 0x60) return Form::Pop;
    // The bytes cannot tell whether a jump will be taken, so the not-taken form stands for both
    // outcomes, as it does for 0F 80-8F and the loops below.
    if (op >= 0x70 && op <= 0x7F) return Form::BranchNotTaken;
    if (op >= 0x91 && op <= 0x97) return Form::MoveRegister;  // xchg ax, r
    if (op >= 0xB0 && op <= 0xBF) return Form::MoveRegister;  // mov r, imm
    if (op >= 0xD8 && op <= 0xDF) return Form::Other;         // the coprocessor
    switch (op) {
    case 0x60: case 0x68: case 0x6A: return Form::Push;
    case 0x61: return Form::Pop;
    case 0x69: case 0x6B: return Form::Multiply;
    case 0x6C: case 0x6D: return Form::StringIn;
    case 0x6E: case 0x6F: return prefixes.repeat ? Form::RepeatedStringOut : Form::StringOut;
    case 0x80: case 0x81: case 0x82: case 0x83:
        if (reg) return Form::Arithmetic;
        return sub == 7 ? Form::CompareMemoryImmediate : Form::ArithmeticStore;
    case 0x84: case 0x85: return reg ? Form::Arithmetic : Form::TestMemory;
    case 0x86: case 0x87: return reg ? Form::MoveRegister : Form::ArithmeticStore;
    case 0x88: case 0x89: return reg ? Form::MoveRegister : Form::Store;
    case 0x8A: case 0x8B: return reg ? Form::MoveRegister : Form::Load;
    case 0x8C: return reg ? Form::MoveRegister : Form::Store;
    case 0x8D: return Form::MoveRegister;  // lea
    case 0x8E: return reg ? Form::MoveRegister : Form::Load;
    case 0x8F: return Form::Pop;
    case 0x90: return Form::MoveRegister;  // nop
    case 0x98: case 0x99: return Form::MoveRegister;  // cbw, cwd
    case 0x9A: return Form::CallFar;
    case 0x9C: return Form::PushFlags;
    case 0x9D: return Form::PopFlags;
    case 0x9E: case 0x9F: return Form::MoveRegister;  // sahf, lahf
    case 0xA0: case 0xA1: return Form::Load;
    case 0xA2: case 0xA3: return Form::Store;
    case 0xA4: case 0xA5: case 0xA6: case 0xA7: case 0xAA: case 0xAB:
    case 0xAC: case 0xAD: case 0xAE: case 0xAF: return prefixes.repeat ? Form::RepeatedString : Form::String;
    case 0xA8: case 0xA9: return Form::Arithmetic;  // test al/ax, imm
    case 0xC0: case 0xC1: case 0xD0: case 0xD1: case 0xD2: case 0xD3:
        return reg ? Form::Shift : Form::ShiftMemory;
    case 0xC2: case 0xC3: return Form::Return;
    case 0xC4: case 0xC5: return Form::Load;  // les, lds
    case 0xC6: case 0xC7: return reg ? Form::MoveRegister : Form::Store;
    case 0xC8: return Form::Push;  // enter
    case 0xC9: return Form::Pop;   // leave
    case 0xCA: case 0xCB: return Form::ReturnFar;
    case 0xCC: case 0xCD: case 0xCE: return Form::SoftwareInterrupt;
    case 0xCF: return Form::ReturnFar;  // iret
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: return Form::LoopNotTaken;  // loopnz, loopz, loop, jcxz
    case 0xE4: case 0xE5: return Form::PortInImmediate;
    case 0xEC: case 0xED: return Form::PortIn;
    case 0xE6: case 0xE7: return Form::PortOutImmediate;
    case 0xEE: case 0xEF: return Form::PortOut;
    case 0xE8: return Form::Call;
    case 0xE9: case 0xEA: case 0xEB: return Form::Jump;
    case 0xF5: case 0xF8: case 0xF9: case 0xFC: case 0xFD: return Form::MoveRegister;  // flag bits
    case 0xFA: case 0xFB: return Form::InterruptFlag;
    case 0xF6: case 0xF7: return group_f6_f7(op == 0xF7, prefixes.operand32, sub, reg);
    case 0xFE: case 0xFF:
        if (sub <= 1) return reg ? Form::Arithmetic : Form::ArithmeticStore;  // inc, dec
        if (sub == 2) return Form::Call;
        if (sub == 3) return Form::CallFar;
        if (sub <= 5) return Form::Jump;
        return Form::Push;
    default:
        return Form::Other;
    }
}

// Counts parts, not bytes: a displacement or an immediate is one whatever its width. 26 C7 06 34
// 12 05 00 has seven bytes but five components: prefix, opcode, ModR/M, displacement 1234 and
// immediate 0005. size must be the instruction's exact length, as bytes left over at the end are
// taken for an immediate.
unsigned components(const std::uint8_t* bytes, std::size_t size) {
    const std::uint8_t* end = bytes + size;
    const Prefixes prefixes = read_prefixes(bytes, end);
    const std::uint8_t* p = prefixes.opcode;
    unsigned n = prefixes.count;
    if (p >= end) return n;
    const std::uint8_t op = *p++;
    ++n;
    bool has_modrm = false;
    if (op == 0x0F) {
        if (p >= end) return n;
        has_modrm = two_byte_has_modrm(*p++);
        ++n;
    } else {
        has_modrm = one_byte_has_modrm(op);
    }
    if (has_modrm && p < end) {
        const std::uint8_t modrm = *p++;
        ++n;
        const unsigned mod = modrm >> 6;
        const unsigned rm = modrm & 7;
        unsigned displacement = 0;
        if (mod != 3 && prefixes.address32) {
            // With 32-bit addressing, rm 4 announces a SIB byte. mod 0 has no displacement except
            // where base 5 in the SIB byte, or rm 5 without one, puts a 32-bit displacement in
            // place of the base register.
            if (rm == 4 && p < end) {
                const std::uint8_t sib = *p++;
                ++n;
                if (mod == 0 && (sib & 7) == 5) displacement = 4;
            }
            if (mod == 0 && rm == 5) displacement = 4;
            if (mod == 1) displacement = 1;
            if (mod == 2) displacement = 4;
        } else if (mod != 3) {
            // mod 0 with rm 6 is a bare 16-bit address, not [bp].
            if (mod == 0 && rm == 6) displacement = 2;
            if (mod == 1) displacement = 1;
            if (mod == 2) displacement = 2;
        }
        if (displacement != 0) {
            ++n;
            // Steps over the whole displacement, so that the last test sees only what follows it.
            p += displacement;
        }
    }
    // What is left is the immediate, a branch's relative offset, a memory
    // offset (a0-a3) or a far pointer: one component; enter has two.
    if (p < end) n += op == 0xC8 ? 2 : 1;
    return n;
}

// Loops and repeated string instructions in 16-bit code count in CX, and the 67 prefix switches
// them to ECX. The answer is true for any instruction with that prefix, so it has meaning only for
// those that count.
bool uses_ecx(const std::uint8_t* bytes, std::size_t size) { return read_prefixes(bytes, bytes + size).address32; }

// Gives the operand of CD, 3 for int3 and 4 for into. Any other opcode also yields 4, so call it
// only for an instruction classified as SoftwareInterrupt. Bytes that end before the opcode or its
// operand give 0.
std::uint8_t interrupt_vector(const std::uint8_t* bytes, std::size_t size) {
    const std::uint8_t* end = bytes + size;
    const std::uint8_t* op = read_prefixes(bytes, end).opcode;
    if (op >= end) return 0;
    if (*op == 0xCD) return op + 1 < end ? op[1] : 0;
    return *op == 0xCC ? 3 : 4;
}

}  // namespace quarnex::test::dos
