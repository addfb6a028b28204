#include "tests/dos_harness/dos_run.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "platform/key_script.h"
#include "platform/screen_text.h"
#include "platform/text_screen.h"
#include "sim/st506/st506_faults.h"
#include "sim/drive/image_drive.h"
#include "sim/machine.h"
#include "tests/dos_harness/bios_keyboard.h"
#include "tests/dos_harness/bios_video.h"
#include "tests/dos_harness/guest_memory.h"

#ifndef QUARNEX_DOS_COM
#define QUARNEX_DOS_COM "build/dos/QUARNEX.COM"
#endif

namespace quarnex::test::dos {
namespace {

constexpr std::uint32_t kPage = 0x1000;
constexpr std::uint32_t kInterruptFlag = 0x0200;
constexpr std::uint32_t kCarryFlag = 0x0001;
constexpr std::uint16_t kPspBytes = 0x100;
// The last 2 bytes are kept for the 0 word that set_up_psp() puts at the top of the stack.
constexpr std::uint32_t kLargestCom = 0x10000 - kPspBytes - 2;  // DOS's own limit: 65,278 bytes
// The emulator hands every interrupt (an int instruction, a processor
// exception) to the harness before it would look at the vectors, which all
// point at an IRET in the ROM as a BIOS's unused ones do.
constexpr std::uint32_t kIretAddress = 0xFFF53;  // F000:FF53
constexpr int kKeyScriptUsedUp = 3;                             // the host's status for it

// `digits` is a minimum width: 0x1A in 4 digits is "001A", while a larger value is printed whole.
std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

class Run {
public:
    Run(const DosRunOptions& options, DosRunResult& result)
        : options_(options), result_(result), typist_(parse_keys(options.keys), options.type_ahead_from) {}
    // Closed in the destructor's body, while memory_, which the emulator maps directly, still
    // exists. uc_ is null if the run gave up before opening the emulator.
    ~Run() {
        if (uc_ != nullptr) uc_close(uc_);
    }

    void execute();

private:
    std::vector<platform::ScriptKey> parse_keys(const std::string& text) {
        auto keys = platform::parse_key_script(text);
        if (!keys) {
            script_error_ = "key script: " + keys.error();
            return {};
        }
        return std::move(keys).value();
    }

    bool load_program();
    bool build_machine();
    bool map_memory();
    void set_up_pc();
    void set_up_psp();
    void finish();
    void check_low_memory();

    // Registers.
    std::uint16_t reg(int id) {
        // The emulator writes as many bytes as the register is wide, so a zeroed 64-bit value has
        // room for them and the cast keeps the low 16 bits.
        std::uint64_t value = 0;
        uc_reg_read(uc_, id, &value);
        return static_cast<std::uint16_t>(value);
    }
    void set_reg(int id, std::uint16_t value) {
        std::uint64_t v = value;
        uc_reg_write(uc_, id, &v);
    }
    std::uint8_t high(int id) { return static_cast<std::uint8_t>(reg(id) >> 8); }
    std::uint8_t low(int id) { return static_cast<std::uint8_t>(reg(id)); }
    // AH stays as it was, since the services that use this answer in AL alone: AX 0812 with value
    // 41 becomes 0841.
    void set_low(int id, std::uint8_t value) { set_reg(id, static_cast<std::uint16_t>((reg(id) & 0xFF00) | value)); }
    // Read, changed and written back, so that the other flags, the interrupt flag among them,
    // survive. No IRET restores older flags after a service, so the program sees this carry
    // directly.
    void set_carry(bool on) {
        std::uint64_t flags = 0;
        uc_reg_read(uc_, UC_X86_REG_EFLAGS, &flags);
        flags = on ? (flags | kCarryFlag) : (flags & ~std::uint64_t{kCarryFlag});
        uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
    }
    // Where the program is (in a service: just after its int instruction).
    std::string where() { return " (at " + hex(reg(UC_X86_REG_CS), 4) + ":" + hex(reg(UC_X86_REG_IP), 4) + ")"; }

    // Only asks the emulator to stop: the calling hook runs on, so a service returns by itself
    // after a failure if more work would follow.
    void fail(const std::string& what) {
        result_.failures.push_back(what);
        stop();
    }
    void stop() {
        stopped_ = true;
        uc_emu_stop(uc_);
    }
    // `ended` is set here alone, which is how the result tells a run that finished with a status
    // from one that failed or ran out of time.
    void end(int status) {
        result_.ended = true;
        result_.exit_status = status;
        stop();
    }

