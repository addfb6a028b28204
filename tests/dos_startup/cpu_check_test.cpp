// The start-up's processor check, run as 8086 code in a CPU emulator that is
// made to answer the FLAGS test as an 8086, an 80286 or a 386 would: right
// after each pushf the pushed word is rewritten with the bits 12-15 the
// older processor would have shown (an 8086 or 8088 keeps them set, an 80286
// in real mode keeps them clear). Every DOS call is recorded; any other
// interrupt is a failure. The check alone, and QUARNEX.COM as a whole.
#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// I386 means that the pushed flags are left as the emulator produced them.
enum class Processor { I8086, I80286, I386 };

// The offset at which DOS starts a .COM program. With all segment registers at 0 it is the
// physical address as well.
constexpr std::uint32_t kLoad = 0x100;
constexpr std::uint16_t kStackTop = 0xFFFE;
constexpr std::uint16_t kFlagsIn = 0x0202;  // interrupts on, as DOS starts a program

// Shared by both hooks through their user pointer, so it must live as long as the emulator runs.
// The starting exit status of -1 cannot be mistaken for a real one, which is 0 to 255.
struct CheckRun {
    Processor processor = Processor::I386;
    bool previous_was_pushf = false;
    std::string output;
    std::vector<std::string> faults;
    bool ended = false;
    int exit_status = -1;
    bool went_on = false;
    std::uint16_t flags_when_going_on = 0;
};

std::uint16_t reg16(uc_engine* uc, int reg) {
    // Zeroed first because the read fills in just the register's own bytes.
    std::uint64_t value = 0;
    uc_reg_read(uc, reg, &value);
    return static_cast<std::uint16_t>(value);
}

// The hook is called before an instruction executes, so a word pushed by pushf can be changed only
// on the next call; previous_was_pushf carries that over.
void on_instruction(uc_engine* uc, std::uint64_t address, std::uint32_t, void* user) {
    CheckRun& run = *static_cast<CheckRun*>(user);
    if (run.previous_was_pushf && run.processor != Processor::I386) {
        const std::uint32_t top = reg16(uc, UC_X86_REG_SS) * 16u + reg16(uc, UC_X86_REG_SP);
        std::uint16_t pushed = 0;
        uc_mem_read(uc, top, &pushed, sizeof pushed);
        // A pushed 0202 becomes F202 for the 8086; a pushed 7202 becomes 0202 for the 80286.
        pushed = run.processor == Processor::I8086 ? static_cast<std::uint16_t>(pushed | 0xF000)
                                                   : static_cast<std::uint16_t>(pushed & 0x0FFF);
        uc_mem_write(uc, top, &pushed, sizeof pushed);
    }
    std::uint8_t opcode = 0;
    uc_mem_read(uc, address, &opcode, 1);
    // Looks at the first byte alone, so a pushf behind a prefix is not noticed.
    run.previous_was_pushf = opcode == 0x9C;
}

void on_interrupt(uc_engine* uc, std::uint32_t number, void* user) {
    CheckRun& run = *static_cast<CheckRun*>(user);
    // Interrupt 3 stands for the point where the check lets the program go on; the flags are taken
    // there before the emulator stops.
    if (number == 3) {
        run.went_on = true;
        run.flags_when_going_on = reg16(uc, UC_X86_REG_FLAGS);
        uc_emu_stop(uc);
        return;
    }
    const std::uint16_t ax = reg16(uc, UC_X86_REG_AX);
    // DOS function 40h, write: handle in BX, byte count in CX, text at DS:DX. AX returns the
    // number of bytes written, and emulation carries on after the interrupt.
    if (number == 0x21 && ax >> 8 == 0x40) {
        if (reg16(uc, UC_X86_REG_BX) != 1) run.faults.push_back("write to a handle other than standard output");
        std::vector<char> text(reg16(uc, UC_X86_REG_CX));
        const std::uint32_t at = reg16(uc, UC_X86_REG_DS) * 16u + reg16(uc, UC_X86_REG_DX);
        uc_mem_read(uc, at, text.data(), text.size());
        run.output.append(text.begin(), text.end());
        std::uint64_t written = text.size();
        uc_reg_write(uc, UC_X86_REG_AX, &written);
        return;
    }
    // DOS function 4Ch ends the program with the status in AL.
    if (number == 0x21 && ax >> 8 == 0x4C) {
        run.ended = true;
        run.exit_status = ax & 0xFF;
        uc_emu_stop(uc);
        return;
    }
    run.faults.push_back("interrupt " + std::to_string(number) + " with AX " + std::to_string(ax));
    uc_emu_stop(uc);
}

