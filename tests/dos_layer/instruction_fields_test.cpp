// The image check's decoder of real-mode 386 instructions: where each
// instruction keeps its displacement and its immediate, worked out by hand
// from the opcode map and the ModRM and SIB encodings (16-bit operands and
// addresses unless 66h or 67h says 32).
#include "buildsys/image_check/instruction_fields.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quarnex::buildsys::decode_instruction;

struct Encoded {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t length;
    std::uint32_t displacement_at, displacement_bytes;
    std::uint32_t immediate_at, immediate_bytes;
    bool relative;
};

void PrintTo(const Encoded& e, std::ostream* out) { *out << e.name; }

const Encoded kInstructions[] = {
    {"MovAxFromADirectAddress", {0xA1, 0x34, 0x12}, 3, 1, 2, 0, 0, false},
    {"MovEaxFromA32BitDirectAddress", {0x66, 0x67, 0xA1, 0x78, 0x56, 0x34, 0x12}, 7, 3, 4, 0, 0, false},
    {"MovAxImmediate", {0xB8, 0x34, 0x12}, 3, 0, 0, 1, 2, false},
    {"MovEaxImmediate", {0x66, 0xB8, 0x78, 0x56, 0x34, 0x12}, 6, 0, 0, 2, 4, false},
    {"PushImmediate32", {0x66, 0x68, 0x78, 0x56, 0x34, 0x12}, 6, 0, 0, 2, 4, false},
    // mod 00, r/m 110: a 16-bit direct address
    {"MovWordDirectAddressImmediate", {0xC7, 0x06, 0x34, 0x12, 0x78, 0x56}, 6, 2, 2, 4, 2, false},
    // mod 10, r/m 111: [bx + disp16]
    {"MovAxFromBxPlusDisplacement", {0x8B, 0x87, 0x34, 0x12}, 4, 2, 2, 0, 0, false},
    // mod 01, r/m 110: [bp + disp8]
    {"MovAxFromBpMinus2", {0x8B, 0x46, 0xFE}, 3, 2, 1, 0, 0, false},
    // 32-bit addresses, mod 00, r/m 100, SIB base 101: [index*4 + disp32]
    {"JmpThroughATable", {0x67, 0xFF, 0x24, 0x95, 0xFC, 0x49, 0x00, 0x00}, 8, 4, 4, 0, 0, false},
    {"MovEaxFromAnIndexedTable", {0x67, 0x66, 0x8B, 0x04, 0x8D, 0x78, 0x56, 0x34, 0x12}, 9, 5, 4, 0, 0, false},
    // mod 01, r/m 100, SIB esp: [esp + disp8]
    {"MovAxFromEspPlus8", {0x67, 0x8B, 0x44, 0x24, 0x08}, 5, 4, 1, 0, 0, false},
    // mod 10, r/m 101 with 32-bit addresses: [ebp + disp32], and an imm8
    {"CmpByteEbpPlusDisplacementImmediate", {0x67, 0x80, 0xBD, 0x00, 0x01, 0x00, 0x00, 0x07}, 8, 3, 4, 7, 1, false},
    // F6 /0 takes a byte immediate, F7 /0 one of the operand size, F7 /3 none
    {"TestByteDirectAddress", {0xF6, 0x06, 0x34, 0x12, 0x80}, 5, 2, 2, 4, 1, false},
    {"TestDwordRegister", {0x66, 0xF7, 0xC0, 0x00, 0x00, 0x01, 0x00}, 7, 0, 0, 3, 4, false},
    {"NegAx", {0xF7, 0xD8}, 2, 0, 0, 0, 0, false},
    {"CallRelative32", {0x66, 0xE8, 0x10, 0x00, 0x00, 0x00}, 6, 0, 0, 2, 4, true},
    {"CallRelative16", {0xE8, 0x10, 0x00}, 3, 0, 0, 1, 2, true},
    {"JccNearRelative16", {0x0F, 0x84, 0x10, 0x00}, 4, 0, 0, 2, 2, true},
    {"JccShort", {0x74, 0x05}, 2, 0, 0, 1, 1, true},
    {"MovzxFromADirectAddress", {0x0F, 0xB6, 0x06, 0x34, 0x12}, 5, 3, 2, 0, 0, false},
    {"SegmentOverrideAndRepPrefixes", {0x64, 0xF3, 0xA4}, 3, 0, 0, 0, 0, false},
    {"EnterTakesAWordAndAByte", {0xC8, 0x10, 0x00, 0x00}, 4, 0, 0, 1, 3, false},
};

class InstructionFields : public ::testing::TestWithParam<Encoded> {};

TEST_P(InstructionFields, LieWhereTheEncodingPutsThem) {
    const Encoded& e = GetParam();
    const auto fields = decode_instruction(e.bytes.data(), e.bytes.size());
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->length, e.length);
    EXPECT_EQ(fields->displacement.bytes, e.displacement_bytes);
    if (e.displacement_bytes != 0) {
        EXPECT_EQ(fields->displacement.at, e.displacement_at);
    }
    EXPECT_EQ(fields->immediate.bytes, e.immediate_bytes);
    if (e.immediate_bytes != 0) {
        EXPECT_EQ(fields->immediate.at, e.immediate_at);
    }
    EXPECT_EQ(fields->relative, e.relative);
}

INSTANTIATE_TEST_SUITE_P(Encodings, InstructionFields, ::testing::ValuesIn(kInstructions),
                         [](const ::testing::TestParamInfo<Encoded>& p) { return std::string(p.param.name); });

TEST(InstructionFieldsOverride, TheLastSegmentPrefixCountsAndNoneIsZero) {
    const std::vector<std::uint8_t> through_cs = {0x2E, 0xA1, 0x34, 0x12};        // mov ax, cs:[1234h]
    const std::vector<std::uint8_t> fs_then_es = {0x64, 0x26, 0x8B, 0x07};        // mov ax, es:[bx]
    const std::vector<std::uint8_t> plain = {0x66, 0x67, 0x8B, 0x04, 0x8D, 0, 0, 0, 0};  // mov eax, [ecx*4]
    EXPECT_EQ(decode_instruction(through_cs.data(), through_cs.size())->segment_override, 0x2E);
    EXPECT_EQ(decode_instruction(fs_then_es.data(), fs_then_es.size())->segment_override, 0x26);
    EXPECT_EQ(decode_instruction(plain.data(), plain.size())->segment_override, 0);
}

TEST(InstructionFieldsRefused, AnUnknownOpcodeOrACutInstructionDecodesToNothing) {
    const std::vector<std::vector<std::uint8_t>> refused = {
        {0x0F, 0xFF},              // no such two-byte opcode
        {0x66, 0xB8, 0x78, 0x56},  // mov eax, imm32 cut after two bytes of it
        {0x8B},                    // no ModRM byte
        {0x67, 0x8B, 0x04},        // no SIB byte
        {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x90},  // past 15 bytes
    };
    for (const auto& bytes : refused) EXPECT_FALSE(decode_instruction(bytes.data(), bytes.size()).has_value());
}

}  // namespace
