// The DOS program's own machine code, counted: the harness runs QUARNEX.COM
// (make dos) with every instruction counted and sorted by kind, through a
// whole format and verify of the default drive (615 x 4 x 17, by DMA) and
// through the surface test by programmed I/O, and works out from the mix
// what the same code would take on a 16 MHz 80386 (the clock table of
// tests/dos_harness/clocks_386.cpp, with an allowance for the BIOS and DOS
// code the harness does not run), beside the time one sector takes to pass
// under the head at 3,600 rpm, and the interleave that leaves the program
// time enough with one sector buffer in the adapter and with two. See
// bench/README.md.
//
// The surface test's fill of the test pattern is timed apart, call by call,
// from the linker map's address of its function (QUARNEX.map beside the
// .COM, or --map=).
//
//   build/release/bench/dos_program_bench [--com=QUARNEX.COM] [--map=QUARNEX.map] [--cylinders=N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "sim/drive/default_image.h"
#include "tests/dos_harness/dos_run.h"

namespace {

using quarnex::test::dos::DosRunOptions;
using quarnex::test::dos::DosRunResult;
using quarnex::test::dos::InstructionMix;
using quarnex::test::dos::PortAccess;

// Two full runs of the program are measured through callbacks: the harness reports each port
// access and each key taken, and Counting turns them into Marks, running totals of instructions
// and 386 clocks. A phase is the stretch between two keys, so its cost is one Mark subtracted from
// another. Data-port words are also grouped into sectors, which gives the cost of a sector's
// transfer and of the step to the next sector. check() must pass before main indexes the recorded
// keys, and each run gets its own Counting and a new disk image.
constexpr std::uint16_t kDataPort = 0x320;
constexpr std::uint16_t kStatusPort = 0x322;
constexpr std::uint16_t kRequestPort = 0x324;
constexpr std::uint8_t kRequestCcb = 0x80;
// The first three words written after a request are the command block, not sector data, so they
// are left out of the sector count.
constexpr std::uint16_t kCcbWords = 3;
constexpr std::uint16_t kSectorWords = 256;
constexpr double kClockHz = 16e6;
constexpr double kRevolutionMs = 1000.0 / 60.0;  // 3,600 rpm
constexpr double kTrackBytes = 10416;            // 5 Mbit/s MFM over one revolution
// 17 slots of 569 bytes take 9,673 of the track's 10,416 bytes; the remaining 743 belong to no
// slot.
constexpr double kSlotBytes = 569;               // one sector's share of a 17-sector track
constexpr double kDataBytes = 512;

// What the harness cannot count: the BIOS's and DOS's own code. Each int
// 21h, 16h or 10h is answered by the harness, so the mix costs a service as
// its int instruction alone. The allowance for the rest (the handler, its
// iret, for a DOS call its dispatcher and console driver) is a guess at the
// size of that code, not a measurement: some 300 instructions a DOS call and
// 150 a BIOS call, at about 6 clocks an instruction.
constexpr double kDosCallAllowance = 2000;
constexpr double kBiosCallAllowance = 1000;

// A point of the run: instructions, 386 clocks and services called so far.
struct Mark {
    std::uint64_t instructions = 0;
    double clocks = 0;
    std::uint64_t dos_calls = 0;   // int 21h
    std::uint64_t bios_calls = 0;  // int 10h and 16h

