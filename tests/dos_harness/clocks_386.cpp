#include "tests/dos_harness/clocks_386.h"

#include <array>

namespace quarnex::test::dos {
namespace {

// The 80386's clock counts in real-address mode, under the conditions its
// manual's counts assume: operands aligned, no wait states, no page or
// segment faults, and the instruction already decoded in the prefetch queue.
//
// Source column:
//   "manual: X"  the figure was checked against entry X of the 80386
//                Programmer's Reference Manual, instruction set, clock count
//                column for real-address mode;
//   "unchecked"  the figure has not been checked against the manual; it is
//                the figure the estimate has used all along (a class stands
//                for its commonest member), or where a row was split off an
//                old class, that class's figure or the one said.
//
// + m: a transfer of control empties the prefetch queue, and the manual
// counts the refill as m, the number of components of the instruction
// control passes to. Each of these counts as one component: every prefix
// byte, every opcode byte (two for a 0F xx opcode), the ModR/M byte, the
// SIB byte, a displacement (whatever its length; a branch's relative offset
// is one) and an immediate (whatever its length; enter's two immediates are
// two). So `mov ax,[bx+4]` (8B 47 04) is 3 components, `cmp word [bx+4],5`
// (83 7F 04 05) 4, `rep outsw` (F3 6F) 2.
//
// A repeated string instruction of n repetitions costs clocks + per
// repetition x n (rep outs: 5 + 12n; a single outs is 14).
constexpr double kNone = 0;
constexpr std::string_view kUnchecked = "unchecked";

constexpr std::array<ClockRow, static_cast<std::size_t>(Form::Count) - 1> kTable{{
    // form                          name                                      clocks  per rep  + m     source
    {Form::MoveRegister,            "mov r,r / r,imm, lea, nop ...",           2,      kNone,   false, kUnchecked},
    {Form::Load,                    "mov r,m, lds, les",                       4,      kNone,   false, kUnchecked},
    {Form::Store,                   "mov m,r / m,imm",                         2,      kNone,   false, kUnchecked},
    {Form::ZeroExtendLoad,          "movzx r,m",                               6,      kNone,   false, "manual: MOVZX"},
    {Form::SignExtendLoad,          "movsx r,m",                               6,      kNone,   false, "unchecked (taken as movzx r,m)"},
    {Form::ExtendRegister,          "movzx/movsx r,r",                         3,      kNone,   false, kUnchecked},
    {Form::Arithmetic,              "alu/cmp/test r,r / r,imm",                2,      kNone,   false, kUnchecked},
    {Form::ArithmeticLoad,          "alu r,m (not cmp)",                       6,      kNone,   false, kUnchecked},
    {Form::CompareRegisterMemory,   "cmp r,m",                                 6,      kNone,   false, "manual: CMP"},
    {Form::CompareMemoryRegister,   "cmp m,r",                                 5,      kNone,   false, "manual: CMP"},
    {Form::CompareMemoryImmediate,  "cmp m,imm",                               5,      kNone,   false, "manual: CMP"},
    {Form::TestMemory,              "test m,r / m,imm",                        5,      kNone,   false, "manual: TEST"},
    {Form::ArithmeticStore,         "alu m,r / m,imm, inc/dec/neg/not m",      7,      kNone,   false, kUnchecked},
    {Form::Shift,                   "shift/rotate r",                          3,      kNone,   false, kUnchecked},
    {Form::ShiftMemory,             "shift/rotate m",                          7,      kNone,   false, kUnchecked},
    {Form::Multiply,                "mul, imul",                               16,     kNone,   false, kUnchecked},
    {Form::Divide,                  "div, idiv 8/16-bit",                      22,     kNone,   false, kUnchecked},
    {Form::Divide32Register,        "div r32",                                 38,     kNone,   false, "manual: DIV"},
    {Form::Divide32Memory,          "div m32",                                 38,     kNone,   false, "unchecked (taken as div r32)"},
    {Form::SignedDivide32Register,  "idiv r32",                                43,     kNone,   false, "manual: IDIV"},
    {Form::SignedDivide32Memory,    "idiv m32",                                43,     kNone,   false, "unchecked (taken as idiv r32)"},
    {Form::Push,                    "push, enter",                             2,      kNone,   false, kUnchecked},
    {Form::Pop,                     "pop, leave",                              4,      kNone,   false, kUnchecked},
    {Form::PushFlags,               "pushf",                                   4,      kNone,   false, kUnchecked},
    {Form::PopFlags,                "popf",                                    5,      kNone,   false, kUnchecked},
    {Form::SetByte,                 "setcc",                                   4,      kNone,   false, kUnchecked},
    {Form::BranchNotTaken,          "jcc, not taken",                          3,      kNone,   false, kUnchecked},
    {Form::BranchTaken,             "jcc, taken",                              7,      kNone,   true,  "manual: Jcc"},
    {Form::LoopNotTaken,            "loop/jcxz, not taken",                    3,      kNone,   false, kUnchecked},
    {Form::LoopTaken,               "loop/jcxz, taken",                        11,     kNone,   true,  kUnchecked},
    {Form::Jump,                    "jmp",                                     7,      kNone,   true,  kUnchecked},
    {Form::Call,                    "call near",                               7,      kNone,   true,  kUnchecked},
    {Form::CallFar,                 "call far",                                17,     kNone,   true,  kUnchecked},
    {Form::Return,                  "ret near",                                10,     kNone,   true,  kUnchecked},
    {Form::ReturnFar,               "retf, iret",                              18,     kNone,   true,  kUnchecked},
    {Form::InterruptFlag,           "cli, sti",                                3,      kNone,   false, kUnchecked},
    {Form::PortInImmediate,         "in al/ax,imm8",                           12,     kNone,   false, kUnchecked},
    {Form::PortIn,                  "in al/ax,dx",                             13,     kNone,   false, kUnchecked},
    {Form::PortOutImmediate,        "out imm8,al/ax",                          10,     kNone,   false, kUnchecked},
    {Form::PortOut,                 "out dx,al/ax",                            11,     kNone,   false, kUnchecked},
    {Form::String,                  "movs/stos/lods/cmps/scas",                5,      kNone,   false, kUnchecked},
    {Form::RepeatedString,          "rep movs/stos/lods/cmps/scas",            1,      4,       false, "unchecked (5 once, 4 each further)"},
    {Form::StringOut,               "outs",                                    14,     kNone,   false, "manual: OUTS"},
    {Form::RepeatedStringOut,       "rep outs",                                5,      12,      false, "manual: OUTS (repeated)"},
    {Form::StringIn,                "ins",                                     6,      kNone,   false, kUnchecked},
    // Only the int instruction: the service it calls is answered by the
    // harness, and the BIOS's or DOS's own instructions (the iret
    // included) are not executed here, so not counted.
    {Form::SoftwareInterrupt,       "int n (the service not counted)",         37,     kNone,   false, kUnchecked},
    {Form::Other,                   "other",                                   6,      kNone,   false, kUnchecked},
}};

constexpr bool in_form_order() {
    for (std::size_t i = 0; i < kTable.size(); ++i)
        if (static_cast<std::size_t>(kTable[i].form) != i + 1) return false;
    return true;
}
static_assert(in_form_order(), "the clock table has one row per form, in the order of Form");

constexpr bool plus_m_where_control_passes() {
    for (const ClockRow& row : kTable)
        if (row.plus_m != (transfers_control(row.form) && !is_conditional(row.form))) return false;
    return true;
}
static_assert(plus_m_where_control_passes(), "+ m on exactly the rows that pass control");

}  // namespace

std::span<const ClockRow> clock_table_386() { return kTable; }

const ClockRow& clock_row_386(Form form) {
    const auto i = static_cast<std::size_t>(form);
    return kTable[i >= 1 && i <= kTable.size() ? i - 1 : kTable.size() - 1];
}

double clocks_386(Form form, std::uint64_t repetitions, unsigned next_components) {
    const ClockRow& row = clock_row_386(form);
    return row.clocks + row.per_repetition * static_cast<double>(repetitions) +
           (row.plus_m ? static_cast<double>(next_components) : 0.0);
}

}  // namespace quarnex::test::dos
