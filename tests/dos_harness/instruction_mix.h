// What the program's x86 code does, counted instruction by instruction (for
// the benchmark; a run without it pays nothing): how many instructions, of
// which kinds, and what they would cost on an 80386 by its published clock
// counts. Each instruction is sorted into a class by its opcode (after its
// prefixes) and whether it works on a register or on memory; branches are
// told apart as taken or not from where the next instruction is.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnex::test::dos {

enum class OpClass : std::uint8_t {
    Unknown,  // not yet seen
    MoveRegister,   // mov r,r / r,imm, lea, xchg r,r, segment moves, flags ops
    Load,           // mov r,m, movzx/movsx from memory, lds/les
    Store,          // mov m,r / m,imm
    ExtendRegister, // movzx/movsx r,r
    Arithmetic,     // add/sub/and/or/xor/adc/sbb/cmp/test/inc/dec/neg/not on registers
    ArithmeticLoad, // the same reading a memory operand
    ArithmeticStore,// the same writing a memory operand
    Shift,          // shifts and rotates of a register
    ShiftMemory,
    Multiply,
    Divide,
    Push,
    Pop,
    PushFlags,
    PopFlags,
    SetByte,        // setcc
    Conditional,    // jcc, jcxz, loop (taken or not is counted apart)
    Jump,
    Call,
    CallFar,
    Return,
    ReturnFar,
    InterruptFlag,  // cli, sti
    PortIn,
    PortOut,
    StringMove,     // movs, stos, lods, cmps, scas (one iteration)
    StringOut,      // outs (one iteration)
    SoftwareInterrupt,
    Other,
    Count
};

std::string_view op_class_name(OpClass c);
// The class of the instruction at `bytes` (its prefixes included).
OpClass classify(const std::uint8_t* bytes, std::size_t size);

struct ClassCycles {
    double cycles;        // per instruction (not taken, for a conditional)
    double taken_cycles;  // a conditional that branches
};
// The 80386's clock counts in real-address mode, from Intel's published
// instruction timings; "+m" (the next instruction's components) taken as 2.
ClassCycles cycles_386(OpClass c);

class InstructionMix {
public:
    InstructionMix();
    // One executed instruction (the emulator's code hook): keep it cheap.
    void executed(const std::uint8_t* memory, std::uint32_t address, std::uint32_t size) {
        if (last_class_ == OpClass::Conditional && address != last_address_ + last_size_) ++taken_;
        // A repeated string instruction comes back to its own address for
        // each iteration: one instruction, many iterations.
        if (address == last_address_ && repeated_) {
            ++iterations_[static_cast<std::size_t>(last_class_)];
            return;
        }
        OpClass& known = classes_[address];
        if (known == OpClass::Unknown) {
            known = classify(memory + address, size);
            repeat_prefix_[address] = has_repeat_prefix(memory + address, size);
        }
        ++counts_[static_cast<std::size_t>(known)];
        ++iterations_[static_cast<std::size_t>(known)];
        ++total_;
        last_class_ = known;
        last_address_ = address;
        last_size_ = size;
        repeated_ = repeat_prefix_[address];
    }

    std::uint64_t total() const { return total_; }
    std::uint64_t count(OpClass c) const { return counts_[static_cast<std::size_t>(c)]; }
    std::uint64_t taken() const { return taken_; }
    // 80386 clocks for everything counted so far.
    double cycles_386() const;
    // One line per class with a count: name, count, iterations, clocks.
    std::vector<std::string> table() const;

private:
    static bool has_repeat_prefix(const std::uint8_t* bytes, std::size_t size);

    std::vector<OpClass> classes_;
    std::vector<bool> repeat_prefix_;
    std::array<std::uint64_t, static_cast<std::size_t>(OpClass::Count)> counts_{};
    std::array<std::uint64_t, static_cast<std::size_t>(OpClass::Count)> iterations_{};
    std::uint64_t total_ = 0;
    std::uint64_t taken_ = 0;
    OpClass last_class_ = OpClass::Unknown;
    std::uint32_t last_address_ = 0xFFFFFFFF;
    std::uint32_t last_size_ = 0;
    bool repeated_ = false;
};

}  // namespace quarnex::test::dos