    static Mark of(const InstructionMix& m) {
        return Mark{m.total(), m.clocks_386(), m.interrupts(0x21), m.interrupts(0x10) + m.interrupts(0x16)};
    }
    // The allowance for the services called from `from` to here.
    double allowance_since(const Mark& from) const {
        return static_cast<double>(dos_calls - from.dos_calls) * kDosCallAllowance +
               static_cast<double>(bios_calls - from.bios_calls) * kBiosCallAllowance;
    }
};

// A last mark still at zero instructions means the sector's 256th word never came; the surface
// summary leaves such a sector out.
struct Sector {
    Mark first;  // its first data word
    Mark last;   // its last
    // The count is taken and cleared at a sector's first word, so it also covers status reads made
    // while the previous sector's own words were going out.
    std::uint64_t status_reads_before = 0;  // since the previous sector's last word
};

// A span of the run between two marks.
struct Span {
    Mark from, to;
};

struct Counting {
    const InstructionMix* mix = nullptr;
    std::vector<Span> fills;  // each call of the pattern fill, entry to return
    std::vector<Mark> keys;      // each key the program took
    std::vector<Mark> commands;  // each CCB request
    std::vector<std::size_t> sectors_of_command;
    std::vector<Sector> sectors;  // whole sectors written through the data port
    std::uint16_t words_since_request = 0;
    std::uint64_t status_reads = 0;

    Mark now() const { return Mark::of(*mix); }

    void port(const PortAccess& a) {
        mix = a.mix;
        if (!a.write && a.port == kStatusPort) ++status_reads;
        if (a.write && a.port == kRequestPort && (a.value & kRequestCcb)) {
            commands.push_back(now());
            words_since_request = 0;
            return;
        }
        if (!a.write || a.port != kDataPort || a.width != 2) return;
        const std::uint16_t word = words_since_request++;
        if (word < kCcbWords) return;
        const std::uint16_t in_sector = static_cast<std::uint16_t>((word - kCcbWords) % kSectorWords);
        if (in_sector == 0) {
            sectors.push_back(Sector{now(), {}, status_reads});
            status_reads = 0;
        } else if (in_sector == kSectorWords - 1) {
            sectors.back().last = now();
        }
    }
};

// The span between two marks. The command count is not derived from them here: main fills it from
// commands_between(), or from the harness's own total for the whole run.
struct Phase {
    const char* name;
    Mark from, to;
    std::size_t commands = 0;
};

void print_phase(const Phase& p, const char* per_what, std::size_t per_count) {
    const double instructions = static_cast<double>(p.to.instructions - p.from.instructions);
    const double clocks = p.to.clocks - p.from.clocks;
    const double allowance = p.to.allowance_since(p.from);
    std::printf("  %-22s %14.0f instructions, %8zu adapter commands: %8.0f instructions a command",
                p.name, instructions, p.commands, p.commands ? instructions / static_cast<double>(p.commands) : 0.0);
    if (per_count) std::printf(", %8.0f a %s", instructions / static_cast<double>(per_count), per_what);
    std::printf("\n  %-22s %14.0f 386 clocks (%.2f clocks an instruction): %.1f s at 16 MHz\n", "", clocks,
                clocks / instructions, clocks / kClockHz);
    std::printf("  %-22s %14.0f with the services' allowance (%llu DOS calls, %llu BIOS calls): %.1f s at 16 MHz\n", "",
                clocks + allowance, static_cast<unsigned long long>(p.to.dos_calls - p.from.dos_calls),
                static_cast<unsigned long long>(p.to.bios_calls - p.from.bios_calls), (clocks + allowance) / kClockHz);
}

// Both ends are inclusive and compared by instruction count, not by clocks.
std::size_t commands_between(const Counting& c, const Mark& from, const Mark& to) {
    std::size_t n = 0;
    for (const Mark& m : c.commands)
        if (m.instructions >= from.instructions && m.instructions <= to.instructions) ++n;
    return n;
}

constexpr std::string_view kFillFunction = "quarnex::fill_test_pattern(quarnex::TestPhase const&)";

// A function's offset in the program's segment, from the linker map's line
// "0x<address>  <its name>".
std::optional<std::uint16_t> map_address(const std::string& map, std::string_view function) {
    std::ifstream in(map);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string address;
        words >> address >> std::ws;
        std::string name;
        std::getline(words, name);
        if (name == function && address.starts_with("0x")) return static_cast<std::uint16_t>(std::stoul(address, nullptr, 16));
    }
    return std::nullopt;
}

