#include "host/host_startup.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "host/clocked_front_end.h"
#include "host/dos_heap_memory.h"
#include "host/host_options.h"
#include "report/observed_drive.h"
#include "report/run_recorder.h"
#include "report/run_report.h"
#include "platform/dos_heap.h"
#include "platform/headless_front_end.h"
#include "platform/key_script.h"
#include "platform/pc.h"
#include "platform/program_exit.h"
#include "platform/screen_text.h"
#include "platform/signal_screen_output.h"
#include "port/port_backend.h"
#include "shell/startup.h"
#include "sim/drive/default_image.h"
#include "sim/st506/st506_faults.h"
#include "sim/drive/image_drive.h"
#include "sim/machine.h"
#include "sim/drive/output_file.h"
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
    // Whether the images and the trace took their last writes at exit.
    Result<void> stored = done();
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

std::string drive0_path(const HostOptions& options) {
    return options.disk0 ? *options.disk0 : sim::default_image_path();
}

// The trace must not land on a disk image of this run: refused by name here
// (the output file's own checks refuse any other image, and links).
Result<void> trace_apart_from_drives(const HostOptions& options) {
    if (!options.trace_file) return done();
    if (same_file(*options.trace_file, drive0_path(options)))
        return Failure{"--trace=" + *options.trace_file + " names the disk image of drive 0; refused"};
    if (options.disk1 && same_file(*options.trace_file, *options.disk1))
        return Failure{"--trace=" + *options.trace_file + " names the disk image of drive 1; refused"};
    return done();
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
Result<std::string> read_key_script_file(const std::string& path) {
    std::error_code code;
    if (!std::filesystem::is_regular_file(path, code)) {
        return Failure{"cannot read the key script file " + path +
                       (std::filesystem::exists(path, code) ? ": not a regular file" : ": no such file")};
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in && !in.eof()) return Failure{"cannot read the key script file " + path};
    return text;
}

// The keys of --keys or --keys-file (the options take only one of them).
Result<std::vector<platform::ScriptKey>> read_key_script(const HostOptions& options) {
    std::string text;
    if (options.keys) text = *options.keys;
    if (options.keys_file) {
        auto content = read_key_script_file(*options.keys_file);
        if (!content) return content.failure();
        text = std::move(content).value();
    }
    auto keys = platform::parse_key_script(text);
    if (!keys) return Failure{"key script: " + keys.error()};
    return keys;
}

// The simulated machine's set-up from its options, or the fault spec refused.
Result<sim::MachineConfig> machine_config(const HostOptions& options) {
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
        const auto fault = sim::parse_fault_spec(text);
        if (!fault) return Failure{"--fault=" + text + ": " + fault.error()};
        config.faults.push_back(*fault);
    }
    if (options.trace_file) config.trace_path = *options.trace_file;
    if (options.io_cost_ns) config.clock.io_cost_ns = *options.io_cost_ns;
    if (options.real_timing.value_or(false)) config.clock.mode = sim::TimingMode::Real;
    config.clock.realtime = options.realtime;
    // Worked out when the run shows it: at exit with a clock option (the
    // trace, which shows it too, turns it on in the machine).
    config.clock.work_out_drive_time = options.report_drive_times();
    return config;
}

// An explicitly named image must exist (a mistyped path should not make a
// fresh, empty drive); only the default image is made on first use.
Result<std::unique_ptr<sim::Drive>> open_named_drive(const std::string& path) {
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored))
        return Failure{path + ": no such disk image (quarnex-disk create makes one)"};
    return sim::open_image_drive(path, sim::ImageAccess::ReadWrite);
}

Result<std::unique_ptr<sim::Drive>> open_drive0(const HostOptions& options) {
    if (options.disk0) return open_named_drive(*options.disk0);
    return sim::open_or_create_default_image();
}

// Two drives on one image would write over each other. Asked once drive 0
// is open, so that a default image made just now is one file too.
Result<void> drives_apart(const HostOptions& options) {
    if (options.disk1 && same_file(*options.disk1, drive0_path(options)))
        return Failure{*options.disk1 + ": drive 0 and drive 1 cannot share one disk image"};
    return done();
}