    // The services.
    void interrupt(std::uint32_t number);
    void video_service();
    void keyboard_service();
    void dos_service();
    void dos_output(std::uint8_t character);
    // int 16h AH=00h: empty when the key script is used up (the run is over).
    std::optional<std::uint16_t> wait_key();
    bool keyboard_sound();

    // The ports.
    void sync_interrupt_flag();
    std::uint32_t port_in(std::uint16_t port, int size);
    void port_out(std::uint16_t port, int size, std::uint32_t value);
    std::optional<std::span<std::uint8_t>> dma_memory(std::uint32_t address, std::size_t length);

    static void on_interrupt(uc_engine*, std::uint32_t number, void* self) { static_cast<Run*>(self)->interrupt(number); }
    static std::uint32_t on_in(uc_engine*, std::uint32_t port, int size, void* self) {
        return static_cast<Run*>(self)->port_in(static_cast<std::uint16_t>(port), size);
    }
    static void on_out(uc_engine*, std::uint32_t port, int size, std::uint32_t value, void* self) {
        static_cast<Run*>(self)->port_out(static_cast<std::uint16_t>(port), size, value);
    }
    static void on_code(uc_engine*, std::uint64_t address, std::uint32_t size, void* self) {
        Run& run = *static_cast<Run*>(self);
        const std::uint32_t at = static_cast<std::uint32_t>(address) & (kGuestMemoryBytes - 1);
        if (!run.watched_.empty()) run.watch_calls(at);
        run.result_.mix.executed(run.memory_.data(), at, size);
    }
    void watch_calls(std::uint32_t at);
    static std::uint32_t read_ecx(void* self) {
        std::uint64_t value = 0;
        uc_reg_read(static_cast<Run*>(self)->uc_, UC_X86_REG_ECX, &value);
        return static_cast<std::uint32_t>(value);
    }
    static bool on_bad_memory(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t value,
                              void* self);
    static void on_write_outside(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t value,
                                 void* self);

    // Counts only while on_code is hooked, that is with count_instructions set; the PortAccess
    // records take their instruction number from here.
    std::uint64_t instructions() const { return result_.mix.total(); }

