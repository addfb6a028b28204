// Just enough decoding of 16-bit x86 code (with the operand- and
// address-size prefixes of a 386) to price it: the form of the clock table
// an instruction falls in, and how many components the 386 manual counts in
// it (clocks_386.cpp says what a component is). Both take the instruction's
// bytes and its length as the CPU emulator reports it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/dos_harness/clocks_386.h"

namespace quarnex::test::dos {

// The form of the instruction at `bytes` (its prefixes included); a
// conditional branch gives its not-taken form.
Form classify(const std::uint8_t* bytes, std::size_t size);

// Its components: prefixes, opcode bytes, ModR/M, SIB, displacement and
// immediate, one each.
unsigned components(const std::uint8_t* bytes, std::size_t size);

// Whether a string instruction counts in ecx (an address-size prefix in
// 16-bit code) rather than cx.
bool uses_ecx(const std::uint8_t* bytes, std::size_t size);

// The vector of an int n (CD n), int3 (CC) or into (CE).
std::uint8_t interrupt_vector(const std::uint8_t* bytes, std::size_t size);

}  // namespace quarnex::test::dos