// The headless front end when a key script or a screen dump is asked for,
// the terminal otherwise.
Result<std::unique_ptr<platform::FrontEnd>> make_front_end(const HostOptions& options,
                                                           std::vector<platform::ScriptKey> script) {
    if (options.headless()) {
        platform::HeadlessFrontEnd::Options front_options;
        front_options.dump_on_exit = options.dump_screen;
        return std::make_unique<platform::HeadlessFrontEnd>(std::move(script), front_options);
    }
    auto front_end = terminal::make_terminal_front_end();
    if (!front_end) return Failure{front_end.error() + " (use --keys=SCRIPT to run without a terminal)"};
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

// Writes out what each drive has taken, the sectors of a command still open
// included: the first image that could not take it, if one could not.
Result<void> store_images() {
    Result<void> stored = done();
    for (std::size_t number = 0; number < 2; ++number)
        if (sim::Drive* drive = host->machine->drive(number))
            if (Result<void> synced = drive->sync_to_host(); !synced && stored) stored = synced;
    return stored;
}

// The first exit hook: the images stored, and what the simulated machine
// found wrong reported on standard error, after the front end has given the
// terminal back. What could not be stored is kept in host->stored for the
// next hook.
void store_images_and_report_at_exit(int status) {
    if (host == nullptr || !host->machine) return;
    if (host->print_screen_at_exit && host->headless_without_dump) {
        std::fputs(platform::screen_text(platform::screen()).c_str(), stdout);
        std::fflush(stdout);
    }
    host->stored = store_images();
    if (!host->image_problem.empty()) std::fprintf(stderr, "quarnex: %s\n", host->image_problem.c_str());
    else if (!host->stored) std::fprintf(stderr, "quarnex: %s\n", host->stored.error().c_str());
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
    // The trace's last lines go out as it closes: a trace whose reader has
    // gone or whose disk is full fails here at the latest.
    if (Result<void> closed = host->machine->close_trace(); !closed && host->stored) {
        std::fprintf(stderr, "quarnex: %s\n", closed.error().c_str());
        if (host->image_problem.empty()) host->stored = closed;
    }
    std::fflush(stderr);
}

// The second exit hook, which may change the exit status: a run that ended
// well but whose writes did not reach the device has not ended well. (A run
// a damaged track stopped keeps the status it ended with.)
void fail_a_run_whose_writes_were_lost(int) {
    if (host == nullptr || !host->machine) return;
    if (!host->stored && host->image_problem.empty()) pc::exit_program(platform::kExitHostIoError);
}

// The report at exit, by whichever way the run ends; the signal-safe hook is
// the way out of a fatal signal's handler.
void report_at_exit(int status) { report::finish_run_report(status, false); }
void report_on_signal(int status) { report::finish_run_report(status, true); }

// The report must not take the place of a file the run reads or writes.
Result<void> report_apart_from_run_files(const HostOptions& options) {
    const std::string& report = *options.report_file;
    if (same_file(report, drive0_path(options))) return Failure{"--report=" + report + " is the disk image of drive 0"};
    if (options.disk1 && same_file(report, *options.disk1))
        return Failure{"--report=" + report + " is the disk image of drive 1"};
    if (options.trace_file && (same_file(report, *options.trace_file) || report == *options.trace_file))
        return Failure{"--report=" + report + " is the trace file too"};
    // Nor replace another disk image or a file a running program holds: the
    // same refusals as for the trace (what is not a regular file the report's
    // own preparation refuses, by name).
    std::error_code code;
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(report, code)))
        return sim::may_replace_output(report, "report file");
    return done();
}

// The fatal signals are held from the first thing the host does until the
// program's handlers are in place: a signal in the first milliseconds then
// ends the run through the handlers as any other does (with its report), and
// one that comes on a way out before the program runs is not let through:
// with a report, the run ends with the status the report names; without one,
// the signal is let through as the way out is taken and ends the process
// as it would have.
sigset_t g_mask_before_start;
bool g_report_begun = false;

void hold_fatal_signals() {
    sigset_t fatal;
    sigemptyset(&fatal);
    for (const int s : platform::kFatalSignals) sigaddset(&fatal, s);
    sigprocmask(SIG_BLOCK, &fatal, &g_mask_before_start);
}

void release_fatal_signals() { sigprocmask(SIG_SETMASK, &g_mask_before_start, nullptr); }

