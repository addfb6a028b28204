// --realtime holds the simulated machine to the wall clock: a format of a
// small drive should take as long on the wall clock as the drive time the
// run reports for it. Each iteration runs the built program on a fresh
// 2-cylinder, 4-head image, formats it and quits; the wall time of the whole
// process is set against the drive time it printed. The same run without
// --realtime shows what the pacing adds.
//
// Run: build/release/bench/realtime_bench, or make bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#ifndef QUARNEX_BINARY
#define QUARNEX_BINARY "build/release/quarnex"
#endif

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const std::string kProgram = QUARNEX_BINARY;
const std::string kDiskTool = std::filesystem::path(QUARNEX_BINARY).parent_path() / "quarnex-disk";

struct Scratch {
    std::filesystem::path dir;
    Scratch() {
        char pattern[] = "/tmp/quarnex-realtime-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
};

// Runs a command with standard error to `err_file`; its exit status, or -1.
int run(const std::vector<std::string>& command, const std::string& err_file) {
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// The seconds after "drive time " in the format's line, or nothing.
std::optional<double> format_drive_seconds(const std::string& err_file) {
    std::ifstream in(err_file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto line = text.find("quarnex: format: ");
    if (line == std::string::npos) return std::nullopt;
    const auto at = text.find("drive time ", line);
    if (at == std::string::npos) return std::nullopt;
    return std::strtod(text.c_str() + at + 11, nullptr);
}

void format_small_drive(benchmark::State& st, bool realtime) {
    Scratch scratch;
    const std::string image = scratch.dir / "drive.img";
    const std::string err = scratch.dir / "stderr.txt";
    double wall = 0, drive = 0;
    for (auto _ : st) {
        if (run({kDiskTool, "create", image, "--cylinders=2", "--heads=4", "--force"}, err) != 0) {
            st.SkipWithError("quarnex-disk create failed");
            return;
        }
        std::vector<std::string> command = {kProgram, "--disk=" + image, "--timing=real",
                                            "--keys=f{Enter}xq{Enter}", "0", "2", "4"};
        if (realtime) command.insert(command.begin() + 1, "--realtime");
        const auto start = Clock::now();
        const int status = run(command, err);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        const auto reported = format_drive_seconds(err);
        if (status != 0 || !reported) {
            st.SkipWithError("the program did not format and quit, or printed no drive time");
            return;
        }
        st.SetIterationTime(seconds);
        wall += seconds;
        drive += *reported;
    }
    st.counters["drive_s"] = benchmark::Counter(drive, benchmark::Counter::kAvgIterations);
    st.counters["wall_per_drive"] = wall / drive;
}

void BM_FormatTwoCylindersRealtime(benchmark::State& st) { format_small_drive(st, true); }
void BM_FormatTwoCylindersUnpaced(benchmark::State& st) { format_small_drive(st, false); }

BENCHMARK(BM_FormatTwoCylindersRealtime)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FormatTwoCylindersUnpaced)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3)->ReportAggregatesOnly(true);

// The wall time against the drive time, and the target of the realtime run.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name != "median") continue;
            const auto ratio = run.counters.find("wall_per_drive");
            if (ratio == run.counters.end()) continue;
            lines_ += "  " + run.run_name.function_name + ": wall time / drive time " +
                      std::to_string(ratio->second.value) +
                      (run.run_name.function_name.find("Realtime") != std::string::npos ? "   target 0.8 to 1.2\n"
                                                                                          : "\n");
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::cout << "Summary (medians)\n" << lines_;
    }

private:
    std::string lines_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Summary reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
