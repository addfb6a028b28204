// The components of an instruction as the 386 manual counts them for a
// branch's "+ m" (each prefix, opcode byte, ModR/M, SIB, displacement and
// immediate one), counted by hand from the encodings below.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/dos_harness/instruction_decode.h"

namespace quarnex::test::dos {
namespace {

struct Encoding {
    const char* name;
    std::vector<std::uint8_t> bytes;
    unsigned components;
};

void PrintTo(const Encoding& e, std::ostream* out) { *out << e.name; }

const Encoding kEncodings[] = {
    {"Nop", {0x90}, 1},
    {"Ret", {0xC3}, 1},
    {"MovRegisterRegister", {0x8B, 0xC3}, 2},                    // mov ax,bx: opcode, ModR/M
    {"MovRegisterImmediate", {0xB8, 0x34, 0x12}, 2},             // mov ax,1234h: opcode, immediate
    {"LoadWithByteDisplacement", {0x8B, 0x47, 0x04}, 3},         // mov ax,[bx+4]
    {"LoadWithWordDisplacement", {0x8B, 0x87, 0x34, 0x12}, 3},   // mov ax,[bx+1234h]: one displacement
    {"LoadDirect", {0x8B, 0x1E, 0x34, 0x12}, 3},                 // mov bx,[1234h]: mod 0, r/m 6
    {"LoadNoDisplacement", {0x8B, 0x07}, 2},                     // mov ax,[bx]
    {"SegmentOverride", {0x26, 0x8B, 0x07}, 3},                  // mov ax,es:[bx]
    {"OperandSizeAndImmediate", {0x66, 0xB8, 0x78, 0x56, 0x34, 0x12}, 3},  // mov eax,12345678h
    {"TwoOpcodeBytes", {0x0F, 0xB6, 0x07}, 3},                   // movzx ax,byte [bx]
    {"CompareMemoryImmediate", {0x83, 0x7F, 0x04, 0x05}, 4},     // cmp word [bx+4],5
    {"StoreDirectImmediate", {0xC7, 0x06, 0x34, 0x12, 0x78, 0x56}, 4},  // mov word [1234h],5678h
    {"TestMemoryImmediate", {0xF7, 0x07, 0x34, 0x12}, 3},        // test word [bx],1234h
    {"Sib", {0x67, 0x8B, 0x04, 0x24}, 4},                        // mov ax,[esp]
    {"SibAndDisplacement", {0x67, 0x8B, 0x44, 0x24, 0x08}, 5},   // mov ax,[esp+8]
    {"SibWithoutBase", {0x67, 0x8B, 0x04, 0x8D, 0x00, 0x10, 0x00, 0x00}, 5},  // mov ax,[ecx*4+1000h]
    {"TwoPrefixesDirect32", {0x67, 0x66, 0x8B, 0x05, 0x78, 0x56, 0x34, 0x12}, 5},  // mov eax,[12345678h]
    {"ShortBranch", {0x75, 0x10}, 2},                            // jnz: its offset is one
    {"NearBranch", {0x0F, 0x85, 0x00, 0x01}, 3},                 // jnz near
    {"Call", {0xE8, 0x34, 0x12}, 2},
    {"RepOutsw", {0xF3, 0x6F}, 2},
    {"Enter", {0xC8, 0x10, 0x00, 0x00}, 3},                      // enter 16,0: two immediates
    {"MemoryOffset", {0xA1, 0x34, 0x12}, 2},                     // mov ax,[1234h]
    {"Divide32", {0x66, 0xF7, 0xF1}, 3},                         // div ecx
};

class Components : public ::testing::TestWithParam<Encoding> {};

TEST_P(Components, AsTheManualCountsThem) {
    const Encoding& e = GetParam();
    EXPECT_EQ(components(e.bytes.data(), e.bytes.size()), e.components);
}

INSTANTIATE_TEST_SUITE_P(Encodings, Components, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<Encoding>& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace quarnex::test::dos