    const DosRunOptions& options_;
    DosRunResult& result_;
    // The watched functions' physical entries, and the calls under way:
    // where each returns to and which function it is.
    struct WatchedCall {
        std::uint32_t return_to;
        std::uint16_t function;
    };
    std::vector<std::pair<std::uint32_t, std::uint16_t>> watched_;
    std::vector<WatchedCall> calls_under_way_;
    GuestMemory memory_;
    BiosVideo video_{memory_};
    BiosKeyboard keyboard_{memory_};
    ScriptTypist typist_;
    std::string script_error_;
    std::optional<std::uint8_t> pending_scan_code_;  // DOS's half-read extended key
    std::unique_ptr<sim::Machine> machine_;
    uc_engine* uc_ = nullptr;
    std::vector<std::uint8_t> com_;
    std::uint32_t program_base_ = 0;  // the PSP
    std::uint32_t program_end_ = 0;   // the top of memory: one past the program's memory
    std::vector<std::uint8_t> low_memory_;  // the first 4 KB as the PC set them up
    // Set before the emulator has come to rest, so port hooks that still arrive look at it and
    // leave the machine alone.
    bool stopped_ = false;
};

// ---- loading ----------------------------------------------------------------

bool Run::load_program() {
    std::ifstream in(options_.com_path, std::ios::binary);
    if (!in) {
        result_.failures.push_back("cannot read " + options_.com_path + " (make dos builds it)");
        return false;
    }
    com_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (com_.empty() || com_.size() > kLargestCom) {
        result_.failures.push_back(options_.com_path + ": " + std::to_string(com_.size()) +
                                   " bytes is not a .COM program DOS would load");
        return false;
    }
    const std::uint16_t segment = options_.load_segment;
    if (segment < 0x0100 || options_.top_of_memory > kDefaultTopOfMemory ||
        options_.top_of_memory < segment + 0x0011 + com_.size() / 16) {
        result_.failures.push_back("load segment " + hex(segment, 4) + " and top of memory " +
                                   hex(options_.top_of_memory, 4) + " leave no room for the program");
        return false;
    }
    // DOS gives a .COM all the memory from its prefix to the top: the
    // program's code segment and whatever segments it makes of the rest.
    program_base_ = physical(segment, 0);
    program_end_ = std::uint32_t{options_.top_of_memory} << 4;
    return true;
}

bool Run::build_machine() {
    sim::MachineConfig config;
    config.adapter_present = !options_.no_adapter;
    for (const std::string& text : options_.faults) {
        const auto fault = sim::parse_fault_spec(text);
        if (!fault) {
            result_.failures.push_back("--fault=" + text + ": " + fault.error());
            return false;
        }
        config.faults.push_back(*fault);
    }
    // The DOS program works out its buffers' physical addresses itself: the
    // machine is never asked for one.
    config.memory.physical_address_of = [](const void*) -> std::optional<std::uint32_t> { return std::nullopt; };
    config.memory.resolve = [this](std::uint32_t address, std::size_t length) { return dma_memory(address, length); };
    machine_ = std::make_unique<sim::Machine>(std::move(config));
    const std::string* paths[2] = {&options_.disk0, &options_.disk1};
    for (std::size_t number = 0; number < 2; ++number) {
        if (paths[number]->empty()) continue;
        auto opened = sim::open_image_drive(*paths[number], sim::ImageAccess::ReadWrite);
        if (!opened) {
            result_.failures.push_back(opened.error());
            return false;
        }
        machine_->attach_drive(number, std::move(*opened));
    }
    machine_->on_host_fault([this](const sim::HostFault& fault) { fail("the disk image failed: " + fault.problem); });
    return true;
}

// Page by page: the first page (interrupt vectors, BIOS data, DOS) and the
// pages of the program's own memory may be written; the video memory and
// everything else only read, so that a stray write stops the run where it
// happens. Only the program's memory holds code. The program's memory need
// not start or end on a page: the bytes of its first and last pages outside
// it are watched one by one (on_write_outside), and so are its own last
// three, where a word or doubleword written may run past its end.
bool Run::map_memory() {
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK) {
        result_.failures.push_back("the CPU emulator does not start");
        return false;
    }
    const std::uint32_t code_first = program_base_ / kPage * kPage;
    const std::uint32_t code_end = (program_end_ + kPage - 1) / kPage * kPage;
    const auto permissions = [&](std::uint32_t page) -> std::uint32_t {
        if (page < kPage) return UC_PROT_READ | UC_PROT_WRITE;
        if (page >= code_first && page < code_end) return UC_PROT_ALL;
        return UC_PROT_READ;
    };
    std::uint32_t start = 0;
    while (start < kGuestMemoryBytes) {
        std::uint32_t stop_at = start + kPage;
        while (stop_at < kGuestMemoryBytes && permissions(stop_at) == permissions(start)) stop_at += kPage;
        if (uc_mem_map_ptr(uc_, start, stop_at - start, permissions(start), memory_.data() + start) != UC_ERR_OK) {
            result_.failures.push_back("the CPU emulator cannot map the guest memory");
            return false;
        }
        start = stop_at;
    }
    const std::uint32_t below = program_base_ - code_first;
    const std::uint32_t above = code_end - program_end_;
    uc_hook hook;
    if (below != 0)
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Run::on_write_outside), this, code_first,
                    program_base_ - 1);
    if (above != 0)
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Run::on_write_outside), this,
                    program_end_ - 3, code_end - 1);
    return true;
}

// DOS does not clear the memory it gives a program: whatever the program
// does not set itself, it finds as it was. The harness fills all of it with
// a pattern, and the BIOS sets up its own first page over it.
void Run::set_up_pc() {
    std::memset(memory_.data(), kUnsetMemory, kGuestMemoryBytes);
    std::memset(memory_.data(), 0, kBiosData + 0x100);  // the vectors and the BIOS data, as the BIOS clears them
    for (std::uint32_t vector = 0; vector < 256; ++vector) {
        memory_.set_word(vector * 4, static_cast<std::uint16_t>(kIretAddress & 0xF));
        memory_.set_word(vector * 4 + 2, static_cast<std::uint16_t>((kIretAddress >> 4) & 0xF000));
    }
    memory_.set_byte(kIretAddress, 0xCF);
    memory_.set_word(kBiosData + 0x10, 0x0021);  // equipment: colour 80 x 25, a diskette drive
    memory_.set_word(kBiosData + 0x13, 640);     // kilobytes of conventional memory
    video_.power_on();
    keyboard_.power_on();
    low_memory_.assign(memory_.data(), memory_.data() + kPage);
}

