#include "platform/host_startup.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "adapter/port_io.h"
#include "platform/dos_heap.h"
#include "platform/headless_front_end.h"
#include "platform/host_options.h"
#include "platform/key_script.h"
#include "platform/pc.h"
#include "platform/program_exit.h"
#include "platform/terminal_front_end.h"
#include "shell/startup.h"
#include "sim/default_image.h"
#include "sim/faults.h"
#include "sim/image_drive.h"
#include "sim/machine.h"

#ifndef QUARNEX_VERSION
#define QUARNEX_VERSION "1.01"
#endif

namespace quarnex::platform {
namespace {

// What the run is made of lives until the process ends: the program never
// returns to this frame, and the exit hook still needs the machine.
struct Host {
    std::unique_ptr<FrontEnd> front_end;
    std::unique_ptr<sim::Machine> machine;
    std::vector<std::string> program_arguments;
    std::vector<char*> program_argv;
    std::string image_problem;  // what stopped the run, if an image did
};
Host* host = nullptr;

int refuse(const std::string& message) {
    std::fprintf(stderr, "quarnex: %s\nTry 'quarnex --help' for the options.\n", message.c_str());
    return kExitHostOptionError;
}

// A keys file is a regular file: a directory would read as an empty script,
// and a pipe with no writer would hang the start.
std::optional<std::string> read_file(const std::string& path, std::string& error) {
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code)) {
        error = "cannot read the key script file " + path +
                (std::filesystem::exists(path, code) ? ": not a regular file" : ": no such file");
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) {
        error = "cannot read the key script file " + path;
        return std::nullopt;
    }
    return text;
}

// The simulated machine reports what it found wrong on standard error when the
// program ends, after the front end has given the terminal back.
void report_machine_at_exit(int) {
    if (host == nullptr || !host->machine) return;
    if (!host->image_problem.empty()) std::fprintf(stderr, "quarnex: %s\n", host->image_problem.c_str());
    const auto& violations = host->machine->violations();
    if (!violations.empty()) {
        std::fprintf(stderr, "quarnex: the simulated machine recorded %zu protocol violation%s:\n%s",
                     violations.size(), violations.size() == 1 ? "" : "s",
                     host->machine->violation_report().c_str());
    }
    std::fflush(stderr);
    host->machine->close_trace();
}

std::unique_ptr<sim::Drive> open_drive(const std::string& path, std::string& error) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) {
        error = path + ": no such disk image (quarnex-disk create makes one)";
        return nullptr;
    }
    sim::ImageDriveOpened opened = sim::open_image_drive(path, sim::ImageAccess::ReadWrite);
    if (!opened.drive) {
        error = opened.error;
        return nullptr;
    }
    return std::move(opened.drive);
}

// Both drives on one file would be two drives writing over each other.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ignored;
    return std::filesystem::equivalent(a, b, ignored);
}

}  // namespace

int host_main(int argc, char** argv) {
    const HostOptionsResult parsed = parse_host_options(argc, argv);
    if (!parsed.error.empty()) return refuse(parsed.error);
    const HostOptions& options = parsed.options;
    if (options.help) {
        std::fputs(host_help_text("quarnex").c_str(), stdout);
        std::fputs("\nFaults (--fault=SPEC):\n", stdout);
        std::fputs(std::string(sim::fault_spec_help()).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("quarnex %s\n", QUARNEX_VERSION);
        return 0;
    }

    // Everything that can be refused is checked before the terminal is taken.
    std::vector<ScriptKey> script;
    if (options.headless()) {
        std::string text;
        if (options.keys) text = *options.keys;
        if (options.keys_file) {
            std::string error;
            auto content = read_file(*options.keys_file, error);
            if (!content) return refuse(error);
            text = *content;
        }
        KeyScriptResult keys = parse_key_script(text);
        if (!keys.ok()) return refuse("key script: " + keys.error);
        script = std::move(keys.keys);
    }

    sim::MachineConfig config;
    config.adapter_present = !options.no_adapter;
    if (options.adapter_slot) config.adapter_slot = static_cast<std::uint8_t>(*options.adapter_slot);
    if (options.pos2) config.pos2 = static_cast<std::uint8_t>(*options.pos2);
    if (options.arb_level) {
        config.pos3 = static_cast<std::uint8_t>((config.pos3 & 0xF0) | (*options.arb_level & 0x0F));
    }
    if (options.poll_delay) {
        const unsigned polls = *options.poll_delay;
        config.timing = sim::AdapterTiming{polls, polls, polls, polls, polls};
    }
    for (const std::string& text : options.faults) {
        sim::FaultSpecResult fault = sim::parse_fault_spec(text);
        if (!fault.spec) return refuse("--fault=" + text + ": " + fault.error);
        config.faults.push_back(*fault.spec);
    }
    if (options.trace_file) config.trace_path = *options.trace_file;

    // An explicitly named image must exist (a mistyped path should not make a
    // fresh, empty drive); only the default image is made on first use.
    std::string error;
    std::unique_ptr<sim::Drive> drive0;
    if (options.disk0) {
        drive0 = open_drive(*options.disk0, error);
    } else {
        sim::ImageDriveOpened opened = sim::open_or_create_default_image();
        error = opened.error;
        drive0 = std::move(opened.drive);
    }
    if (!drive0) return refuse(error);
    std::unique_ptr<sim::Drive> drive1;
    if (options.disk1) {
        const std::string drive0_path =
            options.disk0 ? *options.disk0 : sim::default_image_path();
        if (same_file(*options.disk1, drive0_path)) {
            return refuse(*options.disk1 + ": drive 0 and drive 1 cannot share one disk image");
        }
        drive1 = open_drive(*options.disk1, error);
        if (!drive1) return refuse(error);
    }

    host = new Host;
    host->machine = std::make_unique<sim::Machine>(config);
    if (auto problem = host->machine->trace_problem()) return refuse(*problem);
    host->machine->attach_drive(0, std::move(drive0));
    host->machine->attach_drive(1, std::move(drive1));

    if (options.dos_heap) set_dos_heap_size(*options.dos_heap);

    if (options.headless()) {
        HeadlessFrontEnd::Options front_options;
        front_options.dump_on_exit = options.dump_screen;
        host->front_end = std::make_unique<HeadlessFrontEnd>(std::move(script), front_options);
    } else {
        host->front_end = make_terminal_front_end(error);
        if (!host->front_end) return refuse(error + " (use --keys=SCRIPT to run without a terminal)");
    }

    // A damaged track record ends the run there: going on would let the
    // program take a fault of the host's for one of the drive's.
    host->machine->on_host_fault([](const std::string& problem) {
        host->image_problem = problem;
        exit_program(kExitImageProblem);
    });
    install_port_backend(host->machine.get());
    install_front_end(host->front_end.get());
    if (options.headless() && options.dump_screen) dump_screen_on_fatal_signals();
    add_exit_hook(report_machine_at_exit);

    host->program_arguments = options.program_arguments;
    for (std::string& arg : host->program_arguments) host->program_argv.push_back(arg.data());
    host->program_argv.push_back(nullptr);
    program_main(static_cast<int>(host->program_arguments.size()), host->program_argv.data());
}

}  // namespace quarnex::platform
