/*
 * Turns the stream of executed addresses into counters per instruction form, then prices those
 * counters with the 80386 clock table. An address is decoded when first met, and its form and
 * component count are kept in tables indexed by that address. How often a repeated string
 * instruction ran, and whether a conditional branch was taken, show only when the next instruction
 * arrives. So executed() settles the previous instruction through the last_ fields before it
 * counts the new one. The reporting methods only read the counters.
 */
#include "tests/dos_harness/instruction_mix.h"

#include <cstdio>

#include "tests/dos_harness/guest_memory.h"

namespace quarnex::test::dos {

// Guest addresses index both tables directly, so each must lie below kGuestMemoryBytes.
// Form::Unknown marks an address not decoded yet.
InstructionMix::InstructionMix() : forms_(kGuestMemoryBytes, Form::Unknown), components_(kGuestMemoryBytes) {}

void InstructionMix::learn(const std::uint8_t* bytes, std::uint32_t address, std::uint32_t size) {
    forms_[address] = classify(bytes, size);
    components_[address] = static_cast<std::uint8_t>(components(bytes, size));
}

void InstructionMix::begin_repeated() {
    // This visit is already the first; executed() adds the later ones and returns early for them.
    visits_ = 1;
    if (read_count_) count_at_start_ = read_count_(count_context_);
}

// The repeated string instruction has ended: the count register says how
// many times it ran (cx, or ecx with an address-size prefix), else its
// visits do.
void InstructionMix::end_repeated(const std::uint8_t* memory) {
    std::uint64_t repetitions = visits_;
    if (read_count_) {
        // A count register going from 5 to 0 gives 5. One that is 0 from the start gives 0,
        // although visits_ is then 1.
        const std::uint32_t ran = count_at_start_ - read_count_(count_context_);
        repetitions = uses_ecx(memory + last_address_, last_size_) ? ran : (ran & 0xFFFF);
    }
    repetitions_[index(last_form_)] += repetitions;
    visits_ = 0;
    last_repeats_ = false;
}

// The instruction before this one transferred control, or may have: a
// conditional one branched unless this is the instruction right after it.
// The components of this one are the transfer's + m.
void InstructionMix::passed_control(std::uint32_t address) {
    Form previous = last_form_;
    if (is_conditional(previous)) {
        // classify() gave the not-taken form, so falling through leaves the count right; otherwise
        // one count moves to the taken form and total_ stays as it is.
        if (address == last_address_ + last_size_) return;  // fell through: no + m
        --counts_[index(previous)];
        previous = taken_form(previous);
        ++counts_[index(previous)];
    }
    // executed() has run learn() for this address by now, so its component count is present.
    next_components_[index(previous)] += components_[address];
}

double InstructionMix::clocks_386(Form f) const {
    const ClockRow& row = clock_row_386(f);
    const std::size_t i = index(f);
    // For a + m row of 7 clocks, 3 transfers and 8 components in all give 3 * 7 + 8 = 29.
    return static_cast<double>(counts_[i]) * row.clocks + static_cast<double>(repetitions(f)) * row.per_repetition +
           (row.plus_m ? static_cast<double>(next_components_[i]) : 0.0);
}

double InstructionMix::clocks_386() const {
    double total = 0;
    for (const ClockRow& row : clock_table_386()) total += clocks_386(row.form);
    return total;
}

double InstructionMix::mean_m() const {
    std::uint64_t transfers = 0, components = 0;
    for (const ClockRow& row : clock_table_386()) {
        if (!row.plus_m) continue;
        // Summing before dividing weights each form by its transfers, rather than averaging the
        // rows.
        transfers += counts_[index(row.form)];
        components += next_components_[index(row.form)];
    }
    return transfers ? static_cast<double>(components) / static_cast<double>(transfers) : 0.0;
}

std::vector<std::string> InstructionMix::table() const {
    std::vector<std::string> lines;
    for (const ClockRow& row : clock_table_386()) {
        const std::size_t i = index(row.form);
        // Besides shortening the table, this keeps the divisions by count below away from zero.
        if (counts_[i] == 0) continue;
        const double count = static_cast<double>(counts_[i]);
        char each[48];
        if (is_repeated_string(row.form))
            std::snprintf(each, sizeof each, "%g + %g n (n %.1f)", row.clocks, row.per_repetition,
                          static_cast<double>(repetitions(row.form)) / count);
        else if (row.plus_m)
            std::snprintf(each, sizeof each, "%g + m (m %.2f)", row.clocks, static_cast<double>(next_components_[i]) / count);
        else
            std::snprintf(each, sizeof each, "%g", row.clocks);
        char line[200];
        std::snprintf(line, sizeof line, "%-36s %12llu (%5.1f%%)  %-22s %14.0f clocks  %s", std::string(row.name).c_str(),
                      static_cast<unsigned long long>(counts_[i]), 100.0 * count / static_cast<double>(total_ ? total_ : 1),
                      each, clocks_386(row.form), std::string(row.source).c_str());
        lines.emplace_back(line);
    }
    return lines;
}

}  // namespace quarnex::test::dos