// The PSP as DOS builds it for a .COM: int 20h at 0, the segment past the
// program's memory at 2, the far call to DOS at 50h, two empty FCBs, and
// the command tail at 80h (its length, the text after the name, a CR).
void Run::set_up_psp() {
    const std::uint16_t psp = options_.load_segment;
    const auto at = [&](std::uint16_t offset) { return physical(psp, offset); };
    memory_.set_byte(at(0x00), 0xCD);
    memory_.set_byte(at(0x01), 0x20);
    memory_.set_word(at(0x02), options_.top_of_memory);
    memory_.set_byte(at(0x50), 0xCD);
    memory_.set_byte(at(0x51), 0x21);
    memory_.set_byte(at(0x52), 0xCB);
    for (std::uint16_t fcb : {0x5C, 0x6C}) {
        memory_.set_byte(at(fcb), 0);
        for (std::uint16_t i = 1; i <= 11; ++i) memory_.set_byte(at(static_cast<std::uint16_t>(fcb + i)), ' ');
    }
    std::string tail;
    for (const std::string& argument : options_.arguments) tail += " " + argument;
    if (tail.size() > 126) {
        fail("the command line is longer than the 126 characters DOS passes");
        tail.resize(126);
    }
    memory_.set_byte(at(0x80), static_cast<std::uint8_t>(tail.size()));
    for (std::size_t i = 0; i < tail.size(); ++i)
        memory_.set_byte(at(static_cast<std::uint16_t>(0x81 + i)), static_cast<std::uint8_t>(tail[i]));
    memory_.set_byte(at(static_cast<std::uint16_t>(0x81 + tail.size())), 0x0D);
    for (std::size_t i = 0; i < com_.size(); ++i)
        memory_.set_byte(at(static_cast<std::uint16_t>(kPspBytes + i)), com_[i]);

    // The stack at the top of the segment (or of the memory DOS gave), with
    // a 0 on it: a near return from the program reaches the int 20h at PSP:0.
    const std::uint32_t room = std::min<std::uint32_t>(program_end_ - program_base_, 0x10000);
    const auto sp = static_cast<std::uint16_t>(room - 2);
    memory_.set_word(at(sp), 0);
    for (int segment : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) set_reg(segment, psp);
    set_reg(UC_X86_REG_SP, sp);
    set_reg(UC_X86_REG_AX, 0);
    set_reg(UC_X86_REG_BX, 0);
    set_reg(UC_X86_REG_CX, 0x00FF);
    set_reg(UC_X86_REG_DX, psp);
    set_reg(UC_X86_REG_SI, kPspBytes);
    set_reg(UC_X86_REG_DI, sp);
    set_reg(UC_X86_REG_BP, 0x091C);
    std::uint64_t flags = 0x0202;  // interrupts on
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
}

// ---- the run ----------------------------------------------------------------

void Run::execute() {
    if (!script_error_.empty()) {
        result_.failures.push_back(script_error_);
        return;
    }
    if (!load_program() || !build_machine() || !map_memory()) return;
    set_up_pc();
    set_up_psp();
    if (stopped_) return;

    uc_hook hook;
    uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Run::on_interrupt), this, 1, 0);
    uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&Run::on_in), this, 1, 0, UC_X86_INS_IN);
    uc_hook_add(uc_, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(&Run::on_out), this, 1, 0, UC_X86_INS_OUT);
    uc_hook_add(uc_, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Run::on_bad_memory), this, 1, 0);
    if (options_.count_instructions) {
        uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Run::on_code), this, 1, 0);
        result_.mix.read_count_with(&Run::read_ecx, this);
        if (options_.on_watched_call)
            for (const std::uint16_t function : options_.watched_functions)
                watched_.emplace_back(physical(options_.load_segment, function), function);
    }

    const std::uint64_t start = physical(options_.load_segment, kPspBytes);
    const std::uint64_t timeout_us = static_cast<std::uint64_t>(options_.timeout_seconds) * 1'000'000;
    const uc_err error = uc_emu_start(uc_, start, kGuestMemoryBytes + 0x10000, timeout_us, 0);
    if (error != UC_ERR_OK && result_.failures.empty()) {
        result_.failures.push_back(std::string("the processor stopped: ") + uc_strerror(error) + where());
    } else if (!stopped_) {
        result_.failures.push_back("the run did not end within " + std::to_string(options_.timeout_seconds) +
                                   " seconds" + where());
    }
    finish();
}

