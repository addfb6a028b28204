// What a timed-out ready wait costs in host time: 524,288 status polls, each
// followed by the keyboard status test through the installed front end; and
// how soon a key typed in the terminal is seen by that key test.
//
// Front ends: the terminal front end (on a pseudo-terminal made here, so the
// benchmark needs no real terminal) and the headless one. Backends: the
// simulated machine with its adapter stuck busy, and a bare backend whose
// status register always reads busy (the cost of the loop alone).
//
// Run: build/<dir>/bench/wait_timeout_bench [--benchmark_repetitions=N]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "adapter/waits.h"
#include "bench/pseudo_terminal.h"
#include "host/dos_heap_memory.h"
#include "platform/headless_front_end.h"
#include "platform/pc.h"
#include "port/port_backend.h"
#include "sim/machine.h"
#include "terminal/terminal_front_end.h"

namespace {

using quarnex::CompletionCode;

// Status always busy; everything else reads zero.
class StuckBusyBackend final : public quarnex::PortBackend {
public:
    std::uint8_t read_byte(std::uint16_t port) override { return port == 0x322 ? 0x01 : 0x00; }
    void write_byte(std::uint16_t, std::uint8_t) override {}
    std::uint16_t read_word(std::uint16_t) override { return 0; }
    void write_word(std::uint16_t, std::uint16_t) override {}
    void disable_interrupts() override {}
    void enable_interrupts() override {}
    std::uint32_t physical_address(const void*) override { return 0; }
};

enum class Backend { SimulatedMachine, StuckBusy };
enum class Front { Terminal, Headless };

// The front ends, made once: the terminal front end owns the process's
// terminal state and only one may exist.
std::unique_ptr<quarnex::platform::FrontEnd> g_terminal;
std::unique_ptr<quarnex::platform::HeadlessFrontEnd> g_headless;
std::string g_terminal_problem;

void run_timed_out_wait(benchmark::State& st, Front front, Backend backend) {
    quarnex::platform::FrontEnd* fe = front == Front::Terminal
                                          ? g_terminal.get()
                                          : static_cast<quarnex::platform::FrontEnd*>(g_headless.get());
    if (fe == nullptr) {
        st.SkipWithError(("no terminal front end: " + g_terminal_problem).c_str());
        return;
    }
    quarnex::platform::reset_pc();
    quarnex::platform::install_front_end(fe);

    std::unique_ptr<quarnex::PortBackend> ports;
    if (backend == Backend::SimulatedMachine) {
        quarnex::sim::MachineConfig config;
        config.faults.push_back(quarnex::sim::FaultSpec{quarnex::sim::FaultKind::NeverReady, 0, {}});
        config.memory = quarnex::host::dos_heap_memory();
        ports = std::make_unique<quarnex::sim::Machine>(config);
    } else {
        ports = std::make_unique<StuckBusyBackend>();
    }
    quarnex::install_port_backend(ports.get());

    for (auto _ : st) {
        const CompletionCode rc = quarnex::wait_ready();
        if (rc != quarnex::completion::AdapterNotReady) {
            st.SkipWithError("the wait did not time out");
            break;
        }
        benchmark::DoNotOptimize(rc);
    }
    st.counters["ns_per_pass"] = benchmark::Counter(
        static_cast<double>(st.iterations()) * quarnex::kWaitPasses,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    quarnex::install_port_backend(nullptr);
    quarnex::platform::install_front_end(nullptr);
}

void BM_WaitReadyTimeout_Terminal_SimulatedMachine(benchmark::State& st) {
    run_timed_out_wait(st, Front::Terminal, Backend::SimulatedMachine);
}
void BM_WaitReadyTimeout_Terminal_StuckBusy(benchmark::State& st) {
    run_timed_out_wait(st, Front::Terminal, Backend::StuckBusy);
}
void BM_WaitReadyTimeout_Headless_SimulatedMachine(benchmark::State& st) {
    run_timed_out_wait(st, Front::Headless, Backend::SimulatedMachine);
}
void BM_WaitReadyTimeout_Headless_StuckBusy(benchmark::State& st) {
    run_timed_out_wait(st, Front::Headless, Backend::StuckBusy);
}

BENCHMARK(BM_WaitReadyTimeout_Terminal_SimulatedMachine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaitReadyTimeout_Terminal_StuckBusy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaitReadyTimeout_Headless_SimulatedMachine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaitReadyTimeout_Headless_StuckBusy)->Unit(benchmark::kMillisecond);

// How soon a key typed in the terminal is seen by a wait's key test: the
// time from the key reaching the terminal to the first keyboard status test
// that reports it, while the loop polls the status register as a wait does.
// A lone Esc also waits out the front end's Esc delay (which tells it from
// the start of an escape sequence); an ordinary key shows the polling alone.
int g_master = -1;

void run_key_latency(benchmark::State& st, const char* key) {
    if (!g_terminal) {
        st.SkipWithError(("no terminal front end: " + g_terminal_problem).c_str());
        return;
    }
    quarnex::platform::reset_pc();
    quarnex::platform::install_front_end(g_terminal.get());
    StuckBusyBackend ports;
    quarnex::install_port_backend(&ports);
    for (auto _ : st) {
        const auto start = std::chrono::steady_clock::now();
        if (write(g_master, key, 1) != 1) {
            st.SkipWithError("cannot type into the pseudo-terminal");
            break;
        }
        while (!quarnex::pc::dos_key_waiting()) {
            benchmark::DoNotOptimize(quarnex::pc::port_read_byte(0x322));
        }
        const auto seen = std::chrono::steady_clock::now();
        quarnex::pc::dos_read_char();
        st.SetIterationTime(std::chrono::duration<double>(seen - start).count());
    }
    quarnex::install_port_backend(nullptr);
    quarnex::platform::install_front_end(nullptr);
}

void BM_KeyNoticedDuringWait_Terminal(benchmark::State& st) { run_key_latency(st, "x"); }
void BM_EscNoticedDuringWait_Terminal(benchmark::State& st) { run_key_latency(st, "\x1b"); }

BENCHMARK(BM_KeyNoticedDuringWait_Terminal)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_EscNoticedDuringWait_Terminal)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (std::getenv("TERM") == nullptr) setenv("TERM", "xterm-256color", 1);

    g_headless = std::make_unique<quarnex::platform::HeadlessFrontEnd>(
        std::vector<quarnex::platform::ScriptKey>{});

    quarnex::bench::PseudoTerminal pty;
    std::ostream* out = &std::cout;
    if (pty.open_as_stdio(g_terminal_problem)) {
        g_master = pty.master();
        out = &pty.report();
        auto made = quarnex::terminal::make_terminal_front_end();
        if (made) g_terminal = std::move(made).value();
        else g_terminal_problem = made.error();
    }

    // Plain text: the report goes to the saved standard output, not the terminal.
    benchmark::ConsoleReporter reporter(benchmark::ConsoleReporter::OO_Tabular);
    reporter.SetOutputStream(out);
    reporter.SetErrorStream(out);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    g_terminal.reset();  // gives the terminal back before the pty goes
    benchmark::Shutdown();
    return 0;
}
