// What the program's x86 code does, counted instruction by instruction (for
// the benchmark; a run without it pays nothing): how many instructions, of
// which forms, and what they would cost on an 80386 by the clock table of
// clocks_386.h. Each instruction is sorted into a form by its opcode (after
// its prefixes) and whether it works on a register or on memory; a
// conditional branch is told taken or not from where the next instruction
// is, and a transfer of control's "+ m" is the components of the instruction
// it passed control to.
//
// What is not counted: the BIOS's and DOS's own code. The harness answers
// each int 10h, 16h and 21h itself, so a service costs here what its int
// instruction costs; the benchmark adds an allowance for the handlers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/dos_harness/clocks_386.h"
#include "tests/dos_harness/instruction_decode.h"

namespace quarnex::test::dos {

class InstructionMix {
public:
    InstructionMix();
    // How to read ecx, where the caller can. The code hook comes back to a
    // repeated string instruction once for each repetition, and the CPU
    // emulator may come back once more to find the count run out; with the
    // count register read as the instruction begins and after it, its
    // repetitions are exact. Without it, each visit counts as one.
    using CountReader = std::uint32_t (*)(void* context);
    void read_count_with(CountReader read, void* context) {
        read_count_ = read;
        count_context_ = context;
    }

    // One executed instruction (the emulator's code hook): keep it cheap.
    void executed(const std::uint8_t* memory, std::uint32_t address, std::uint32_t size) {
        if (last_repeats_) {
            if (address == last_address_) {
                ++visits_;
                return;
            }
            end_repeated(memory);
        }
        Form& known = forms_[address];
        if (known == Form::Unknown) learn(memory + address, address, size);
        if (last_transfers_) passed_control(address);
        const std::size_t i = index(known);
        ++counts_[i];
        ++total_;
        if (known == Form::SoftwareInterrupt) ++interrupts_[interrupt_vector(memory + address, size)];
        last_form_ = known;
        last_address_ = address;
        last_size_ = size;
        last_repeats_ = is_repeated_string(known);
        last_transfers_ = transfers_control(known);
        if (last_repeats_) begin_repeated();
    }

    std::uint64_t total() const { return total_; }
    // Instructions of a form (a repeated string instruction counts once).
    std::uint64_t count(Form f) const { return counts_[index(f)]; }
    // A repeated string form's repetitions, all its instructions together.
    std::uint64_t repetitions(Form f) const { return repetitions_[index(f)] + running_repetitions(f); }
    // The components of the instructions that transfers of this form
    // passed control to, summed: the form's "+ m" in all.
    std::uint64_t next_components(Form f) const { return next_components_[index(f)]; }
    // int n instructions with this vector.
    std::uint64_t interrupts(std::uint8_t vector) const { return interrupts_[vector]; }

    // 80386 clocks for everything counted so far, and for one form.
    double clocks_386() const;
    double clocks_386(Form f) const;
    // The mean m of the transfers counted so far (the rows with + m).
    double mean_m() const;
    // One line per form with a count: its name, count, share, clocks each
    // and in all, and the table's source for its figure.
    std::vector<std::string> table() const;

private:
    static constexpr std::size_t index(Form f) { return static_cast<std::size_t>(f); }
    void learn(const std::uint8_t* bytes, std::uint32_t address, std::uint32_t size);
    void passed_control(std::uint32_t address);
    void begin_repeated();
    void end_repeated(const std::uint8_t* memory);
    // The repetitions of the repeated string instruction running now, so
    // far (a mark taken in the middle of it sees them).
    std::uint64_t running_repetitions(Form f) const { return last_repeats_ && f == last_form_ ? visits_ : 0; }

    static constexpr std::size_t kForms = static_cast<std::size_t>(Form::Count);
    std::vector<Form> forms_;                 // by address, once seen
    std::vector<std::uint8_t> components_;  // by address, once seen
    std::array<std::uint64_t, kForms> counts_{};
    std::array<std::uint64_t, kForms> repetitions_{};
    std::array<std::uint64_t, kForms> next_components_{};
    std::array<std::uint64_t, 256> interrupts_{};
    std::uint64_t total_ = 0;
    Form last_form_ = Form::Unknown;
    std::uint32_t last_address_ = 0xFFFFFFFF;
    std::uint32_t last_size_ = 0;
    bool last_repeats_ = false;
    bool last_transfers_ = false;
    std::uint64_t visits_ = 0;         // of the repeated string instruction running now
    std::uint32_t count_at_start_ = 0;  // ecx as it began
    CountReader read_count_ = nullptr;
    void* count_context_ = nullptr;
};

}  // namespace quarnex::test::dos
