#include "host/host_startup.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/clocked_front_end.h"
#include "host/dos_heap_memory.h"
#include "host/host_options.h"
#include "host/observed_drive.h"
#include "host/run_report.h"
#include "platform/dos_heap.h"
#include "platform/headless_front_end.h"
#include "platform/key_script.h"
#include "platform/pc.h"
#include "platform/program_exit.h"
#include "platform/screen_text.h"
#include "port/port_backend.h"
#include "shell/startup.h"
#include "sim/default_image.h"
#include "sim/faults.h"
#include "sim/image_drive.h"
#include "sim/machine.h"
#include "sim/output_file.h"
#include "state/exit_status.h"
#include "state/revision.h"
#include "terminal/terminal_front_end.h"

namespace quarnex::host {
namespace {

// What the run is made of lives until the process ends: the program never
// returns to this frame, and the exit hook still needs the machine.
struct Host {
    std::unique_ptr<platform::FrontEnd> front_end;
    std::unique_ptr<sim::Machine> machine;
    std::vector<std::string> program_arguments;
    std::vector<char*> program_argv;
    std::string image_problem;  // what stopped the run, if an image did
    bool report_drive_times = false;
    bool print_screen_at_exit = false;
    bool headless_without_dump = false;
};
Host* host = nullptr;

// Two names of one file (two drives on one image would write over each
// other; a trace on an image would destroy it).
bool same_file(const std::string& a, const std::string& b) {
    std::error_code ignored;
    return std::filesystem::equivalent(a, b, ignored);
}

// The two drives as the options name them, opened but not yet attached.
struct Drives {
    std::unique_ptr<sim::Drive> drive0;
    std::unique_ptr<sim::Drive> drive1;
    bool options_wrong = false;  // the options themselves, not an image, are at fault
};

// The trace must not land on a disk image of this run: refused by name here
// (the output file's own checks refuse any other image, and links).
std::optional<std::string> trace_names_a_drive(const HostOptions& options) {
    if (!options.trace_file) return std::nullopt;
    const std::string drive0 = options.disk0 ? *options.disk0 : sim::default_image_path();
    if (same_file(*options.trace_file, drive0))
        return "--trace=" + *options.trace_file + " names the disk image of drive 0; refused";
    if (options.disk1 && same_file(*options.trace_file, *options.disk1))
        return "--trace=" + *options.trace_file + " names the disk image of drive 1; refused";
    return std::nullopt;
}

// A bad option: the only failure that sends the user to --help.
int refuse(const std::string& message) {
    std::fprintf(stderr, "quarnex: %s\nTry 'quarnex --help' for the options.\n", message.c_str());
    return platform::kExitHostOptionError;
}

// An image that cannot be had (missing, damaged, in use, no room to make
// it): the options were right, the file is the problem.
int refuse_image(const std::string& message) {
    std::fprintf(stderr, "quarnex: %s\n", message.c_str());
    return platform::kExitImageProblem;
}

void print_help() {
    std::fputs(host_help_text("quarnex").c_str(), stdout);
    std::fputs("\nFaults (--fault=SPEC):\n", stdout);
    std::fputs(std::string(sim::fault_spec_help()).c_str(), stdout);
}

void print_version() { std::printf("quarnex %s\n", kRevision); }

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

// The keys of --keys or --keys-file (the file wins when both are given).
// Empty with the reason in error when the script cannot be read or parsed.
std::vector<platform::ScriptKey> read_key_script(const HostOptions& options, std::string& error) {
    std::string text;
    if (options.keys) text = *options.keys;
    if (options.keys_file) {
        auto content = read_file(*options.keys_file, error);
        if (!content) return {};
        text = *content;
    }
    platform::KeyScriptResult keys = platform::parse_key_script(text);
    if (!keys.ok()) {
        error = "key script: " + keys.error;
        return {};
    }
    return std::move(keys.keys);
}

// The simulated machine's set-up from its options; false with the reason in
// error when a fault spec is refused.
bool machine_config(const HostOptions& options, sim::MachineConfig& config, std::string& error) {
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
        if (!fault.spec) {
            error = "--fault=" + text + ": " + fault.error;
            return false;
        }
        config.faults.push_back(*fault.spec);
    }
    if (options.trace_file) config.trace_path = *options.trace_file;
    if (options.io_cost_ns) config.clock.io_cost_ns = *options.io_cost_ns;
    if (options.real_timing.value_or(false)) config.clock.mode = sim::TimingMode::Real;
    config.clock.realtime = options.realtime;
    // Worked out when the run shows it: at exit with a clock option (the
    // trace, which shows it too, turns it on in the machine).
    config.clock.work_out_drive_time = options.report_drive_times();
    return true;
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

// An explicitly named image must exist (a mistyped path should not make a
// fresh, empty drive); only the default image is made on first use. Drive 0
// is missing from the result, with the reason in error, when a drive the
// options ask for cannot be had.
Drives open_drives(const HostOptions& options, std::string& error) {
    Drives drives;
    if (options.disk0) {
        drives.drive0 = open_drive(*options.disk0, error);
    } else {
        sim::ImageDriveOpened opened = sim::open_or_create_default_image();
        error = opened.error;
        drives.drive0 = std::move(opened.drive);
    }
    if (!drives.drive0 || !options.disk1) return drives;
    const std::string drive0_path = options.disk0 ? *options.disk0 : sim::default_image_path();
    if (same_file(*options.disk1, drive0_path)) {
        error = *options.disk1 + ": drive 0 and drive 1 cannot share one disk image";
        drives.options_wrong = true;
        drives.drive0.reset();
        return drives;
    }
    drives.drive1 = open_drive(*options.disk1, error);
    if (!drives.drive1) drives.drive0.reset();
    return drives;
}

// The headless front end when a key script or a screen dump is asked for,
// the terminal otherwise; nullptr with the reason in error.
std::unique_ptr<platform::FrontEnd> make_front_end(const HostOptions& options,
                                                   std::vector<platform::ScriptKey> script,
                                                   std::string& error) {
    if (options.headless()) {
        platform::HeadlessFrontEnd::Options front_options;
        front_options.dump_on_exit = options.dump_screen;
        return std::make_unique<platform::HeadlessFrontEnd>(std::move(script), front_options);
    }
    auto front_end = terminal::make_terminal_front_end(error);
    if (!front_end) error += " (use --keys=SCRIPT to run without a terminal)";
    return front_end;
}

// The lowest row of the screen with text on it, without its blanks: where
// the program put its last message.
std::string last_text_on_screen() {
    const std::string text = platform::screen_text(platform::screen());
    std::string last;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string row = text.substr(start, end - start);
        const auto first = row.find_first_not_of(' ');
        if (first != std::string::npos) {
            row = row.substr(first, row.find_last_not_of(' ') - first + 1);
            // Runs of blanks inside the row are one blank in a message.
            std::string squeezed;
            for (char c : row)
                if (c != ' ' || squeezed.empty() || squeezed.back() != ' ') squeezed += c;
            last = squeezed;
        }
        start = end + 1;
    }
    return last;
}

// The last words of a run that did not end with Quit, on standard error, so
// that a headless run says why too (its screen may not be printed).
std::string exit_message(int status) {
    switch (status) {
        case kExitAfterQuit: return {};
        case kExitStartupFailure: {
            // The message the program last showed names the cause (the
            // screen after it may say only "FATAL ERROR").
            std::string shown = last_text_on_screen();
            const std::string message = platform::last_message();
            if (!message.empty() && shown.find(message) == std::string::npos)
                shown = shown.empty() ? message : message + " (" + shown + ")";
            return "the program could not start" + (shown.empty() ? std::string() : ": " + shown);
        }
        case platform::kExitKeyScriptUsedUp: return "the key script is used up: the program is waiting for a key";
        default: break;
    }
    if (status > 128) return "stopped by signal " + std::to_string(status - 128);
    return {};
}

// The simulated machine reports what it found wrong on standard error when the
// program ends, after the front end has given the terminal back.
void report_machine_at_exit(int status) {
    if (host == nullptr || !host->machine) return;
    if (host->print_screen_at_exit && host->headless_without_dump) {
        std::fputs(platform::screen_text(platform::screen()).c_str(), stdout);
        std::fflush(stdout);
    }
    std::string stored_problem;
    for (std::size_t number = 0; number < 2; ++number)
        if (sim::Drive* drive = host->machine->drive(number))
            if (auto problem = drive->sync_to_host(); problem && stored_problem.empty()) stored_problem = *problem;
    if (!host->image_problem.empty()) std::fprintf(stderr, "quarnex: %s\n", host->image_problem.c_str());
    else if (!stored_problem.empty()) std::fprintf(stderr, "quarnex: %s\n", stored_problem.c_str());
    else if (const std::string message = exit_message(status); !message.empty())
        std::fprintf(stderr, "quarnex: %s\n", message.c_str());
    if (host->report_drive_times) {
        for (const std::string& line : host->machine->drive_time_lines())
            std::fprintf(stderr, "quarnex: %s\n", line.c_str());
    }
    const auto& violations = host->machine->violations();
    if (!violations.empty()) {
        std::fprintf(stderr, "quarnex: the simulated machine recorded %zu protocol violation%s:\n%s",
                     violations.size(), violations.size() == 1 ? "" : "s",
                     host->machine->violation_report().c_str());
    }
    std::fflush(stderr);
    host->machine->close_trace();
    // A run that ended well but whose writes did not reach the device has
    // not ended well.
    if (!stored_problem.empty() && host->image_problem.empty()) platform::exit_program(platform::kExitHostIoError);
}

// The report at exit, by whichever way the run ends; the signal-safe hook is
// the way out of a fatal signal's handler.
void report_at_exit(int status) { finish_run_report(status, false); }
void report_on_signal(int status) { finish_run_report(status, true); }

// The report must not take the place of a file the run reads or writes.
std::optional<std::string> report_clash(const HostOptions& options) {
    const std::string& report = *options.report_file;
    const std::string drive0 = options.disk0 ? *options.disk0 : sim::default_image_path();
    if (same_file(report, drive0)) return "--report=" + report + " is the disk image of drive 0";
    if (options.disk1 && same_file(report, *options.disk1)) return "--report=" + report + " is the disk image of drive 1";
    if (options.trace_file && (same_file(report, *options.trace_file) || report == *options.trace_file))
        return "--report=" + report + " is the trace file too";
    // Nor replace another disk image or a file a running program holds: the
    // same refusals as for the trace (what is not a regular file the report's
    // own preparation refuses, by name).
    std::error_code code;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(report, code))) {
        if (std::string problem = sim::replace_output_problem(report, "report file"); !problem.empty()) return problem;
    }
    return std::nullopt;
}