DosRunResult run(const std::string& com, const std::string& image, const std::string& keys,
                 const std::vector<std::string>& arguments, Counting& counting, double& seconds,
                 std::optional<std::uint16_t> fill = std::nullopt) {
    DosRunOptions options;
    if (fill) {
        options.watched_functions = {*fill};
        options.on_watched_call = [&](std::uint16_t, bool returned, const InstructionMix& mix) {
            if (returned) counting.fills.back().to = Mark::of(mix);
            else counting.fills.push_back(Span{Mark::of(mix), {}});
        };
    }
    options.com_path = com;
    options.disk0 = image;
    options.keys = keys;
    options.arguments = arguments;
    options.count_instructions = true;
    options.timeout_seconds = 3000;
    options.on_port_access = [&](const PortAccess& a) { counting.port(a); };
    options.on_key_taken = [&](std::uint16_t, const InstructionMix& mix) { counting.keys.push_back(Mark::of(mix)); };
    const auto start = std::chrono::steady_clock::now();
    DosRunResult result = quarnex::test::dos::run_dos_program(options);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return result;
}

// The key count matters as much as the failures: main reads keys by index up to 5, and a run that
// took fewer keys than its script holds would put the phase limits in the wrong place or past the
// end.
bool check(const DosRunResult& r, std::size_t keys_expected, const Counting& c) {
    if (!r.failures.empty() || r.violation_count != 0 || !r.ended || c.keys.size() < keys_expected) {
        std::fprintf(stderr, "dos_program_bench: the run failed (%zu keys taken):\n%s", c.keys.size(), r.report().c_str());
        return false;
    }
    return true;
}

void print_mix(const InstructionMix& mix) {
    std::printf("  instruction mix (form, count, share, 386 clocks each and in all, the figure's source):\n");
    for (const std::string& line : mix.table()) std::printf("    %s\n", line.c_str());
    std::printf("    + m of the transfers of control: %.2f components on average\n", mix.mean_m());
    std::printf("    int 21h %llu, int 16h %llu, int 10h %llu (each costed as its int alone; allowance %.0f clocks a DOS"
                " call, %.0f a BIOS call)\n",
                static_cast<unsigned long long>(mix.interrupts(0x21)), static_cast<unsigned long long>(mix.interrupts(0x16)),
                static_cast<unsigned long long>(mix.interrupts(0x10)), kDosCallAllowance, kBiosCallAllowance);
}

// The pattern fills of the surface test (one before each phase's writes,
// four a cylinder): a fill on average, and all of them against the test.
void print_fills(const Counting& c, const Phase& surface, const std::string& map, std::optional<std::uint16_t> fill) {
    if (!fill) {
        std::printf("  the pattern fills: not timed (no %s in %s)\n", std::string(kFillFunction).c_str(), map.c_str());
        return;
    }
    std::size_t fills = 0;
    double instructions = 0, clocks = 0;
    for (const Span& f : c.fills) {
        const bool returned = f.to.instructions >= f.from.instructions;
        if (!returned || f.from.instructions < surface.from.instructions || f.to.instructions > surface.to.instructions)
            continue;
        ++fills;
        instructions += static_cast<double>(f.to.instructions - f.from.instructions);
        clocks += f.to.clocks - f.from.clocks;
    }
    const double n = static_cast<double>(fills ? fills : 1);
    const double test_instructions = static_cast<double>(surface.to.instructions - surface.from.instructions);
    const double test_clocks = surface.to.clocks - surface.from.clocks;
    std::printf("  the pattern fills (%zu, entry to return): %.0f instructions a fill, %.0f 386 clocks = %.3f ms at 16 MHz;"
                " in all %.0f instructions (%.1f %% of the test's), %.1f M clocks (%.1f %%) = %.2f s\n",
                fills, instructions / n, clocks / n, clocks / n / kClockHz * 1000, instructions,
                100.0 * instructions / test_instructions, clocks / 1e6, 100.0 * clocks / test_clocks, clocks / kClockHz);
}

