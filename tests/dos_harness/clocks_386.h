// What an instruction costs on an 80386 in real-address mode: one table of
// clock counts, a row for each form of instruction the estimate tells apart,
// each row naming where its figure comes from (clocks_386.cpp). The
// instruction mix (instruction_mix.h) sorts executed instructions into these
// forms (instruction_decode.h); anything else that wants to price a piece of
// 16-bit code by hand can read the same rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace quarnex::test::dos {

// The forms, in the table's order. A conditional branch has two forms, taken
// and not, told apart only when the next instruction is seen; decoding gives
// the not-taken form.
enum class Form : std::uint8_t {
    Unknown,                 // not yet seen
    MoveRegister,            // mov r,r / r,imm, lea, xchg with ax, cbw, cwd, flag bits, nop
    Load,                    // mov r,m, mov sreg,m, lds, les
    Store,                   // mov m,r / m,imm / m,sreg
    ZeroExtendLoad,          // movzx r,m
    SignExtendLoad,          // movsx r,m
    ExtendRegister,          // movzx, movsx r,r
    Arithmetic,              // alu, cmp, test, inc, dec, neg, not on registers and immediates
    ArithmeticLoad,          // add, or, adc, sbb, and, sub, xor r,m; bt m
    CompareRegisterMemory,   // cmp r,m
    CompareMemoryRegister,   // cmp m,r
    CompareMemoryImmediate,  // cmp m,imm
    TestMemory,              // test m,r and test m,imm
    ArithmeticStore,         // alu m,r / m,imm, inc, dec, neg, not m, xchg m,r, bts/btr/btc m
    Shift,                   // shifts and rotates of a register
    ShiftMemory,
    Multiply,                // mul, imul, any operand
    Divide,                  // div, idiv with 8- or 16-bit operands
    Divide32Register,        // div r32
    Divide32Memory,          // div m32
    SignedDivide32Register,  // idiv r32
    SignedDivide32Memory,    // idiv m32
    Push,                    // push, enter
    Pop,                     // pop, leave
    PushFlags,
    PopFlags,
    SetByte,                 // setcc
    BranchNotTaken,          // jcc falling through
    BranchTaken,             // jcc branching
    LoopNotTaken,            // loop, loopz, loopnz, jcxz falling through
    LoopTaken,
    Jump,                    // jmp near and far
    Call,                    // call near
    CallFar,
    Return,                  // ret near
    ReturnFar,               // retf, iret
    InterruptFlag,           // cli, sti
    PortInImmediate,         // in al/ax, imm8
    PortIn,                  // in al/ax, dx
    PortOutImmediate,        // out imm8, al/ax
    PortOut,                 // out dx, al/ax
    String,                  // movs, stos, lods, cmps, scas, once
    RepeatedString,          // the same with rep, repe or repne
    StringOut,               // outs, once
    RepeatedStringOut,       // rep outs
    StringIn,                // ins, with or without rep
    SoftwareInterrupt,       // int n, int3, into
    Other,                   // anything not above (the coprocessor, system instructions)
    Count
};

struct ClockRow {
    Form form;
    std::string_view name;    // the instructions it prices, as the table prints them
    double clocks;            // a repeated string instruction: the fixed part
    double per_repetition;    // a repeated string instruction of n repetitions: clocks + per_repetition x n
    bool plus_m;              // + m: the components of the instruction control passes to
    std::string_view source;  // "manual: <its entry>" or "unchecked"
};

// Every row, in the order of Form (Unknown and Count have none).
std::span<const ClockRow> clock_table_386();
const ClockRow& clock_row_386(Form form);

// One execution of an instruction of `form`: its repetitions (a repeated
// string instruction; 0 otherwise) and the components of the instruction
// control passed to (used by the rows with + m).
double clocks_386(Form form, std::uint64_t repetitions, unsigned next_components);

// The taken form of a not-taken conditional form (itself for any other).
constexpr Form taken_form(Form f) {
    return f == Form::BranchNotTaken ? Form::BranchTaken : f == Form::LoopNotTaken ? Form::LoopTaken : f;
}
constexpr bool is_conditional(Form f) { return f == Form::BranchNotTaken || f == Form::LoopNotTaken; }
constexpr bool is_repeated_string(Form f) { return f == Form::RepeatedString || f == Form::RepeatedStringOut; }
// The forms that pass control elsewhere, or may (a conditional one): the
// rows with + m and the not-taken forms (the table holds the two together).
constexpr bool transfers_control(Form f) {
    switch (f) {
    case Form::BranchNotTaken: case Form::BranchTaken: case Form::LoopNotTaken: case Form::LoopTaken:
    case Form::Jump: case Form::Call: case Form::CallFar: case Form::Return: case Form::ReturnFar:
        return true;
    default:
        return false;
    }
}

}  // namespace quarnex::test::dos
