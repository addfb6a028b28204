// Runs the DOS program QUARNEX.COM itself: a CPU emulator (unicorn) executes
// its 16-bit code in 1 MB of guest memory, as DOS would have loaded it (the
// PSP at the load segment with the command tail and the top of memory, the
// program at seg:0100, the stack at the top of the segment, every other byte
// a pattern, not zero). The program's memory runs from its PSP to the top of
// memory, to the byte. Its `in` and
// `out` go to the simulated machine, whose DMA reaches the guest memory; its
// BIOS and DOS calls are answered here as a PC answers them (bios_video.h,
// bios_keyboard.h). Whatever else it does is a failure of the run: another
// interrupt or service, a port no device takes (a protocol violation of the
// machine), a DMA transfer across a 64 KB boundary or outside the program's
// memory, a write outside its memory and the keyboard ring.
//
// The options are the host build's: the same disk images, faults and key
// script give the same run, and the result is the host's headless dump of
// the screen and its exit status (3 when the key script is used up).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/dos_harness/instruction_mix.h"

namespace quarnex::test::dos {

// Where DOS 5 with a few drivers loads a program; any segment works.
inline constexpr std::uint16_t kDefaultLoadSegment = 0x0CB0;
// 640 KB of conventional memory.
inline constexpr std::uint16_t kDefaultTopOfMemory = 0xA000;
// What every byte of memory holds before the program sets it, as DOS leaves
// memory uncleared: int3, should it be run.
inline constexpr std::uint8_t kUnsetMemory = 0xCC;

// One port access as the program made it, for the benchmark's accounting.
struct PortAccess {
    std::uint16_t port;
    std::uint16_t value;
    std::uint8_t width;  // 1 or 2 bytes
    bool write;
    std::uint64_t instructions;  // executed before it (with counting on)
    const InstructionMix* mix;   // the instructions so far, by kind
};

struct DosRunOptions {
    std::string com_path;
    std::vector<std::string> arguments;  // the command line, as the host's positional arguments
    std::string keys;                    // a key script in the host's notation
    // The script's keys from this one on are typed ahead (ScriptTypist,
    // bios_keyboard.h); by default one at a time, as the host types them.
    std::size_t type_ahead_from = static_cast<std::size_t>(-1);
    std::string disk0;                   // image file of drive 0 (opened read-write)
    std::string disk1;                   // empty: no drive 1
    std::vector<std::string> faults;     // --fault specs
    bool no_adapter = false;
    std::uint16_t load_segment = kDefaultLoadSegment;
    std::uint16_t top_of_memory = kDefaultTopOfMemory;
    int timeout_seconds = 600;
    // Counts every instruction (slower); the benchmark's.
    bool count_instructions = false;
    std::function<void(const PortAccess&)> on_port_access;
    // A key taken by the program (int 16h or DOS input), with the instructions so far.
    std::function<void(std::uint16_t key, const InstructionMix& mix)> on_key_taken;
    // Functions of the program whose calls are reported, with counting on:
    // their offsets in the program's segment (the linker map's addresses).
    // Each call is reported as its first instruction is about to run and
    // again as the instruction it returns to is, with the instructions so
    // far; the return is found from the 32-bit return address a near call
    // of g++'s 16-bit code leaves on the stack.
    std::vector<std::uint16_t> watched_functions;
    std::function<void(std::uint16_t function, bool returned, const InstructionMix& mix)> on_watched_call;
};

struct DmaTransfer {
    std::uint32_t address;
    std::uint32_t bytes;
};

struct DosRunResult {
    bool ended = false;  // by exit or by the script's end, not by a failure
    int exit_status = -1;
    bool key_script_used_up = false;
    std::string screen;                 // the host's headless dump of B800:0000
    std::vector<std::string> failures;  // what the harness refused, in order
    std::size_t violation_count = 0;    // the simulated machine's protocol violations
    std::string violations;             // one a line
    std::size_t keys_left = 0;
    int most_keys_waiting = 0;  // in the ring at once, when a key was taken
    unsigned bells = 0;
    std::uint32_t adapter_commands = 0;
    std::uint64_t port_accesses = 0;
    std::uint64_t status_tests = 0;  // int 21h AH=0Bh
    std::vector<DmaTransfer> dma_transfers;
    InstructionMix mix;  // filled when counting

    // Everything a failing comparison should show: how it ended, the
    // failures, the violations and the screen.
    std::string report() const;
};

DosRunResult run_dos_program(const DosRunOptions& options);

// The .COM file the tests run: $QUARNEX_DOS_COM when set, else the path the
// build gave (build/dos/QUARNEX.COM of the checkout).
std::string dos_com_path();
// The same program with 20 KB more code and 12 KB more data planted in it,
// which the DOS build makes beside it: GROWN.COM.
std::string dos_grown_com_path();

}  // namespace quarnex::test::dos