void Run::on_write_outside(uc_engine*, uc_mem_type, std::uint64_t address, int size, std::int64_t, void* self) {
    Run& run = *static_cast<Run*>(self);
    if (run.stopped_) return;
    if (address >= run.program_base_ && address + static_cast<std::uint64_t>(size) <= run.program_end_) return;
    run.fail("the program wrote to " + std::to_string(size) + " byte(s) at physical " +
             hex(static_cast<unsigned>(address), 5) + ", outside its memory " + hex(run.program_base_, 5) + "-" +
             hex(run.program_end_ - 1, 5) + run.where());
}

// Before the instruction at `at` runs (and is counted): a watched call that
// returns here has ended, a watched function entered here has begun.
void Run::watch_calls(std::uint32_t at) {
    if (!calls_under_way_.empty() && calls_under_way_.back().return_to == at) {
        const std::uint16_t function = calls_under_way_.back().function;
        calls_under_way_.pop_back();
        options_.on_watched_call(function, true, result_.mix);
    }
    for (const auto& [entry, function] : watched_) {
        if (entry != at) continue;
        std::uint64_t sp = 0;
        uc_reg_read(uc_, UC_X86_REG_SP, &sp);
        const std::uint32_t top = physical(reg(UC_X86_REG_SS), static_cast<std::uint16_t>(sp));
        // A near call: the return is in the code segment of the call.
        calls_under_way_.push_back(WatchedCall{physical(reg(UC_X86_REG_CS), memory_.word(top)), function});
        options_.on_watched_call(function, false, result_.mix);
    }
}

// Returning false makes uc_emu_start() come back with an error, so this records the failure and
// sets stopped_ without calling stop(). "reached" covers what is neither a forbidden write nor a
// forbidden fetch.
bool Run::on_bad_memory(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* self) {
    Run& run = *static_cast<Run*>(self);
    const char* what = type == UC_MEM_WRITE_PROT ? "wrote to" : type == UC_MEM_FETCH_PROT ? "executed" : "reached";
    std::string text = std::string("the program ") + what + " " + std::to_string(size) + " byte(s) at physical " +
                       hex(static_cast<unsigned>(address), 5) + ", outside its memory";
    if (address >= kVideoMemory && address < kVideoMemory + kVideoMemoryBytes) text += " (the video memory: use the BIOS)";
    run.result_.failures.push_back(text + run.where());
    run.stopped_ = true;
    return false;
}

// Nothing of the first 4 KB but the keyboard ring may change under the
// program (the BIOS itself moves the cursor word).
void Run::check_low_memory() {
    // Compares with the copy from set_up_pc() and reports the first difference only. The ring's
    // exempt range, 0x41A to 0x43D, takes in the head and tail words, which damage() judges
    // instead.
    for (std::uint32_t address = 0; address < kPage; ++address) {
        const bool ring = address >= kBiosData + kRingHead && address < kBiosData + kRingEnd;
        const bool cursor = address == kBiosData + 0x50 || address == kBiosData + 0x51;
        if (ring || cursor || memory_.byte(address) == low_memory_[address]) continue;
        result_.failures.push_back("the program changed low memory at 0000:" + hex(address, 4) + " (" + hex(low_memory_[address], 2) + " -> " +
                                   hex(memory_.byte(address), 2) + ")");
        return;
    }
}

void Run::finish() {
    check_low_memory();
    if (auto damage = keyboard_.damage()) result_.failures.push_back(*damage);
    for (std::size_t number = 0; number < 2; ++number)
        if (sim::Drive* drive = machine_->drive(number))
            if (auto synced = drive->sync_to_host(); !synced) result_.failures.push_back(synced.error());
    result_.violation_count = machine_->violations().size() + machine_->violation_log().dropped();
    if (result_.violation_count != 0) result_.violations = machine_->violation_report();
    result_.adapter_commands = machine_->commands();
    result_.keys_left = typist_.keys_left();

    platform::TextScreen screen;
    for (int row = 0; row < kTextRows; ++row)
        for (int column = 0; column < kTextColumns; ++column) {
            screen.set_cursor(static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column));
            screen.write_character(video_.character_at(row, column), video_.attribute_at(row, column));
        }
    result_.screen = platform::screen_text(screen);
    machine_.reset();  // closes the images
}

