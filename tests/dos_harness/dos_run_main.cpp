// quarnex-dos-run: the DOS program in the harness from a shell, with the
// host build's options, so that one case can be run by hand:
//
//   quarnex-dos-run [--com=QUARNEX.COM] --disk=IMG [--disk1=IMG] --keys=SCRIPT
//                   [--fault=SPEC]... [--no-adapter] [--load-segment=HEX]
//                   [--top-of-memory=HEX] [--type-ahead-from=N] [--count] [--] [program arguments]
//
// It prints the screen as the host's --dump-screen does, what the harness
// refused and the machine's violations on standard error, and ends with the
// program's exit status (3: key script used up; 125: the harness failed the run).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/dos_harness/dos_run.h"

namespace {

bool take(std::string_view argument, std::string_view name, std::string& value) {
    if (!argument.starts_with(name)) return false;
    value = std::string(argument.substr(name.size()));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace quarnex::test::dos;
    DosRunOptions options;
    options.com_path = dos_com_path();
    bool positional = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        std::string value;
        if (positional || !argument.starts_with("--")) {
            options.arguments.emplace_back(argument);
        } else if (argument == "--") {
            positional = true;
        } else if (take(argument, "--com=", options.com_path) || take(argument, "--disk=", options.disk0) ||
                   take(argument, "--disk1=", options.disk1) || take(argument, "--keys=", options.keys)) {
        } else if (take(argument, "--fault=", value)) {
            options.faults.push_back(value);
        } else if (argument == "--no-adapter") {
            options.no_adapter = true;
        } else if (take(argument, "--type-ahead-from=", value)) {
            options.type_ahead_from = std::strtoul(value.c_str(), nullptr, 10);
        } else if (argument == "--count") {
            options.count_instructions = true;
        } else if (take(argument, "--load-segment=", value)) {
            options.load_segment = static_cast<std::uint16_t>(std::strtoul(value.c_str(), nullptr, 16));
        } else if (take(argument, "--top-of-memory=", value)) {
            options.top_of_memory = static_cast<std::uint16_t>(std::strtoul(value.c_str(), nullptr, 16));
        } else {
            std::fprintf(stderr, "quarnex-dos-run: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const DosRunResult result = run_dos_program(options);
    std::fputs(result.screen.c_str(), stdout);
    for (const std::string& failure : result.failures) std::fprintf(stderr, "quarnex-dos-run: %s\n", failure.c_str());
    if (result.violation_count != 0)
        std::fprintf(stderr, "quarnex-dos-run: the simulated machine recorded %zu protocol violation(s):\n%s",
                     result.violation_count, result.violations.c_str());
    if (result.key_script_used_up)
        std::fputs("quarnex-dos-run: the key script is used up: the program is waiting for a key\n", stderr);
    if (options.count_instructions) {
        std::fprintf(stderr, "quarnex-dos-run: %llu instructions, %u adapter commands, %llu port accesses\n",
                     static_cast<unsigned long long>(result.mix.total()), result.adapter_commands,
                     static_cast<unsigned long long>(result.port_accesses));
        for (const std::string& line : result.mix.table()) std::fprintf(stderr, "  %s\n", line.c_str());
    }
    if (!result.failures.empty() || !result.ended) return 125;
    return result.exit_status;
}
