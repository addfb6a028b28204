// Whole operations of the program on the simulated machine, each against a
// real disk image file in a temporary directory, with the baselines that say
// what the figures mean: a memcpy of the bytes the surface test writes and,
// where it is installed, badblocks -w over a file of the same size. Every
// figure is printed as a ratio too, and the summary at the end sets them
// against the targets.
//
//   format, verify (3 passes a track), surface test by DMA and by PIO, on the
//   default 615 x 4 x 17 drive and on a 1024 x 16 x 26 RLL drive;
//   heap allocations while an operation runs (counted by the malloc family,
//   which operator new uses too);
//   the terminal front end against the headless one, a whole format each;
//   start-up to the first screen of the built program (wall time and maximum
//   resident memory, as /usr/bin/time -v reports them), with the default and
//   the RLL image, and a format and verify of one track of the largest image.
//
// Run: make bench, or build/release/bench/operations_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "adapter/disk_initialisation.h"
#include "sim/drive/disk_image.h"
#include "sim/drive/track_record.h"
#include "console/screen_helpers.h"
#include "bench/bench_machine.h"
#include "bench/pseudo_terminal.h"
#include "terminal/terminal_front_end.h"
#include "state/program_state.h"
#include "surface/format_disk.h"
#include "surface/operation_screen.h"
#include "surface/sector_id_table.h"
#include "surface/write_patterns.h"
#include "surface/verify_disk.h"

#ifndef QUARNEX_BINARY
#define QUARNEX_BINARY "build/release/quarnex"
#endif

// ----------------------------------------------------------------------------
// Heap allocations: where the build counts them (QUARNEX_COUNTS_ALLOCATIONS,
// bench/CMakeLists.txt), by the malloc family of tests/heap, which the test
// of every operation's allocations uses too; a sanitizer build brings its own
// allocator, so nothing is counted there.
#ifdef QUARNEX_COUNTS_ALLOCATIONS
#include "tests/heap/counting_allocator.h"
#endif

namespace {

using namespace quarnex;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The process's CPU time in the kernel so far: what the operations cost in
// page faults and write-back of the image's mapping, beside their own work.
double system_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

std::size_t tracks_of(const bench::DriveShape& s) { return static_cast<std::size_t>(s.cylinders) * s.heads; }

// The bytes a surface test writes: ten passes over every numbered sector.
std::size_t surface_bytes(const bench::DriveShape& s) { return 10 * tracks_of(s) * s.sectors_per_track * 512; }

// ----------------------------------------------------------------------------
// Baselines, measured once before the operations.

struct Baselines {
    std::optional<double> badblocks_seconds;  // default drive, when installed
};
Baselines g_baselines;

// Ten copies of one pass worth of bytes, buffer to buffer: the bytes the
// surface test writes. The best of three.
double time_memcpy(std::size_t total) {
    const std::size_t pass = total / 10;
    std::vector<std::uint8_t> from(pass, 0x5A), to(pass, 0);
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < 10; ++i) {
            std::memcpy(to.data(), from.data(), pass);
            benchmark::DoNotOptimize(to.data());
        }
        benchmark::ClobberMemory();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

// The same bytes as the program moves them: out of one source the size of
// the format buffer (where every write's pattern stands), in the pieces the
// program hands over (a whole track, 8,704 bytes on the default drive, for a
// DMA command; 512 bytes, a sector, for each programmed I/O data phase), to
// where each sector's data lies in an image of the drive, track record by
// track record, in the surface test's order: cylinder by cylinder, each
// cylinder written ten times over (three, one, three and three writes of
// its four patterns) across its heads. The destination is the image file's
// size and touched before the clock starts, as the image's pages are in
// memory once the disk has been formatted. The fastest of three rounds.
double time_copy_like_the_program(const bench::DriveShape& s, std::size_t piece) {
    const sim::Geometry geometry{s.cylinders, s.heads, s.bytes_per_track};
    const sim::ImageLayout layout = sim::ImageLayout::of(geometry, 0);
    std::vector<std::uint8_t> from(kHeapBlockBytes, 0x5A);
    std::vector<std::uint8_t> to(layout.file_size, 0);
    const std::size_t track_bytes = static_cast<std::size_t>(s.sectors_per_track) * 512;
    const std::size_t data_at = sim::kRecordPrefixBytes + sim::kIdBytes * layout.max_ids;
    // Read at run time, so that the copy is the library's for any size, as
    // the program's is.
    volatile std::size_t piece_bytes = piece;
    const std::size_t step = piece_bytes;
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const auto start = Clock::now();
        for (std::size_t c = 0; c < s.cylinders; ++c) {
            for (int write = 0; write < 10; ++write) {
                for (std::size_t h = 0; h < s.heads; ++h) {
                    std::uint8_t* track = to.data() + layout.record_offset(c * s.heads + h) + data_at;
                    for (std::size_t at = 0; at < track_bytes; at += step)
                        std::memcpy(track + at, from.data() + at, std::min(step, track_bytes - at));
                }
                benchmark::DoNotOptimize(to.data());
            }
        }
        benchmark::ClobberMemory();
        best = std::min(best, seconds_since(start));
    }
    return best;
}