// ---- BIOS and DOS -----------------------------------------------------------

void Run::interrupt(std::uint32_t number) {
    // Processor exceptions arrive here as well as int instructions: a division by zero comes as
    // number 0 and ends in the default case. A near return from the program reaches int 20h and is
    // reported as a failure.
    switch (number) {
    case 0x10: video_service(); break;
    case 0x16: keyboard_service(); break;
    case 0x21: dos_service(); break;
    case 0x20: fail("the program ended by int 20h, not by int 21h AH=4Ch with a status" + where()); break;
    default: fail("interrupt " + hex(number, 2) + "h is none of the services the program may use" + where()); break;
    }
}

void Run::video_service() {
    const std::uint8_t function = high(UC_X86_REG_AX);
    // These take the display page in BH. For the scrolls, 06h and 07h, BH is the attribute of the
    // blanked lines, so it must not be checked as a page.
    const bool page_function = function == 0x02 || function == 0x03 || function == 0x09;
    if (page_function && high(UC_X86_REG_BX) != 0) {
        fail("int 10h AH=" + hex(function, 2) + "h on display page " + hex(high(UC_X86_REG_BX), 2) + "h, not page 0" +
             where());
        return;
    }
    switch (function) {
    case 0x02:
        video_.set_cursor(high(UC_X86_REG_DX), low(UC_X86_REG_DX));
        break;
    case 0x03:
        // DH is the row and DL the column: row 5, column 10 is 050A.
        set_reg(UC_X86_REG_DX, static_cast<std::uint16_t>(video_.cursor_row() << 8 | video_.cursor_column()));
        set_reg(UC_X86_REG_CX, video_.cursor_type());
        break;
    case 0x06:
    case 0x07: {
        const std::uint8_t lines = low(UC_X86_REG_AX);
        const std::uint8_t attribute = high(UC_X86_REG_BX);
        // CX and DX hold the window's corners, row in the high byte: CX 0205 and DX 0A14 mean rows
        // 2 to 10, columns 5 to 20.
        const std::uint16_t cx = reg(UC_X86_REG_CX);
        const std::uint16_t dx = reg(UC_X86_REG_DX);
        const auto top = static_cast<std::uint8_t>(cx >> 8), left = static_cast<std::uint8_t>(cx);
        const auto bottom = static_cast<std::uint8_t>(dx >> 8), right = static_cast<std::uint8_t>(dx);
        if (function == 0x06) video_.scroll_up(lines, attribute, top, left, bottom, right);
        else video_.scroll_down(lines, attribute, top, left, bottom, right);
        break;
    }
    case 0x09:
        video_.write_character(low(UC_X86_REG_AX), low(UC_X86_REG_BX), reg(UC_X86_REG_CX));
        break;
    default:
        fail("int 10h AH=" + hex(function, 2) + "h is not a video service the program may use" + where());
        break;
    }
}

// Asked before the ring is used, because the program can write the head and tail itself. With a
// head that is not a slot, take() would return some other word of memory as a key.
bool Run::keyboard_sound() {
    if (auto damage = keyboard_.damage()) {
        fail(*damage + where());
        return false;
    }
    return true;
}

std::optional<std::uint16_t> Run::wait_key() {
    if (!keyboard_sound()) return std::nullopt;
    // Keys already in the ring are used up before the script is asked, so a key the program put
    // back itself comes first.
    while (keyboard_.empty()) {
        if (!typist_.wait_for_key(keyboard_)) {
            // As the host's headless front end: the screen as it stands, status 3.
            result_.key_script_used_up = true;
            end(kKeyScriptUsedUp);
            return std::nullopt;
        }
    }
    // Measured before the key is taken, so it counts too: a plain wait gives 1, and only typing
    // ahead gives more.
    result_.most_keys_waiting = std::max(result_.most_keys_waiting, keyboard_.waiting());
    const std::uint16_t key = keyboard_.take();
    if (options_.on_key_taken) options_.on_key_taken(key, result_.mix);
    return key;
}