// A way out before the program runs: the report, once begun, says so.
int leave(int status) {
    if (g_report_begun) report::finish_run_report(status, false);
    else release_fatal_signals();
    return status;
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
        pc::exit_program(fault.kind == sim::HostFaultKind::HostIo ? platform::kExitHostIoError
                                                                 : platform::kExitImageProblem);
    });
    install_port_backend(host->machine.get());
    platform::install_front_end(host->front_end.get());
    if (options.headless()) platform::end_on_fatal_signals(options.dump_screen);
    host->headless_without_dump = options.headless() && !options.dump_screen;
    // In this order: the second may end the run again with another status,
    // which the report (run after both) then names.
    platform::add_exit_hook(store_images_and_report_at_exit);
    platform::add_exit_hook(fail_a_run_whose_writes_were_lost);
    if (options.report_file) {
        platform::add_exit_hook(report_at_exit);
        platform::set_signal_safe_exit_hook(report_on_signal);
    }

    // Every handler is in place (the terminal's since it started): a signal
    // held back until now is delivered here.
    release_fatal_signals();

    host->program_arguments = options.program_arguments;
    for (std::string& arg : host->program_arguments) host->program_argv.push_back(arg.data());
    host->program_argv.push_back(nullptr);
    program_main(static_cast<int>(host->program_arguments.size()), host->program_argv.data());
}

}  // namespace

int host_main(int argc, char** argv) {
    hold_fatal_signals();
    // Past a file-size limit a write must fail with EFBIG, which is reported,
    // rather than end the process before anything can be said; so must a
    // write to a trace FIFO whose reader has gone (EPIPE).
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    const Result<HostOptions> parsed = parse_host_options(argc, argv);
    if (!parsed) return leave(refuse(parsed.error()));
    const HostOptions& options = *parsed;
    if (options.help) {
        print_help();
        return leave(0);
    }
    if (options.version) {
        print_version();
        return leave(0);
    }

    // The report first: every way out after this one writes it, a refused
    // image or key script included.
    if (options.report_file) {
        if (auto apart = report_apart_from_run_files(options); !apart) return leave(refuse(apart.error()));
        if (auto begun = report::begin_run_report(*options.report_file); !begun) return leave(refuse(begun.error()));
        g_report_begun = true;
    }

    // Everything that can be refused is checked before the terminal is taken.
    std::vector<platform::ScriptKey> script;
    if (options.headless()) {
        auto keys = read_key_script(options);
        if (!keys) return leave(refuse(keys.error()));
        script = std::move(keys).value();
    }
    auto config = machine_config(options);
    if (!config) return leave(refuse(config.error()));
    config->memory = dos_heap_memory();
    if (auto apart = trace_apart_from_drives(options); !apart) return leave(refuse(apart.error()));
    // A drive that cannot be had is the image's fault (missing, damaged, in
    // use); two drives on one image, the options'.
    auto drive0 = open_drive0(options);
    if (!drive0) return leave(refuse_image(drive0.error()));
    if (auto apart = drives_apart(options); !apart) return leave(refuse(apart.error()));
    std::unique_ptr<sim::Drive> drive1;
    if (options.disk1) {
        auto opened = open_named_drive(*options.disk1);
        if (!opened) return leave(refuse_image(opened.error()));
        drive1 = std::move(opened).value();
    }
    if (options.report_file) {
        // The report learns the marks from what the drives store.
        *drive0 = std::make_unique<report::ObservedDrive>(std::move(*drive0));
        if (drive1) drive1 = std::make_unique<report::ObservedDrive>(std::move(drive1));
    }

    host = new Host;
    host->machine = std::make_unique<sim::Machine>(std::move(config).value());
    host->report_drive_times = options.report_drive_times();
    if (auto opened = host->machine->trace_opened(); !opened) return leave(refuse(opened.error()));
    // Never so in a build that passed its tests; said, and the run not
    // started, if it ever is.
    if (auto wired = host->machine->wired(); !wired) {
        std::fprintf(stderr, "quarnex: %s\n", wired.error().c_str());
        return leave(kExitStartupFailure);
    }
    host->machine->attach_drive(0, std::move(*drive0));
    host->machine->attach_drive(1, std::move(drive1));
    if (options.report_file) {
        report::attach_run_report_machine(host->machine.get());
        // ... and the tracks from the commands the adapter takes in, those
        // for tracks outside the drive too.
        host->machine->on_track_command(report::record_track_command);
    }

    if (options.dos_heap) platform::set_dos_heap_size(*options.dos_heap);

    auto front_end = make_front_end(options, std::move(script));
    if (!front_end) {
        // No terminal to run on is a start-up failure, not a bad option.
        std::fprintf(stderr, "quarnex: %s\n", front_end.error().c_str());
        return leave(kExitStartupFailure);
    }
    host->front_end = std::make_unique<ClockedFrontEnd>(std::move(front_end).value(), *host->machine);
    run_program(options);
}

}  // namespace quarnex::host