struct ProcessRun {
    int status = -1;
    double seconds = 0;
    long max_rss_kb = 0;
};

// The child's maximum resident memory is what /usr/bin/time reports: the
// rusage of a child spawned straight from this large process would count
// this process's pages shared before the exec.
ProcessRun run_process(const std::vector<std::string>& command, bool quiet = true) {
    bench::ScratchDir dir;
    const std::string usage_file = dir.file("usage");
    std::vector<std::string> args = command;
    const bool timed = access("/usr/bin/time", X_OK) == 0;
    if (timed) args.insert(args.begin(), {"/usr/bin/time", "-f", "%M", "-o", usage_file});
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    ProcessRun run;
    pid_t pid = -1;
    const auto start = Clock::now();
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return run;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.seconds = seconds_since(start);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.max_rss_kb = -1;
    if (timed) {
        std::ifstream in(usage_file);
        std::string line, last;
        while (std::getline(in, line))
            if (!line.empty()) last = line;  // "Command exited with non-zero status" comes first
        run.max_rss_kb = std::atol(last.c_str());
    }
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

bool installed(const char* program) {
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        if (access((std::string(dir) + program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

// badblocks -w: four patterns written over the file and read back, on a file
// the size of the drive's numbered sectors.
std::optional<double> time_badblocks(const bench::DriveShape& s) {
    if (!installed("badblocks")) return std::nullopt;
    bench::ScratchDir dir;
    const std::string file = dir.file("badblocks.bin");
    const std::size_t blocks = tracks_of(s) * s.sectors_per_track;
    {
        std::ofstream out(file, std::ios::binary);
        out.seekp(static_cast<std::streamoff>(blocks * 512 - 1));
        out.put(0);
    }
    double best = 1e9;
    for (int round = 0; round < 3; ++round) {
        const ProcessRun r = run_process({"badblocks", "-w", "-b", "512", file, std::to_string(blocks)});
        if (r.status != 0) return std::nullopt;
        best = std::min(best, r.seconds);
    }
    return best;
}

// ----------------------------------------------------------------------------
// The operations.

struct Drive {
    const char* name;
    bench::DriveShape shape;
};
constexpr Drive kDrives[] = {{"default", bench::kDefaultDrive}, {"rll", bench::kRllDrive}};

enum class Operation { Format, Verify, SurfaceDma, SurfacePio };

#ifdef QUARNEX_COUNTS_ALLOCATIONS
bool counter_sees_an_allocation() {
    quarnex::test::start_counting();
    {
        std::vector<std::uint8_t> probe(4096, 1);
        benchmark::DoNotOptimize(probe.data());
    }
    quarnex::test::stop_counting();
    return quarnex::test::allocations_counted() > 0;
}
#endif

void count_allocations(benchmark::State& st, std::uint64_t allocations) {
#ifdef QUARNEX_COUNTS_ALLOCATIONS
    st.counters["allocations"] = benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
#else
    (void)st;
    (void)allocations;
#endif
}

void run_operation(benchmark::State& st, const Drive& drive, Operation operation) {
    bench::ScratchDir dir;
    const std::string image = dir.file("drive.img");
    if (!bench::create_image(image, drive.shape)) {
        st.SkipWithError("cannot create the image");
        return;
    }
    std::string error;
    auto program = std::make_unique<bench::ProgramOnImage>(image, drive.shape, error);
    if (!program->ready()) {
        st.SkipWithError(error.c_str());
        return;
    }
    if (operation != Operation::Format) {
        // Verify and the surface test run on a formatted disk.
        program->keys("x");
        format_disk();
    }
    if (operation == Operation::SurfacePio) state.adapter_settings.data_mode = TransferMode::PioWord;
    // The surface test's baseline is taken beside it, in the same repetition,
    // so that what else the machine does weighs on both alike.
    const bool surface = operation == Operation::SurfaceDma || operation == Operation::SurfacePio;
    const double memcpy_seconds = surface ? time_memcpy(surface_bytes(drive.shape)) : 0.0;
    const std::size_t piece = operation == Operation::SurfaceDma ? drive.shape.sectors_per_track * 512u : 512u;
    const double copy_seconds = surface ? time_copy_like_the_program(drive.shape, piece) : 0.0;

    std::uint64_t allocations = 0;
    double kernel_seconds = 0;
    // The status reads the program makes a command: what the simulated
    // adapter's timing asks of it, which no change of speed may alter. (A
    // format's machine is made anew for each run: verify and the surface
    // test keep theirs.)
    const std::uint64_t polls_before = program->machine().status_polls();
    const std::uint32_t commands_before = program->machine().commands();
    for (auto _ : st) {
        if (operation == Operation::Format) {
            // Each format starts from a fresh, never formatted image.
            st.PauseTiming();
            program.reset();
            bench::create_image(image, drive.shape);
            program = std::make_unique<bench::ProgramOnImage>(image, drive.shape, error);
            st.ResumeTiming();
        }
        program->keys("x");
        const double kernel_before = system_seconds();
#ifdef QUARNEX_COUNTS_ALLOCATIONS
        quarnex::test::start_counting();
#endif
        switch (operation) {
        case Operation::Format: format_disk(); break;
        case Operation::Verify: verify_disk(); break;
        case Operation::SurfaceDma:
        case Operation::SurfacePio: surface_test(); break;
        }
#ifdef QUARNEX_COUNTS_ALLOCATIONS
        quarnex::test::stop_counting();
        allocations += quarnex::test::allocations_counted();
#endif
        kernel_seconds += system_seconds() - kernel_before;
    }
    if (program->violations() != 0) st.SkipWithError("the simulated machine recorded protocol violations");
    if (program->keys_left() != 0) st.SkipWithError("the operation did not end at its key wait");
    count_allocations(st, allocations);
    const std::uint32_t commands = program->machine().commands() - commands_before;
    if (operation != Operation::Format && commands != 0) {
        st.counters["status_reads_per_command"] =
            static_cast<double>(program->machine().status_polls() - polls_before) / commands;
    }
    if (surface) {
        st.counters["memcpy_ms"] = memcpy_seconds * 1000;
        st.counters["copy_ms"] = copy_seconds * 1000;
    }
    st.counters["kernel_ms"] = benchmark::Counter(kernel_seconds * 1000, benchmark::Counter::kAvgIterations);
    st.counters["us_per_track"] = benchmark::Counter(
        static_cast<double>(tracks_of(drive.shape)) * static_cast<double>(st.iterations()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Format(benchmark::State& st) { run_operation(st, kDrives[st.range(0)], Operation::Format); }
void BM_Verify(benchmark::State& st) { run_operation(st, kDrives[st.range(0)], Operation::Verify); }
void BM_SurfaceTestDma(benchmark::State& st) { run_operation(st, kDrives[st.range(0)], Operation::SurfaceDma); }
void BM_SurfaceTestPio(benchmark::State& st) { run_operation(st, kDrives[st.range(0)], Operation::SurfacePio); }

// ----------------------------------------------------------------------------
// The terminal front end against the headless one: a whole format each, but
// the final key wait (no key can be typed into the terminal at that moment).

std::unique_ptr<platform::FrontEnd> g_terminal;
std::string g_terminal_problem;

void format_without_the_last_key() {
    prepare_operation_screen(" FORMATTING DISK ", "Formatting cylinder: ");
    if (initialize_disk() != completion::Success) return;
    format_all_cylinders();
    print_at(15, 30, "Format complete.....");
    print_at(16, 30, "press any key to continue.");
}

void run_front_end_format(benchmark::State& st, bool terminal) {
    if (terminal && !g_terminal) {
        st.SkipWithError(("no terminal front end: " + g_terminal_problem).c_str());
        return;
    }
    bench::ScratchDir dir;
    const std::string image = dir.file("drive.img");
    bench::create_image(image, bench::kDefaultDrive);
    std::string error;
    bench::ProgramOnImage program(image, bench::kDefaultDrive, error, terminal ? g_terminal.get() : nullptr);
    if (!program.ready()) {
        st.SkipWithError(error.c_str());
        return;
    }
    format_without_the_last_key();  // the image's pages in place for every run
    for (auto _ : st) format_without_the_last_key();
}

void BM_FormatOnTheTerminal(benchmark::State& st) { run_front_end_format(st, true); }
void BM_FormatHeadless(benchmark::State& st) { run_front_end_format(st, false); }

// ----------------------------------------------------------------------------
// The built program as a process.

void BM_StartUpToTheFirstScreen(benchmark::State& st) {
    const bench::DriveShape shape = st.range(0) == 0 ? bench::kDefaultDrive : bench::kRllDrive;
    bench::ScratchDir dir;
    const std::string image = dir.file("drive.img");
    bench::create_image(image, shape);
    long rss = 0;
    for (auto _ : st) {
        // No keys: the program shows its first screen (the parameter form)
        // and ends when it waits for the first key.
        const ProcessRun r = run_process({QUARNEX_BINARY, "--disk=" + image, "--keys="});
        if (r.status != 3) {
            st.SkipWithError("the program did not stop at its first screen");
            break;
        }
        st.SetIterationTime(r.seconds);
        rss = std::max(rss, r.max_rss_kb);
    }
    st.counters["max_rss_MB"] = static_cast<double>(rss) / 1024.0;
}

// The largest RLL image the disk tool makes, 2048 x 16 (437 MiB): the program
// formats and verifies its first track only; the file must stay sparse.
void BM_OneTrackOfTheLargestImage(benchmark::State& st) {
    bench::ScratchDir dir;
    const std::string image = dir.file("largest.img");
    const bench::DriveShape largest{2048, 16, 26, sim::kRllBytesPerTrack};
    bench::create_image(image, largest);
    long rss = 0;
    for (auto _ : st) {
        const ProcessRun r = run_process(
            {QUARNEX_BINARY, "--disk=" + image, "--keys=F{Enter}xV{Enter}xQ{Enter}", "0", "1", "1", "26"});
        if (r.status != 0) {
            st.SkipWithError("the program did not format, verify and quit");
            break;
        }
        st.SetIterationTime(r.seconds);
        rss = std::max(rss, r.max_rss_kb);
    }
    struct stat info{};
    stat(image.c_str(), &info);
    st.counters["max_rss_MB"] = static_cast<double>(rss) / 1024.0;
    st.counters["file_MB"] = static_cast<double>(info.st_size) / 1048576.0;
    st.counters["on_disk_MB"] = static_cast<double>(info.st_blocks) * 512.0 / 1048576.0;
}

BENCHMARK(BM_Format)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Verify)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SurfaceTestDma)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SurfaceTestPio)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FormatHeadless)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FormatOnTheTerminal)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StartUpToTheFirstScreen)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_OneTrackOfTheLargestImage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

// ----------------------------------------------------------------------------
// The summary: medians, as ratios first.

class Summary final : public benchmark::ConsoleReporter {
public:
    using ConsoleReporter::ConsoleReporter;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                std::string name = run.run_name.function_name;
                if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
                medians_[name] = run;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print(std::ostream& out) const {
        out << "\nSummary (medians; ratios first)\n";
        line(out, "format, default drive", "BM_Format/0", "ms", "<= 50 ms");
        line(out, "format, RLL drive", "BM_Format/1", "ms", "");
        per_track(out, "format", "BM_Format");
        line(out, "verify, default drive", "BM_Verify/0", "ms", "<= 50 ms");
        line(out, "verify, RLL drive", "BM_Verify/1", "ms", "");
        per_track(out, "verify", "BM_Verify");
        for (int d = 0; d < 2; ++d) {
            for (const char* mode : {"Dma", "Pio"}) {
                const std::string name = std::string("BM_SurfaceTest") + mode + "/" + std::to_string(d);
                const auto op = ms(name);
                const auto it = medians_.find(name);
                if (!op || it == medians_.end()) continue;
                char text[240];
                const double copy = counter(it->second, "copy_ms");
                const bool dma = std::string(mode) == "Dma";
                std::snprintf(text, sizeof text,
                              "surface test %s, %s drive: %.2f x the copy in its pieces (%.1f ms, copy %.2f ms)%s",
                              mode, d == 0 ? "default" : "RLL", *op / copy, *op, copy,
                              d == 0 ? (dma ? "   target <= 5 x" : "   target <= 7 x") : "");
                out << "  " << text << "\n";
                std::snprintf(text, sizeof text, "    status reads a command: %.4f", counter(it->second, "status_reads_per_command"));
                out << text << "\n";
                const double base = counter(it->second, "memcpy_ms");
                std::snprintf(text, sizeof text, "    against memcpy of its bytes buffer to buffer (%.1f ms): %.2f x",
                              base, *op / base);
                out << text << "\n";
                if (d == 0 && g_baselines.badblocks_seconds) {
                    std::snprintf(text, sizeof text, "    against badblocks -w on a same-size file (%.1f ms): %.2f x",
                                  *g_baselines.badblocks_seconds * 1000, *op / (*g_baselines.badblocks_seconds * 1000));
                    out << text << "\n";
                }
            }
        }
        if (!g_baselines.badblocks_seconds) out << "  badblocks is not installed: no comparison with it\n";
        if (const auto t = ms("BM_FormatOnTheTerminal"), h = ms("BM_FormatHeadless"); t && h) {
            char text[160];
            std::snprintf(text, sizeof text, "terminal front end: format %.1f ms against %.1f ms headless = %.2f x   target <= 1.2 x",
                          *t, *h, *t / *h);
            out << "  " << text << "\n";
        }
        for (int d = 0; d < 2; ++d) {
            const std::string name = "BM_StartUpToTheFirstScreen/" + std::to_string(d);
            const auto it = medians_.find(name);
            if (it == medians_.end()) continue;
            char text[160];
            std::snprintf(text, sizeof text, "start-up to the first screen, %s image: %.1f ms, %.1f MB resident   target <= 20 ms, 16 MB",
                          d == 0 ? "default" : "RLL 1024 x 16", it->second.GetAdjustedRealTime(),
                          counter(it->second, "max_rss_MB"));
            out << "  " << text << "\n";
        }
        if (const auto it = medians_.find("BM_OneTrackOfTheLargestImage"); it != medians_.end()) {
            char text[200];
            std::snprintf(text, sizeof text,
                          "one track of the 2048 x 16 RLL image: %.1f ms, %.1f MB resident; file %.0f MB, %.2f MB on disk",
                          it->second.GetAdjustedRealTime(), counter(it->second, "max_rss_MB"),
                          counter(it->second, "file_MB"), counter(it->second, "on_disk_MB"));
            out << "  " << text << "\n";
        }
#ifdef QUARNEX_COUNTS_ALLOCATIONS
        // The count is worth its 0 only if it sees an allocation that is made.
        out << "  the allocation counter sees a std::vector made while counting: "
            << (counter_sees_an_allocation() ? "yes" : "NO: the figures below count nothing") << "\n";
        for (const auto& [name, run] : medians_) {
            if (run.counters.count("allocations") == 0) continue;
            out << "  heap allocations during " << name << ": " << counter(run, "allocations") << "   target 0\n";
        }
#else
        out << "  heap allocations are not counted in this build (sanitizer allocator)\n";
#endif
    }

private:
    std::optional<double> ms(const std::string& name) const {
        const auto it = medians_.find(name);
        if (it == medians_.end() || it->second.error_occurred) return std::nullopt;
        return it->second.GetAdjustedRealTime();
    }
    static double counter(const Run& run, const std::string& name) {
        const auto it = run.counters.find(name);
        return it == run.counters.end() ? 0.0 : static_cast<double>(it->second.value);
    }
    void line(std::ostream& out, const char* what, const std::string& name, const char* unit, const char* target) const {
        if (const auto v = ms(name)) {
            char text[160];
            std::snprintf(text, sizeof text, "%s: %.1f %s   %s", what, *v, unit, target);
            out << "  " << text << "\n";
        }
    }
    void per_track(std::ostream& out, const char* what, const std::string& name) const {
        const auto a = ms(name + "/0"), b = ms(name + "/1");
        if (!a || !b) return;
        const double da = *a * 1000 / static_cast<double>(tracks_of(bench::kDefaultDrive));
        const double db = *b * 1000 / static_cast<double>(tracks_of(bench::kRllDrive));
        char text[160];
        std::snprintf(text, sizeof text, "  %s per track: %.2f us default, %.2f us RLL = %.2f x   target <= 1.5 x", what, da,
                      db, db / da);
        out << "  " << text << "\n";
    }

    std::map<std::string, Run> medians_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (std::getenv("TERM") == nullptr) setenv("TERM", "xterm-256color", 1);

    g_baselines.badblocks_seconds = time_badblocks(bench::kDefaultDrive);

    quarnex::bench::PseudoTerminal pty;
    std::ostream* out = &std::cout;
    if (pty.open_as_stdio(g_terminal_problem)) {
        out = &pty.report();
        auto made = terminal::make_terminal_front_end();
        if (made) g_terminal = std::move(made).value();
        else g_terminal_problem = made.error();
    }

    Summary reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(out);
    reporter.SetErrorStream(out);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print(*out);
    out->flush();
    g_terminal.reset();  // gives the terminal back before the pty goes
    benchmark::Shutdown();
    return 0;
}