std::string fresh_default_image(const std::filesystem::path& dir) {
    const std::string path = (dir / "drive0.img").string();
    std::filesystem::remove(path);
    auto made = quarnex::sim::open_or_create_image(path);
    if (!made) {
        std::fprintf(stderr, "dos_program_bench: %s\n", made.error().c_str());
        std::exit(1);
    }
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    std::string com = quarnex::test::dos::dos_com_path();
    std::string cylinders = "615";
    std::string map;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (a.starts_with("--com=")) com = std::string(a.substr(6));
        else if (a.starts_with("--map=")) map = std::string(a.substr(6));
        else if (a.starts_with("--cylinders=")) cylinders = std::string(a.substr(12));
    }
    if (map.empty()) map = std::filesystem::path(com).replace_extension(".map").string();
    const std::optional<std::uint16_t> fill = map_address(map, kFillFunction);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("dos_program_bench." + std::to_string(getpid()));
    std::filesystem::create_directories(dir);

    std::printf("QUARNEX.COM in the harness: %s\n\n", com.c_str());

    // Format then verify, by DMA: f Enter formats, Enter after its summary;
    // v Enter verifies, Enter after its summary; q Enter quits.
    {
        Counting c;
        double seconds = 0;
        const std::string image = fresh_default_image(dir);
        DosRunResult r = run(com, image, "f{Enter}{Enter}v{Enter}{Enter}q{Enter}",
                             {"0", cylinders, "4", "17", "306", "1", "0", "0", "n", "d"}, c, seconds);
        if (!check(r, 8, c)) return 1;
        const std::size_t tracks = static_cast<std::size_t>(std::stoul(cylinders)) * 4;
        Phase format{"format (by DMA)", c.keys[1], c.keys[2]};
        Phase verify{"verify (3 reads a track)", c.keys[4], c.keys[5]};
        format.commands = commands_between(c, format.from, format.to);
        verify.commands = commands_between(c, verify.from, verify.to);
        Phase all{"whole run", Mark{}, Mark::of(r.mix), r.adapter_commands};
        std::printf("Format and verify of the default drive (%s x 4 x 17, interleave 1), %.1f s in the harness:\n",
                    cylinders.c_str(), seconds);
        print_phase(format, "track", tracks);
        print_phase(verify, "track", tracks);
        print_phase(all, "track", 0);
        print_mix(r.mix);
        std::printf("\n");
    }

    // The surface test by programmed I/O: s Enter runs it, Enter after its
    // summary, q Enter quits.
    {
        Counting c;
        double seconds = 0;
        const std::string image = fresh_default_image(dir);
        DosRunResult r = run(com, image, "f{Enter}{Enter}s{Enter}{Enter}q{Enter}",
                             {"0", cylinders, "4", "17", "306", "1", "0", "0", "n", "p"}, c, seconds, fill);
        if (!check(r, 8, c)) return 1;
        Phase surface{"surface test (by PIO)", c.keys[4], c.keys[5]};
        surface.commands = commands_between(c, surface.from, surface.to);
        std::size_t sectors = 0;
        double words_instructions = 0, words_clocks = 0, cycle_instructions = 0, cycle_clocks = 0, cycle_allowance = 0;
        std::size_t cycles = 0;
        std::uint64_t polls = 0, cycle_dos_calls = 0;
        for (std::size_t i = 0; i < c.sectors.size(); ++i) {
            const Sector& s = c.sectors[i];
            if (s.first.instructions < surface.from.instructions || s.last.instructions == 0) continue;
            ++sectors;
            words_instructions += static_cast<double>(s.last.instructions - s.first.instructions);
            words_clocks += s.last.clocks - s.first.clocks;
            // From one sector's first word to the next one's, inside one command.
            if (i + 1 < c.sectors.size() && c.sectors[i + 1].first.instructions > s.first.instructions) {
                // No command request between them: the first request after
                // this sector's first word comes after the next one's.
                const Mark& next = c.sectors[i + 1].first;
                const auto request = std::upper_bound(
                    c.commands.begin(), c.commands.end(), s.first.instructions,
                    [](std::uint64_t at, const Mark& m) { return at < m.instructions; });
                if (request == c.commands.end() || request->instructions >= next.instructions) {
                    ++cycles;
                    cycle_instructions += static_cast<double>(next.instructions - s.first.instructions);
                    cycle_clocks += next.clocks - s.first.clocks;
                    cycle_allowance += next.allowance_since(s.first);
                    cycle_dos_calls += next.dos_calls - s.first.dos_calls;
                    polls += c.sectors[i + 1].status_reads_before;
                }
            }
        }
        std::printf("Surface test by PIO of the default drive (%s x 4 x 17), %.1f s in the harness:\n", cylinders.c_str(),
                    seconds);
        print_phase(surface, "sector written", sectors);
        const double n = static_cast<double>(sectors ? sectors : 1);
        const double m = static_cast<double>(cycles ? cycles : 1);
        std::printf("  sectors written by PIO: %zu\n", sectors);
        // A rep outsw is one instruction whatever its count: the clocks count
        // its 256 iterations.
        std::printf("  one sector's data phase (first to last of its 256 words): %.0f instructions after the first word"
                    " (a rep outsw is one), %.0f 386 clocks = %.3f ms at 16 MHz\n",
                    words_instructions / n, words_clocks / n, words_clocks / n / kClockHz * 1000);
        std::printf("  sector to sector inside a command (%zu pairs, %.1f status reads between): %.0f instructions, %.0f clocks = %.3f ms\n",
                    cycles, static_cast<double>(polls) / m, cycle_instructions / m, cycle_clocks / m,
                    cycle_clocks / m / kClockHz * 1000);
        const double needed_ms = (cycle_clocks + cycle_allowance) / m / kClockHz * 1000;
        std::printf("  the same with the services' allowance (%.2f DOS calls between): %.0f clocks = %.3f ms\n",
                    static_cast<double>(cycle_dos_calls) / m, (cycle_clocks + cycle_allowance) / m, needed_ms);
        const double byte_ms = kRevolutionMs / kTrackBytes;
        const double slot_ms = kSlotBytes * byte_ms;
        std::printf("  one sector under the head at 3,600 rpm: its slot (569 of 10,416 bytes) %.3f ms, its 512 data bytes %.3f ms\n",
                    slot_ms, kDataBytes * byte_ms);
        // With one sector buffer the adapter asks for the next sector once
        // the last is written: from the end of its data to the data field of
        // the sector `interleave` slots on.
        int one_buffer = 0;
        std::printf("  one sector buffer, from a sector's data to the next one's data field:");
        for (int interleave = 1; interleave <= 3; ++interleave) {
            const double window_ms = ((interleave - 1) * kSlotBytes + kSlotBytes - kDataBytes) * byte_ms;
            std::printf(" interleave %d %.3f ms;", interleave, window_ms);
            if (one_buffer == 0 && window_ms >= needed_ms) one_buffer = interleave;
        }
        if (one_buffer != 0) std::printf(" the program needs %.3f ms: interleave %d\n", needed_ms, one_buffer);
        else std::printf(" the program needs %.3f ms: an interleave above 3\n", needed_ms);
        // With two the program fills one while the other goes to the disk: a
        // sector a slot keeps up at interleave 1.
        std::printf("  two sector buffers: %.3f ms a sector against a slot's %.3f ms: interleave %d\n", needed_ms, slot_ms,
                    static_cast<int>(std::ceil(needed_ms / slot_ms)));
        print_fills(c, surface, map, fill);
        print_mix(r.mix);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