// Puts the machine behind the port layer and the front end before the PC,
// and hands the program the arguments that are not host options.
[[noreturn]] void run_program(const HostOptions& options) {
    // A damaged track record ends the run there: going on would let the
    // program take a fault of the host's for one of the drive's.
    host->machine->on_host_fault([](const sim::HostFault& fault) {
        host->image_problem = fault.problem;
        // The user sees where the run stopped: the terminal leaves its last
        // screen behind, and a headless run prints it as a used-up script does.
        host->print_screen_at_exit = true;
        platform::exit_program(fault.kind == sim::HostFaultKind::HostIo ? platform::kExitHostIoError
                                                                       : platform::kExitImageProblem);
    });
    install_port_backend(host->machine.get());
    platform::install_front_end(host->front_end.get());
    if (options.headless()) platform::end_on_fatal_signals(options.dump_screen);
    host->headless_without_dump = options.headless() && !options.dump_screen;
    platform::add_exit_hook(report_machine_at_exit);
    if (options.report_file) {
        platform::add_exit_hook(report_at_exit);
        platform::set_signal_safe_exit_hook(report_on_signal);
    }

    host->program_arguments = options.program_arguments;
    for (std::string& arg : host->program_arguments) host->program_argv.push_back(arg.data());
    host->program_argv.push_back(nullptr);
    program_main(static_cast<int>(host->program_arguments.size()), host->program_argv.data());
}

}  // namespace

