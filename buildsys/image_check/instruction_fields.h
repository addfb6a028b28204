// Where an instruction of real-mode 386 code keeps its address fields: the
// length of the instruction, the displacement of its memory operand (or the
// address of a moffs move) and its immediate (a relative branch's offset
// counts as one, marked so). The image check uses it to tell, for a
// relocation in the code, whether the instruction takes the address as a
// value (an immediate) or reads memory at it (a memory operand). The default
// operand and address sizes are 16 bits; 66h and 67h switch them to 32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace quarnex::buildsys {

struct Field {
    std::uint32_t at = 0;    // bytes from the instruction's start
    std::uint32_t bytes = 0;  // 0: the instruction has no such field
};

struct InstructionFields {
    std::uint32_t length = 0;
    Field displacement;   // of the memory operand, or the moffs of A0h-A3h
    Field immediate;      // the value, or a branch's relative offset
    bool relative = false;  // the immediate is a branch's offset
    // The segment override prefix (26h ES, 2Eh CS, 36h SS, 3Eh DS, 64h FS,
    // 65h GS; the last of them counts), 0 for none.
    std::uint8_t segment_override = 0;
};

// The fields of the instruction at code[0]; none for an opcode this decoder
// does not know or an instruction that runs past `size`.
std::optional<InstructionFields> decode_instruction(const std::uint8_t* code, std::size_t size);

}  // namespace quarnex::buildsys