// The program at `path` loaded as DOS loads a .COM: at offset 0x100 of
// `segment`, with CS = DS = ES = SS = segment.
CheckRun run_check(Processor processor, const std::string& path = QUARNEX_CPU_CHECK_BIN, std::uint16_t segment = 0) {
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> code{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    CheckRun run;
    run.processor = processor;
    uc_engine* uc = nullptr;
    EXPECT_EQ(uc_open(UC_ARCH_X86, UC_MODE_16, &uc), UC_ERR_OK);
    if (uc == nullptr || code.empty()) {
        run.faults.push_back("no emulator or no code in " + path);
        return run;
    }
    const std::uint32_t load = segment * 16u + kLoad;
    uc_mem_map(uc, 0, 0x100000, UC_PROT_ALL);
    uc_mem_write(uc, load, code.data(), code.size());
    std::uint64_t base = segment;
    std::uint64_t sp = kStackTop;
    std::uint64_t flags = kFlagsIn;
    for (int reg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) uc_reg_write(uc, reg, &base);
    uc_reg_write(uc, UC_X86_REG_SP, &sp);
    uc_reg_write(uc, UC_X86_REG_FLAGS, &flags);
    uc_hook code_hook;
    uc_hook interrupt_hook;
    uc_hook_add(uc, &code_hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_instruction), &run, 1, 0);
    uc_hook_add(uc, &interrupt_hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), &run, 1, 0);
    const uc_err result = uc_emu_start(uc, load, load + code.size(), 0, 1000);
    if (result != UC_ERR_OK) run.faults.push_back(std::string("emulation stopped: ") + uc_strerror(result));
    uc_close(uc);
    return run;
}

struct OlderProcessor {
    const char* name;
    Processor processor;
};

class CpuCheckOnAnOlderProcessor : public ::testing::TestWithParam<OlderProcessor> {};

TEST_P(CpuCheckOnAnOlderProcessor, SaysSoOnOneLineAndEndsWithStatus1) {
    const CheckRun run = run_check(GetParam().processor);
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(run.faults.empty()) << run.faults.front();
    EXPECT_EQ(run.output, "QUARNEX needs a 386 or later processor.\r\n");
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_FALSE(run.went_on);
}

INSTANTIATE_TEST_SUITE_P(Processors, CpuCheckOnAnOlderProcessor,
                         ::testing::Values(OlderProcessor{"I8086", Processor::I8086},
                                           OlderProcessor{"I80286", Processor::I80286}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The whole program on an older processor, loaded where DOS might: its
// start-up reaches the check in 8086 code, and the message, which is data,
// is read from the program's data segment.
TEST_P(CpuCheckOnAnOlderProcessor, StopsTheWholeProgramWithTheMessage) {
    const char* named = std::getenv("QUARNEX_DOS_COM");
    const std::string program = named != nullptr && *named != '\0' ? named : QUARNEX_DOS_COM;
    const CheckRun run = run_check(GetParam().processor, program, 0x1234);
    EXPECT_TRUE(run.faults.empty()) << run.faults.front();
    EXPECT_EQ(run.output, "QUARNEX needs a 386 or later processor.\r\n");
    EXPECT_TRUE(run.ended);
    EXPECT_EQ(run.exit_status, 1);
}

TEST(CpuCheckOnA386, GoesOnSilentlyWithTheFlagsAsTheyCame) {
    const CheckRun run = run_check(Processor::I386);
    EXPECT_TRUE(run.faults.empty()) << run.faults.front();
    EXPECT_TRUE(run.went_on);
    EXPECT_EQ(run.output, "");
    // The mask leaves out bits 8, 10 and 11 and keeps the status flags in the low byte, so those
    // must come back as they were given too.
    EXPECT_FALSE(run.ended);
    // Bit 1 always reads as set; bits 12-15 and the interrupt flag as given.
    EXPECT_EQ(run.flags_when_going_on & 0xF2FF, kFlagsIn);
}

}  // namespace
