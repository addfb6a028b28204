// The 386 estimate against sums worked out by hand from the 80386 manual's
// real-mode clock counts: the instruction mix is fed executed instructions
// as the CPU emulator's code hook feeds it (an address and a length, the
// same address again for each repetition of a repeated string
// instruction), and what it costs a form must be the manual's figure. Then
// the same instructions run in the CPU emulator as a small program, so that
// what the emulator reports is what the mix was fed here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/dos_harness/dos_run.h"
#include "tests/dos_harness/instruction_mix.h"
#include "tests/support/files.h"

namespace quarnex::test::dos {
namespace {

// An instruction placed at an address.
struct Placed {
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;
};

struct HandSum {
    const char* name;
    std::vector<Placed> code;
    std::vector<std::uint32_t> executed;  // the addresses in the order run
    Form form;
    double clocks;  // the hand-worked sum for the instructions of `form`
};

void PrintTo(const HandSum& s, std::ostream* out) { *out << s.name; }

std::vector<std::uint32_t> times(std::uint32_t address, int n) { return std::vector<std::uint32_t>(n, address); }
std::vector<std::uint32_t> then(std::vector<std::uint32_t> a, std::initializer_list<std::uint32_t> b) {
    a.insert(a.end(), b);
    return a;
}

const HandSum kSums[] = {
    // rep outsw of 256 words: 5 + 12n. The nop after it ends the repetitions.
    {"RepOutswOf256Words", {{0x100, {0xF3, 0x6F}}, {0x102, {0x90}}}, then(times(0x100, 256), {0x102}),
     Form::RepeatedStringOut, 5 + 12 * 256},
    // Two of them, 256 and 3 words: each pays its 5.
    {"TwoRepOutswEachPayTheirSetUp", {{0x100, {0xF3, 0x6F}}, {0x102, {0x90}}, {0x103, {0xF3, 0x6F}}, {0x105, {0x90}}},
     then(then(times(0x100, 256), {0x102}), {0x103, 0x103, 0x103, 0x105}), Form::RepeatedStringOut,
     (5 + 12 * 256) + (5 + 12 * 3)},
    // A single outsw.
    {"OneOutsw", {{0x100, {0x6F}}, {0x101, {0x90}}}, {0x100, 0x101}, Form::StringOut, 14},
    // jnz taken to mov ax,[bx+4] (3 components): 7 + 3.
    {"TakenJnzToAThreeComponentInstruction", {{0x100, {0x75, 0x10}}, {0x112, {0x8B, 0x47, 0x04}}}, {0x100, 0x112},
     Form::BranchTaken, 7 + 3},
    // jnz taken to cmp word [bx+4],5 (4 components), twice: 2 x (7 + 4).
    {"TakenJnzToAFourComponentInstructionTwice",
     {{0x100, {0x75, 0x10}}, {0x112, {0x83, 0x7F, 0x04, 0x05}}, {0x116, {0xEB, 0xE8}}},
     {0x100, 0x112, 0x116, 0x100, 0x112}, Form::BranchTaken, 2 * (7 + 4)},
    {"Divide32", {{0x100, {0x66, 0xF7, 0xF1}}}, {0x100}, Form::Divide32Register, 38},                  // div ecx
    {"SignedDivide32", {{0x100, {0x66, 0xF7, 0xF9}}}, {0x100}, Form::SignedDivide32Register, 43},      // idiv ecx
    {"ZeroExtendFromMemory", {{0x100, {0x0F, 0xB6, 0x07}}}, {0x100}, Form::ZeroExtendLoad, 6},        // movzx ax,byte [bx]
    {"ZeroExtendWordFromMemory", {{0x100, {0x66, 0x0F, 0xB7, 0x47, 0x02}}}, {0x100}, Form::ZeroExtendLoad, 6},  // movzx eax,word [bx+2]
    {"CompareMemoryImmediate", {{0x100, {0x83, 0x7F, 0x04, 0x05}}}, {0x100}, Form::CompareMemoryImmediate, 5},  // cmp word [bx+4],5
    {"CompareMemoryByteImmediate", {{0x100, {0x80, 0x3F, 0x05}}}, {0x100}, Form::CompareMemoryImmediate, 5},     // cmp byte [bx],5
    {"CompareMemoryRegister", {{0x100, {0x39, 0x07}}}, {0x100}, Form::CompareMemoryRegister, 5},                 // cmp [bx],ax
    {"CompareRegisterMemory", {{0x100, {0x3B, 0x07}}}, {0x100}, Form::CompareRegisterMemory, 6},                 // cmp ax,[bx]
    {"TestMemoryRegister", {{0x100, {0x85, 0x07}}}, {0x100}, Form::TestMemory, 5},                                // test [bx],ax
    {"TestMemoryImmediate", {{0x100, {0xF6, 0x07, 0x01}}}, {0x100}, Form::TestMemory, 5},                        // test byte [bx],1
};

class HandWorked : public ::testing::TestWithParam<HandSum> {};

TEST_P(HandWorked, TheEstimateCostsTheFormAsTheManual) {
    const HandSum& s = GetParam();
    std::vector<std::uint8_t> memory(0x1000, 0x90);
    for (const Placed& p : s.code) std::copy(p.bytes.begin(), p.bytes.end(), memory.begin() + p.address);
    auto size_at = [&](std::uint32_t address) {
        for (const Placed& p : s.code)
            if (p.address == address) return static_cast<std::uint32_t>(p.bytes.size());
        return 1u;
    };
    InstructionMix mix;
    for (std::uint32_t address : s.executed) mix.executed(memory.data(), address, size_at(address));
    EXPECT_DOUBLE_EQ(mix.clocks_386(s.form), s.clocks);
}

INSTANTIATE_TEST_SUITE_P(Sums, HandWorked, ::testing::ValuesIn(kSums),
                         [](const ::testing::TestParamInfo<HandSum>& p) { return std::string(p.param.name); });

// The table's own pricing of one execution, as code written by hand would
// be priced with it: the same sums.
TEST(ClockTable386, PricesOneExecutionAsTheManual) {
    EXPECT_DOUBLE_EQ(clocks_386(Form::RepeatedStringOut, 256, 0), 5 + 12 * 256);
    EXPECT_DOUBLE_EQ(clocks_386(Form::BranchTaken, 0, 3), 7 + 3);
    EXPECT_DOUBLE_EQ(clocks_386(Form::BranchNotTaken, 0, 3), clock_row_386(Form::BranchNotTaken).clocks);  // no + m
    EXPECT_DOUBLE_EQ(clocks_386(Form::Divide32Register, 0, 0), 38);
    EXPECT_DOUBLE_EQ(clocks_386(Form::ZeroExtendLoad, 0, 0), 6);
    EXPECT_DOUBLE_EQ(clocks_386(Form::CompareMemoryImmediate, 0, 0), 5);
    for (const ClockRow& row : clock_table_386())
        EXPECT_TRUE(row.source == "unchecked" || row.source.starts_with("unchecked (") || row.source.starts_with("manual: "))
            << row.name << ": " << row.source;
}

// A conditional branch that falls through pays no + m and is not taken;
// one that lands elsewhere is, and the instruction it skipped pays nothing.
TEST(InstructionMixBranches, FallingThroughIsNotTakenAndAddsNoComponents) {
    std::vector<std::uint8_t> memory(0x1000, 0x90);
    const std::uint8_t jnz[] = {0x75, 0x03};             // at 0x100, to 0x105
    const std::uint8_t load[] = {0x8B, 0x47, 0x04};      // at 0x102 and at 0x105
    std::copy(std::begin(jnz), std::end(jnz), memory.begin() + 0x100);
    std::copy(std::begin(load), std::end(load), memory.begin() + 0x102);
    std::copy(std::begin(load), std::end(load), memory.begin() + 0x105);
    InstructionMix mix;
    mix.executed(memory.data(), 0x100, 2);
    mix.executed(memory.data(), 0x102, 3);  // fell through
    EXPECT_EQ(mix.count(Form::BranchNotTaken), 1u);
    EXPECT_EQ(mix.count(Form::BranchTaken), 0u);
    EXPECT_EQ(mix.next_components(Form::BranchNotTaken), 0u);
    mix.executed(memory.data(), 0x100, 2);
    mix.executed(memory.data(), 0x105, 3);  // taken
    EXPECT_EQ(mix.count(Form::BranchNotTaken), 1u);
    EXPECT_EQ(mix.count(Form::BranchTaken), 1u);
    EXPECT_EQ(mix.next_components(Form::BranchTaken), 3u);
    EXPECT_EQ(mix.count(Form::Load), 2u);
    EXPECT_EQ(mix.total(), 4u);
}

// The same instructions as one small program in the CPU emulator.
//   mov bx,0200h; mov word [bx],7
//   xor edx,edx; mov eax,100; mov ecx,7; div ecx            (38)
//   movzx ax,byte [bx]                                      (6)
//   cmp word [bx],5                                         (5)
//   jnz +1 over a nop to mov ax,[bx+4]                      (7 + 3)
//   mov cx,256; mov dx,0300h; mov si,0100h; cld; rep outsw  (5 + 12 x 256)
//   xor cx,cx; rep outsw                                    (5 + 12 x 0)
//   mov ax,4C00h; int 21h
// Port 300h has no device: each word is a violation, and the run goes on.
TEST(InstructionMixInTheEmulator, CountsWhatTheEmulatorRunsAsTheHandSums) {
    TempDir dir;
    const std::string com = dir.file("CLOCKS.COM");
    ASSERT_TRUE(write_file(com, {0xBB, 0x00, 0x02, 0xC7, 0x07, 0x07, 0x00,                     //
                                 0x66, 0x31, 0xD2, 0x66, 0xB8, 0x64, 0x00, 0x00, 0x00,            //
                                 0x66, 0xB9, 0x07, 0x00, 0x00, 0x00, 0x66, 0xF7, 0xF1,            //
                                 0x0F, 0xB6, 0x07,                                                //
                                 0x83, 0x3F, 0x05,                                                //
                                 0x75, 0x01, 0x90, 0x8B, 0x47, 0x04,                              //
                                 0xB9, 0x00, 0x01, 0xBA, 0x00, 0x03, 0xBE, 0x00, 0x01, 0xFC,      //
                                 0xF3, 0x6F,                                                      //
                                 0x31, 0xC9, 0xF3, 0x6F,                                          //
                                 0xB8, 0x00, 0x4C, 0xCD, 0x21}));
    DosRunOptions options;
    options.com_path = com;
    options.count_instructions = true;
    const DosRunResult r = run_dos_program(options);
    ASSERT_TRUE(r.ended) << r.report();
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.violation_count, 256u);
    const InstructionMix& mix = r.mix;
    EXPECT_EQ(mix.count(Form::RepeatedStringOut), 2u);
    EXPECT_EQ(mix.repetitions(Form::RepeatedStringOut), 256u);
    EXPECT_DOUBLE_EQ(mix.clocks_386(Form::RepeatedStringOut), (5 + 12 * 256) + 5);
    EXPECT_DOUBLE_EQ(mix.clocks_386(Form::BranchTaken), 7 + 3);
    EXPECT_DOUBLE_EQ(mix.clocks_386(Form::Divide32Register), 38);
    EXPECT_DOUBLE_EQ(mix.clocks_386(Form::ZeroExtendLoad), 6);
    EXPECT_DOUBLE_EQ(mix.clocks_386(Form::CompareMemoryImmediate), 5);
    // 19 instructions run (the nop skipped), each rep outsw counted once.
    EXPECT_EQ(mix.total(), 19u);
    EXPECT_EQ(mix.interrupts(0x21), 1u);
}

// A watched function's calls, as the benchmark times the pattern fill: a
// program calls one three-instruction function twice with g++'s 32-bit near
// call and return.
//   0100  call dword 0111h        (66 E8 rel32)
//   0106  call dword 0111h
//   010C  mov ax,4C00h; int 21h
//   0111  mov ax,1; add ax,2; ret dword (66 C3)
// Each call is reported as it enters, after the call that made it, and as
// the instruction after that call is reached, its three instructions later.
TEST(WatchedCalls, AreReportedOnEntryAndOnReturnWithTheCountsThere) {
    TempDir dir;
    const std::string com = dir.file("CALLS.COM");
    ASSERT_TRUE(write_file(com, {0x66, 0xE8, 0x0B, 0x00, 0x00, 0x00,  //
                                 0x66, 0xE8, 0x05, 0x00, 0x00, 0x00,  //
                                 0xB8, 0x00, 0x4C, 0xCD, 0x21,        //
                                 0xB8, 0x01, 0x00, 0x05, 0x02, 0x00, 0x66, 0xC3}));
    struct Event {
        std::uint16_t function;
        bool returned;
        std::uint64_t instructions;
    };
    std::vector<Event> events;
    DosRunOptions options;
    options.com_path = com;
    options.count_instructions = true;
    options.watched_functions = {0x0111};
    options.on_watched_call = [&](std::uint16_t function, bool returned, const InstructionMix& mix) {
        events.push_back(Event{function, returned, mix.total()});
    };
    const DosRunResult r = run_dos_program(options);
    ASSERT_TRUE(r.ended) << r.report();
    const std::vector<Event> expected = {{0x0111, false, 1}, {0x0111, true, 4}, {0x0111, false, 5}, {0x0111, true, 8}};
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].returned, expected[i].returned) << "event " << i;
        EXPECT_EQ(events[i].instructions, expected[i].instructions) << "event " << i;
        EXPECT_EQ(events[i].function, expected[i].function) << "event " << i;
    }
    EXPECT_EQ(r.mix.total(), 10u);
}

}  // namespace
}  // namespace quarnex::test::dos