int host_main(int argc, char** argv) {
    // Past a file-size limit a write must fail with EFBIG, which is reported,
    // rather than end the process before anything can be said.
    std::signal(SIGXFSZ, SIG_IGN);
    const HostOptionsResult parsed = parse_host_options(argc, argv);
    if (!parsed.error.empty()) return refuse(parsed.error);
    const HostOptions& options = parsed.options;
    if (options.help) {
        print_help();
        return 0;
    }
    if (options.version) {
        print_version();
        return 0;
    }

    // Everything that can be refused is checked before the terminal is taken.
    std::string error;
    std::vector<platform::ScriptKey> script;
    if (options.headless()) {
        script = read_key_script(options, error);
        if (!error.empty()) return refuse(error);
    }
    sim::MachineConfig config;
    config.memory = dos_heap_memory();
    if (!machine_config(options, config, error)) return refuse(error);
    if (auto problem = trace_names_a_drive(options)) return refuse(*problem);
    Drives drives = open_drives(options, error);
    if (!drives.drive0) return drives.options_wrong ? refuse(error) : refuse_image(error);
    if (options.report_file) {
        if (auto clash = report_clash(options)) return refuse(*clash);
        // The report learns the tracks and the marks from what the drives are given.
        drives.drive0 = std::make_unique<ObservedDrive>(std::move(drives.drive0));
        if (drives.drive1) drives.drive1 = std::make_unique<ObservedDrive>(std::move(drives.drive1));
    }

    host = new Host;
    host->machine = std::make_unique<sim::Machine>(config);
    host->report_drive_times = options.report_drive_times();
    if (auto problem = host->machine->trace_problem()) return refuse(*problem);
    host->machine->attach_drive(0, std::move(drives.drive0));
    host->machine->attach_drive(1, std::move(drives.drive1));
    if (options.report_file) {
        if (auto problem = begin_run_report(*options.report_file, host->machine.get())) return refuse(*problem);
    }

    if (options.dos_heap) platform::set_dos_heap_size(*options.dos_heap);

    auto front_end = make_front_end(options, std::move(script), error);
    if (!front_end) {
        // No terminal to run on is a start-up failure, not a bad option.
        abandon_run_report();
        std::fprintf(stderr, "quarnex: %s\n", error.c_str());
        return kExitStartupFailure;
    }
    host->front_end = std::make_unique<ClockedFrontEnd>(std::move(front_end), *host->machine);
    run_program(options);
}

}  // namespace quarnex::host
