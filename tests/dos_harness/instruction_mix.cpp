/*
 * Sorts x86 instructions into classes by opcode and by register or memory operand, and prices each
 * class in 80386 clocks. The header's executed() asks classify() and has_repeat_prefix() about an
 * address the first time it runs and keeps both answers for that address, so later passes just
 * raise counters. Afterwards cycles_386() and table() turn those counters into a clock total and
 * printable lines without changing them. The helpers work on raw bytes and an end pointer, so a
 * cut-off instruction still gets a class.
 */
#include "tests/dos_harness/instruction_mix.h"

#include <cstdio>

#include "tests/dos_harness/guest_memory.h"

namespace quarnex::test::dos {
namespace {

// Shared by classify(), which steps over these bytes to reach the opcode, and has_repeat_prefix(),
// which looks among them. If 26 were not skipped, it would pass for an opcode below 40 and come
// out as Arithmetic.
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

// mod == 3: the ModR/M byte names a register.
bool register_operand(const std::uint8_t* modrm, const std::uint8_t* end) {
    // The bounds test has to come first, because the opcode may be the last byte given; a missing
    // ModR/M byte then counts as a memory operand. C3 >> 6 is 3, a register; 06 >> 6 is 0, memory.
    return modrm < end && (*modrm >> 6) == 3;
}

// The classic ALU block (00-3F): op r/m,r; op r,r/m; op al/ax,imm.
OpClass alu_block(std::uint8_t op, bool reg) {
    // The low three bits give the operand form; bits 3-5 choose the operation and do not affect
    // the class. For 03 (add r, r/m) the form is 3: ArithmeticLoad with a memory operand,
    // Arithmetic with a register.
    switch (op & 7) {
    case 0: return reg ? OpClass::Arithmetic : OpClass::ArithmeticStore;  // op r/m, r
    case 1: return reg ? OpClass::Arithmetic : OpClass::ArithmeticStore;
    case 2: return reg ? OpClass::Arithmetic : OpClass::ArithmeticLoad;   // op r, r/m
    case 3: return reg ? OpClass::Arithmetic : OpClass::ArithmeticLoad;
    default: return OpClass::Arithmetic;                                  // op al/ax, imm
    }
}

// Takes over after the 0F escape byte, with p on the second opcode byte and the ModR/M byte, if
// there is one, at p + 1. So 0F B6 C0 has C0 as its ModR/M, mod 3, and is ExtendRegister; a lone
// 0F is Other.
OpClass two_byte(const std::uint8_t* p, const std::uint8_t* end) {
    if (p >= end) return OpClass::Other;
    const std::uint8_t op = *p;
    const bool reg = register_operand(p + 1, end);
    if (op >= 0x80 && op <= 0x8F) return OpClass::Conditional;
    if (op >= 0x90 && op <= 0x9F) return OpClass::SetByte;
    switch (op) {
    case 0xB6: case 0xB7: case 0xBE: case 0xBF: return reg ? OpClass::ExtendRegister : OpClass::Load;
    case 0xA0: case 0xA8: return OpClass::Push;
    case 0xA1: case 0xA9: return OpClass::Pop;
    case 0xAF: return OpClass::Multiply;
    case 0xA4: case 0xA5: case 0xAC: case 0xAD: return reg ? OpClass::Shift : OpClass::ShiftMemory;
    case 0xA3: case 0xAB: case 0xB3: case 0xBB: case 0xBA: return reg ? OpClass::Arithmetic : OpClass::ArithmeticLoad;
    default: return OpClass::Other;
    }
}

}  // namespace

// Skips the prefixes, then tests opcode ranges before single opcodes. The ranges depend on their
// order: each "op < ..." test relies on the lower opcodes having returned already.
OpClass classify(const std::uint8_t* bytes, std::size_t size) {
    const std::uint8_t* p = bytes;
    const std::uint8_t* end = bytes + size;
    while (p < end && is_prefix(*p)) ++p;
    if (p >= end) return OpClass::Other;
    const std::uint8_t op = *p;
    const bool reg = register_operand(p + 1, end);
    // Bits 3-5 of the ModR/M byte, which extend the opcode for groups such as 80-83, F6/F7 and
    // FE/FF. In F7 F1, F1 >> 3 is 1E and its low three bits are 6, a divide. For opcodes without a
    // ModR/M byte the value means nothing and is not used.
    const std::uint8_t sub = p + 1 < end ? static_cast<std::uint8_t>((p[1] >> 3) & 7) : 0;
    // Columns 6 and 7 of the block hold no ALU operations, so they are left to the next test,
    // which also catches the 0F escape.
    if (op < 0x40 && (op & 7) < 6) return alu_block(op, reg);
    if (op < 0x40) {
        // 06/07/0E/16/17/1E/1F: push and pop of segment registers; 27/2F/37/3F: decimal adjusts.
        if (op == 0x0F) return two_byte(p + 1, end);
        // The mask clears bits 3 and 4, so 06, 0E, 16 and 1E all become 06. 0F must have been sent
        // to two_byte() by now: 0F & E7 is 07, which would count it as a pop.
        if ((op & 0xE7) == 0x06) return OpClass::Push;
        if ((op & 0xE7) == 0x07) return OpClass::Pop;
        return OpClass::Arithmetic;
    }
    // In 16-bit code 40-4F are whole instructions, not the REX prefixes of 64-bit mode.
    if (op < 0x50) return OpClass::Arithmetic;  // inc/dec r
    if (op < 0x58) return OpClass::Push;
    if (op < 0x60) return OpClass::Pop;
    if (op >= 0x70 && op <= 0x7F) return OpClass::Conditional;
    if (op >= 0x91 && op <= 0x97) return OpClass::MoveRegister;  // xchg ax, r
    if (op >= 0xB0 && op <= 0xBF) return OpClass::MoveRegister;  // mov r, imm
    if (op >= 0xD8 && op <= 0xDF) return OpClass::Other;         // the coprocessor
    switch (op) {
    case 0x60: case 0x68: case 0x6A: return OpClass::Push;
    case 0x61: return OpClass::Pop;
    case 0x69: case 0x6B: return OpClass::Multiply;
    case 0x6C: case 0x6D: return OpClass::Other;  // ins
    case 0x6E: case 0x6F: return OpClass::StringOut;
    case 0x80: case 0x81: case 0x83:
        // Extension 7 is cmp, which reads its memory operand and writes nothing back. 80 3E has
        // extension 7 and is a load; 80 06 has extension 0, an add, and is a store.
        return reg ? OpClass::Arithmetic : (sub == 7 ? OpClass::ArithmeticLoad : OpClass::ArithmeticStore);
    case 0x84: case 0x85: return reg ? OpClass::Arithmetic : OpClass::ArithmeticLoad;
    case 0x86: case 0x87: return reg ? OpClass::MoveRegister : OpClass::ArithmeticStore;
    case 0x88: case 0x89: return reg ? OpClass::MoveRegister : OpClass::Store;
    case 0x8A: case 0x8B: return reg ? OpClass::MoveRegister : OpClass::Load;
    case 0x8C: return reg ? OpClass::MoveRegister : OpClass::Store;
    case 0x8D: return OpClass::MoveRegister;  // lea
    case 0x8E: return reg ? OpClass::MoveRegister : OpClass::Load;
    case 0x8F: return OpClass::Pop;
    case 0x90: return OpClass::MoveRegister;  // nop
    case 0x98: case 0x99: return OpClass::MoveRegister;  // cbw, cwd
    case 0x9A: return OpClass::CallFar;
    case 0x9C: return OpClass::PushFlags;
    case 0x9D: return OpClass::PopFlags;
    case 0x9E: case 0x9F: return OpClass::MoveRegister;  // sahf, lahf
    case 0xA0: case 0xA1: return OpClass::Load;
    case 0xA2: case 0xA3: return OpClass::Store;
    case 0xA4: case 0xA5: case 0xA6: case 0xA7: case 0xAA: case 0xAB:
    case 0xAC: case 0xAD: case 0xAE: case 0xAF: return OpClass::StringMove;
    case 0xA8: case 0xA9: return OpClass::Arithmetic;  // test al/ax, imm
    case 0xC0: case 0xC1: case 0xD0: case 0xD1: case 0xD2: case 0xD3:
        return reg ? OpClass::Shift : OpClass::ShiftMemory;
    case 0xC2: case 0xC3: return OpClass::Return;
    case 0xC4: case 0xC5: return OpClass::Load;  // les, lds
    case 0xC6: case 0xC7: return reg ? OpClass::MoveRegister : OpClass::Store;
    case 0xC8: return OpClass::Push;   // enter
    case 0xC9: return OpClass::Pop;    // leave
    case 0xCA: case 0xCB: return OpClass::ReturnFar;
    case 0xCC: case 0xCD: case 0xCE: return OpClass::SoftwareInterrupt;
    case 0xCF: return OpClass::ReturnFar;
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: return OpClass::Conditional;  // loop, jcxz
    case 0xE4: case 0xE5: case 0xEC: case 0xED: return OpClass::PortIn;
    case 0xE6: case 0xE7: case 0xEE: case 0xEF: return OpClass::PortOut;
    case 0xE8: return OpClass::Call;
    case 0xE9: case 0xEB: return OpClass::Jump;
    case 0xEA: return OpClass::Jump;
    case 0xF5: case 0xF8: case 0xF9: case 0xFC: case 0xFD: return OpClass::MoveRegister;  // flag bits
    case 0xFA: case 0xFB: return OpClass::InterruptFlag;
    case 0xF6: case 0xF7:
        if (sub <= 1) return reg ? OpClass::Arithmetic : OpClass::ArithmeticLoad;  // test
        if (sub <= 3) return reg ? OpClass::Arithmetic : OpClass::ArithmeticStore;  // not, neg
        // Extensions 4 and 5 are mul and imul, 6 and 7 div and idiv. Register and memory operands
        // share a class here, unlike in the two lines above.
        return sub <= 5 ? OpClass::Multiply : OpClass::Divide;
    case 0xFE: case 0xFF:
        if (sub <= 1) return reg ? OpClass::Arithmetic : OpClass::ArithmeticStore;  // inc, dec
        if (sub == 2) return OpClass::Call;
        if (sub == 3) return OpClass::CallFar;
        // Near and far indirect jumps, extensions 4 and 5, share one class, while near and far
        // calls are kept apart because their clocks differ.
        if (sub <= 5) return OpClass::Jump;
        return OpClass::Push;
    default:
        return OpClass::Other;
    }
}

std::string_view op_class_name(OpClass c) {
    // Indexed by the enum's value, so the names must stay in the order of OpClass, one for each
    // class before Count. A class added to the enum needs its name at the same place here; Count
    // itself has no entry and must not be passed.
    static constexpr std::string_view names[] = {
        "unknown", "mov r / imm / lea", "load from memory", "store to memory", "movzx/movsx r",
        "alu r", "alu with memory source", "alu into memory", "shift r", "shift memory", "multiply",
        "divide", "push", "pop", "pushf", "popf", "setcc", "jcc/loop/jcxz", "jmp", "call near",
        "call far", "ret near", "ret far / iret", "cli/sti", "in", "out", "string (movs stos lods ...)",
        "outs", "int", "other"};
    return names[static_cast<std::size_t>(c)];
}

// Intel's 80386 clock counts, real-address mode, operands aligned, no wait
// states, the instruction already in the prefetch queue; "+m" (a transfer
// of control refills the queue with the next instruction's components)
// taken as 2. A class stands for its commonest members: mov r,m 4; mov m,r
// 2; alu r,r 2, r,m 6, m,r 7; shift r 3, m 7; mul r16 9-22 (taken as 16);
// div r16 22; push r 2; pop r 4; pushf 4; popf 5; setcc 4; jcc 7+m taken,
// 3 not; loop 11+m; jmp 7+m; call 7+m; call far 17+m; ret 10+m; ret far
// 18+m; cli/sti 3; in 12 (imm) / 13 (dx); out 10 / 11; movs 7, stos 4, lods
// 5 (taken as 5); outs 14, repeated 5 a word after the first; int 37.
ClassCycles cycles_386(OpClass c) {
    constexpr double m = 2;
    switch (c) {
    case OpClass::MoveRegister: return {2, 2};
    case OpClass::Load: return {4, 4};
    case OpClass::Store: return {2, 2};
    case OpClass::ExtendRegister: return {3, 3};
    case OpClass::Arithmetic: return {2, 2};
    case OpClass::ArithmeticLoad: return {6, 6};
    case OpClass::ArithmeticStore: return {7, 7};
    case OpClass::Shift: return {3, 3};
    case OpClass::ShiftMemory: return {7, 7};
    case OpClass::Multiply: return {16, 16};
    case OpClass::Divide: return {22, 22};
    case OpClass::Push: return {2, 2};
    case OpClass::Pop: return {4, 4};
    case OpClass::PushFlags: return {4, 4};
    case OpClass::PopFlags: return {5, 5};
    case OpClass::SetByte: return {4, 4};
    // The one class whose two figures differ: 3 clocks when it falls through, 7 + 2 = 9 when it
    // branches.
    case OpClass::Conditional: return {3, 7 + m};
    case OpClass::Jump: return {7 + m, 7 + m};
    case OpClass::Call: return {7 + m, 7 + m};
    case OpClass::CallFar: return {17 + m, 17 + m};
    case OpClass::Return: return {10 + m, 10 + m};
    case OpClass::ReturnFar: return {18 + m, 18 + m};
    case OpClass::InterruptFlag: return {3, 3};
    case OpClass::PortIn: return {13, 13};
    case OpClass::PortOut: return {11, 11};
    case OpClass::StringMove: return {5, 5};
    case OpClass::StringOut: return {14, 14};
    case OpClass::SoftwareInterrupt: return {37, 37};
    case OpClass::Other: return {6, 6};
    // Unknown and Count cost nothing, so cycles_386() below can run over the whole counter array,
    // slot 0 included.
    default: return {0, 0};
    }
}

// A repeated string instruction's further iterations (after the first).
double repeat_cycles_386(OpClass c) { return c == OpClass::StringOut ? 5 : c == OpClass::StringMove ? 4 : 0; }

// One entry for each byte of guest memory, since executed() indexes both vectors with the physical
// address and does not check it: addresses must be below kGuestMemoryBytes. Unknown marks an
// address not yet classified.
InstructionMix::InstructionMix() : classes_(kGuestMemoryBytes, OpClass::Unknown), repeat_prefix_(kGuestMemoryBytes) {}

// Looks no further than the run of prefixes, so an F3 in an operand does not count: 2E F3 A5 gives
// true, B0 F3 (mov al, F3) false. executed() uses the answer to tell another iteration at the same
// address from a new instruction.
bool InstructionMix::has_repeat_prefix(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size && is_prefix(bytes[i]); ++i)
        if (bytes[i] == 0xF2 || bytes[i] == 0xF3) return true;
    return false;
}