void Run::keyboard_service() {
    const std::uint8_t function = high(UC_X86_REG_AX);
    if (function != 0x00) {
        fail("int 16h AH=" + hex(function, 2) + "h is not a keyboard service the program may use" + where());
        return;
    }
    // The whole word goes to AX, scan code in AH and character in AL: Enter is 1C0D. Without a key
    // the run is over and AX is left alone.
    if (const auto key = wait_key()) set_reg(UC_X86_REG_AX, *key);
}

// DOS's console output: the BIOS teletype, with DOS's tab stops every 8 columns.
void Run::dos_output(std::uint8_t character) {
    if (character == 0x09) {
        // At least one blank is written, even on a tab stop: column 5 goes to 8 and column 8 to
        // 16. From column 77 three blanks wrap to column 0 of the next row, which also ends the
        // loop.
        do {
            video_.teletype(' ');
        } while (video_.cursor_column() % 8 != 0);
        return;
    }
    if (video_.teletype(character)) ++result_.bells;
}

void Run::dos_service() {
    const std::uint8_t function = high(UC_X86_REG_AX);
    switch (function) {
    case 0x02:
        dos_output(low(UC_X86_REG_DX));
        set_low(UC_X86_REG_AX, low(UC_X86_REG_DX));
        break;
    case 0x40: {
        if (reg(UC_X86_REG_BX) != 1) {
            fail("int 21h AH=40h to handle " + std::to_string(reg(UC_X86_REG_BX)) + ", not standard output (1)" +
                 where());
            return;
        }
        const std::uint16_t count = reg(UC_X86_REG_CX);
        const std::uint16_t ds = reg(UC_X86_REG_DS);
        const std::uint16_t dx = reg(UC_X86_REG_DX);
        // The offset wraps within the segment, as the processor's would: with DX FFFF the second
        // byte comes from offset 0.
        for (std::uint16_t i = 0; i < count; ++i)
            dos_output(memory_.byte(physical(ds, static_cast<std::uint16_t>(dx + i))));
        // All the bytes are reported as written and carry is cleared, which is how DOS signals
        // success.
        set_reg(UC_X86_REG_AX, count);
        set_carry(false);
        break;
    }
    case 0x08: {
        // An extended key is two reads: 0, then its scan code.
        if (pending_scan_code_) {
            set_low(UC_X86_REG_AX, *pending_scan_code_);
            pending_scan_code_.reset();
            break;
        }
        const auto key = wait_key();
        if (!key) return;
        const auto character = static_cast<std::uint8_t>(*key);
        // Looked at before AL is set, so the program never receives the character.
        if (character == 0x03) {
            fail("Ctrl-C was typed: DOS would end the program here" + where());
            return;
        }
        // F1 is 3B00 in the ring: this read returns 0, and the next one returns 3B without
        // touching the ring.
        if (character == 0) pending_scan_code_ = static_cast<std::uint8_t>(*key >> 8);
        set_low(UC_X86_REG_AX, character);
        break;
    }
    case 0x0B:
        // A status test costs the machine a port access's time, as on the host.
        ++result_.status_tests;
        machine_->keyboard_tested();
        if (!keyboard_sound()) return;
        typist_.status_test(keyboard_);
        // Looked up after status_test(), so the test that types a poll key already reports it. The
        // second half of an extended key counts as waiting, although the ring may be empty.
        set_low(UC_X86_REG_AX, (pending_scan_code_ || !keyboard_.empty()) ? 0xFF : 0x00);
        break;
    case 0x4C:
        end(low(UC_X86_REG_AX));
        break;
    default:
        fail("int 21h AH=" + hex(function, 2) + "h is not a DOS service the program may use" + where());
        break;
    }
}

// ---- ports and DMA ----------------------------------------------------------

// The machine checks the interrupt flag around its devices' sequences: it
// follows the processor's, as cli/sti/popf left it.
void Run::sync_interrupt_flag() {
    std::uint64_t flags = 0;
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &flags);
    const bool enabled = (flags & kInterruptFlag) != 0;
    // The machine is told only of changes, and only at a port access: a cli and sti with no port
    // access between them go unnoticed.
    if (enabled == machine_->interrupts_enabled()) return;
    if (enabled) machine_->enable_interrupts();
    else machine_->disable_interrupts();
}