// Adds three parts for each class: untaken instructions, taken branches and further iterations.
// Ten conditionals, four of them taken, cost 6 * 3 + 4 * 9 = 54; one repeated movs of 100
// iterations costs 5 + 99 * 4 = 401.
double InstructionMix::cycles_386() const {
    double total = 0;
    for (std::size_t i = 0; i < counts_.size(); ++i) {
        const auto c = static_cast<OpClass>(i);
        // The dos:: is needed: inside this member the bare name finds
        // InstructionMix::cycles_386(), which takes no argument and hides the free function.
        const ClassCycles k = dos::cycles_386(c);
        const std::uint64_t conditional_taken = c == OpClass::Conditional ? taken_ : 0;
        // Iterations less counts cannot go below zero in these unsigned numbers, because
        // executed() raises the iterations whenever it raises the count.
        total += static_cast<double>(counts_[i] - conditional_taken) * k.cycles +
                 static_cast<double>(conditional_taken) * k.taken_cycles +
                 static_cast<double>(iterations_[i] - counts_[i]) * repeat_cycles_386(c);
    }
    return total;
}

std::vector<std::string> InstructionMix::table() const {
    std::vector<std::string> lines;
    // Starts past Unknown, which classify() does not return, so its count stays 0.
    for (std::size_t i = 1; i < counts_.size(); ++i) {
        if (counts_[i] == 0) continue;
        const auto c = static_cast<OpClass>(i);
        const ClassCycles k = dos::cycles_386(c);
        char line[160];
        // The name goes through std::string because a string_view promises no terminating NUL for
        // %s, and the count is cast to match %llu on hosts where uint64_t is another type. A count
        // of 25 in a total of 200 prints as 12.5%.
        std::snprintf(line, sizeof line, "%-28s %12llu  (%5.1f%%)  %4.0f clocks%s",
                      std::string(op_class_name(c)).c_str(), static_cast<unsigned long long>(counts_[i]),
                      100.0 * static_cast<double>(counts_[i]) / static_cast<double>(total_ ? total_ : 1), k.cycles,
                      c == OpClass::Conditional ? " (taken: 9)" : "");
        lines.emplace_back(line);
    }
    return lines;
}

}  // namespace quarnex::test::dos