std::uint32_t Run::port_in(std::uint16_t port, int size) {
    // After a stop the hook may still be called; the machine is not read then, as a read can
    // change a device's state.
    if (stopped_) return 0xFF;
    ++result_.port_accesses;
    sync_interrupt_flag();
    std::uint16_t value = 0;
    if (size == 1) value = machine_->read_byte(port);
    else if (size == 2) value = machine_->read_word(port);
    else fail("a " + std::to_string(size * 8) + "-bit in from port " + hex(port, 3) + "h" + where());
    // Called after the read, when the value is known, and before the processor has it.
    if (options_.on_port_access)
        options_.on_port_access(PortAccess{port, value, static_cast<std::uint8_t>(size), false, instructions(), &result_.mix});
    return value;
}

void Run::port_out(std::uint16_t port, int size, std::uint32_t value) {
    if (stopped_) return;
    ++result_.port_accesses;
    sync_interrupt_flag();
    // Called before the write, so an observer sees the access ahead of whatever the machine does
    // because of it.
    if (options_.on_port_access)
        options_.on_port_access(
            PortAccess{port, static_cast<std::uint16_t>(value), static_cast<std::uint8_t>(size), true, instructions(), &result_.mix});
    if (size == 1) machine_->write_byte(port, static_cast<std::uint8_t>(value));
    else if (size == 2) machine_->write_word(port, static_cast<std::uint16_t>(value));
    else fail("a " + std::to_string(size * 8) + "-bit out to port " + hex(port, 3) + "h" + where());
}

// The system's DMA controller counts its address in 16 bits within a 64 KB
// page: a transfer that crosses a page's end wraps within the page on a real
// PC and reads the wrong memory. Nor may it reach beyond the program's memory.
std::optional<std::span<std::uint8_t>> Run::dma_memory(std::uint32_t address, std::size_t length) {
    // Must come first: with length 0 the last address below would lie before the first, and at
    // address 0 it would wrap to FFFFFFFF.
    if (length == 0) return std::span<std::uint8_t>();
    const std::uint32_t last = address + static_cast<std::uint32_t>(length) - 1;
    // Address 0x1FF00 with 0x200 bytes ends at 0x200FF: pages 1 and 2 differ, and the boundary
    // named is 20000.
    if ((address >> 16) != (last >> 16)) {
        fail("a DMA transfer of " + std::to_string(length) + " bytes at physical " + hex(address, 5) +
             " crosses the 64 KB boundary at " + hex(last & 0xFF0000, 5) + where());
        return std::nullopt;
    }
    if (address < program_base_ || last >= program_end_) {
        fail("a DMA transfer of " + std::to_string(length) + " bytes at physical " + hex(address, 5) +
             " lies outside the program's memory (" + hex(program_base_, 5) + "-" + hex(program_end_ - 1, 5) + ")" +
             where());
        return std::nullopt;
    }
    // Only transfers that pass both checks are recorded, in the order they were asked for.
    result_.dma_transfers.push_back(DmaTransfer{address, static_cast<std::uint32_t>(length)});
    // Points into the guest memory itself, so what a device stores there is at once what the
    // program reads.
    return std::span<std::uint8_t>(memory_.data() + address, length);
}

}  // namespace

std::string DosRunResult::report() const {
    std::string text;
    if (ended) text += "ended with status " + std::to_string(exit_status) + (key_script_used_up ? " (key script used up)" : "") + "\n";
    else text += "did not end\n";
    // Failures come before violations and the screen, so the reason a run broke off is read first.
    for (const std::string& failure : failures) text += "harness: " + failure + "\n";
    if (violation_count != 0)
        text += "the simulated machine recorded " + std::to_string(violation_count) + " protocol violation(s):\n" +
                violations;
    text += "screen:\n" + screen;
    return text;
}

// A new Run for each call: memory, machine and keys start afresh, and only the image files carry
// anything from one run to the next.
DosRunResult run_dos_program(const DosRunOptions& options) {
    DosRunResult result;
    Run run(options, result);
    run.execute();
    return result;
}

std::string dos_com_path() {
    // The environment is asked on each call and wins over the built-in path; a variable set to
    // nothing counts as unset.
    if (const char* path = std::getenv("QUARNEX_DOS_COM"); path != nullptr && *path != '\0') return path;
    return QUARNEX_DOS_COM;
}

std::string dos_grown_com_path() {
    const std::string program = dos_com_path();
    const std::size_t slash = program.find_last_of('/');
    return (slash == std::string::npos ? std::string() : program.substr(0, slash + 1)) + "GROWN.COM";
}

}  // namespace quarnex::test::dos
